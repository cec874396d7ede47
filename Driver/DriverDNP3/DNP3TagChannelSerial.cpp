/*
 * Describes the serial DNP3 channel to the tag system and builds its communication path. Create
 * makes the tag, whose constructor asks for the channel task; ChangeConfiguration then joins
 * serial I/O and DNP3 protocol to that task, provided it exists and is not running. On a running
 * channel this class passes on just the data-link settings, and a new port or mode waits for a
 * change that arrives with the task stopped.
 */
#include "DNP3TagChannelSerial.h"

#include "ChannelIOSerial.h"
#include "CommProtocolDNP3Full.h"
#include "DNP3Module.h"
#include "TagConfigurationFields.h"
#include "DriverDNP3.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "TaskQueueReq.h"
#include "TextOutput.h"
#include "ZVObjPropertyType.h"

namespace {

constexpr unsigned int SerialVersion = 346;
// The serial port's mode text is validated as such by the editor.
constexpr unsigned int SerialModeFlags = 0x01000411;

// A null configuration leaves the output untouched.
void PrintSerialDataSource(TagConfiguration const* configuration, CTextOutput& out)
{
    if (configuration != nullptr)
        out.WriteString(TagConfigurationFields(*configuration, MetadataDNP3ChannelSerial()).Text("Port"));
}

// Members are initialised in declaration order: the groups and m_Type come first because the
// properties below take the address of a group and attach themselves to m_Type.
struct ChannelSerialType {
    DNP3PropertyGroups& m_Groups = DNP3Groups();
    MetadataTagType m_Type{g_DriverDNP3Module,     "DNP3ChannelSerial", SerialVersion, MetadataDNP3Channel(),
                           &DNP3Driver(),          DNP3_MSG_CHANNEL_SERIAL,
                           "/drivers/dnp3/dnp3-tag-channel-serial.html", 1};
    CZVObjPropertyType m_Port{m_Type, "Port", SerialVersion, &m_Groups.m_Connection, 6304, 0x411, ET_WSTRING};
    CZVObjPropertyType m_Mode{m_Type,          "Mode", SerialVersion, &m_Groups.m_Connection, 6305, SerialModeFlags,
                              CValue("Baud=19200 Parity=N Data=8 Stop=1", ET_WSTRING)};
    DNP3DataLinkProperties m_DataLink{m_Type, SerialVersion, 1};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(17), DNP3TagChannelSerial::GetSizes,
                                         DNP3TagChannelSerial::Create};
    MetadataTagTypeDataSource m_DataSource{m_Type, PrintSerialDataSource};
};

} // namespace

MetadataTagType& MetadataDNP3ChannelSerial()
{
    // Built on the first call, which C++ runs once even with several threads, and shared by later
    // calls.
    static ChannelSerialType type;
    return type.m_Type;
}

DNP3TagChannelSerial::DNP3TagChannelSerial(TagCreationContext& context) : DNP3TagChannel(context)
{
    CreateActiveChannelTask(context.m_pDriverInstance);
}

DNP3TagChannelSerial::~DNP3TagChannelSerial() = default;

void DNP3TagChannelSerial::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The kit's channel size counts the base configuration, which the
    // callback leaves out.
    configurationSize = GetDNP3ChannelConfigSize(version) - GetSizeOfTagBaseConfigStr(version) + SerialPartSize;
    dataSize = GetTagChannelActiveDataSize();
}

CBaseTag* DNP3TagChannelSerial::Create(TagCreationContext& context)
{
    return new DNP3TagChannelSerial(context);
}

MetadataTagType const& DNP3TagChannelSerial::GetMetadataTagType() const
{
    return MetadataDNP3ChannelSerial();
}

void DNP3TagChannelSerial::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    // The base takes the change first, so the verbosity and master address used below are read
    // after it.
    ChangeDNP3ChannelConfiguration(reason, configuration);
    if (!IsChannelTaskRunning() && GetActiveChannelTask() != nullptr) {
        TagConfigurationFields const fields(configuration, MetadataDNP3ChannelSerial());
        // Stored when the path is rebuilt and not before, so GetPropertyEnum goes on passing the
        // port in use while a new one waits.
        m_PortName = fields.Text("Port");
        auto* io = new ChannelIOSerial(GetActiveChannelTask(), m_PortName, fields.Text("Mode"));
        // The I/O and the protocol refer to each other: the protocol takes the I/O at
        // construction, so the I/O is told of the protocol afterwards.
        auto* protocol = new CommProtocolDNP3Full(io, io, m_PortName, IsVerbose(), true, GetMasterAddress());
        io->SetCommProtocol(protocol);
        SetProtocol(protocol);
        SetIOHandler(io, m_PortName);
    }
    // The running link takes new data-link settings at once.
    if (CommProtocolDNP3Full* protocol = GetProtocol()) {
        DNP3DataLinkSettings const link = ReadDataLinkSettings(configuration, MetadataDNP3ChannelSerial());
        protocol->ConfigureDataLinkConfirm(link.m_ConfirmMode, link.m_Retries, link.m_TimeoutMs);
    }
}

bool DNP3TagChannelSerial::GetPropertyEnum(TaskQueueReqTagGetPropertyEnum* request)
{
    if (request->GetPropertyName() == "Port")
        return ProcessGetPropertyEnumCommPorts(m_PortName, request);
    return CBaseTag::GetPropertyEnum(request);
}
