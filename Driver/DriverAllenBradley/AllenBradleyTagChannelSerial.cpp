/*
 * Sets up a serial DF1 channel, from its property metadata to the I/O object that drives the port.
 * ChangeConfiguration is the centre: it applies the kit's settings, reads the configuration block
 * into a Settings value, turns that into a full- or half-duplex link configuration and hands the
 * finished I/O object to the channel task. The station calls and the parameters given to devices
 * then follow the mode chosen there. Port, mode and link are replaced only while the task is not
 * running.
 */
#include "AllenBradleyTagChannelSerial.h"

#include "AllenBradleyChannelIO.h"
#include "AllenBradleyModule.h"
#include "TagConfigurationFields.h"
#include "ChannelTaskActive.h"
#include "DriverAllenBradley.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "TaskQueueReq.h"
#include "TextOutput.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"

namespace {

char const* const ChannelHelp = "/drivers/allen-bradley/allen-bradley-tag-channel-serial.html";

// The serial port's mode text is validated as such by the editor.
constexpr unsigned int SerialModeValidation = 1u << 24;
// Attempts the half-duplex master makes at sending one message.
constexpr unsigned char HalfDuplexSendAttempts = 2;

void PrintChannelDataSource(TagConfiguration const* configuration, CTextOutput& out)
{
    if (configuration != nullptr)
        out.WriteString(TagConfigurationFields(*configuration, MetadataAllenBradleySerialChannel()).Text("Port"));
}

// Gives the default of TransmitDelay the type ET_TIME, so that it is a time value and not a plain
// integer.
CValue Milliseconds(long long ms)
{
    CValue value(ET_TIME);
    value.SetInteger(ms, ET_TIME);
    return value;
}

// The DF1 group and the type are declared before the properties because the properties take
// references to them. The properties account for the 27 bytes of ConfigurationPartSize (8 + 8 + 1
// + 1 + 1 + 8); the first four of them make up the 18 bytes of an older block.
struct ChannelSerialType {
    CZVObjPropertyGroup m_GroupDF1{g_AllenBradleyModule, AB_MSG_GROUP_DF1, 10, 0};
    MetadataTagType m_Type{g_AllenBradleyModule,  "AllenBradleyChannelSerial", 202, MetadataAllenBradleyChannel(),
                           &AllenBradleyDriver(), AB_MSG_CHANNEL_SERIAL,       ChannelHelp, 1};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(17), CAllenBradleyTagChannelSerial::GetSizes,
                                         CAllenBradleyTagChannelSerial::Create};
    CZVObjPropertyType m_Port{m_Type, "Port", 202, &g_PropGroupProperties, AB_MSG_PORT, 0xC11, CValue("", ET_WSTRING)};
    CZVObjPropertyType m_Mode{m_Type,
                              "Mode",
                              202,
                              &g_PropGroupProperties,
                              AB_MSG_MODE,
                              0x411 | SerialModeValidation,
                              CValue("Baud=19200 Parity=N Data=8 Stop=1", ET_WSTRING)};
    // CRC is the first choice and is therefore stored as 0, the value ReadSettings tests for; BCC
    // is stored as 1.
    CZVObjPropertyTypeEnum m_ErrorCheck{m_Type,   "ErrorCheck", 202, &m_GroupDF1, AB_MSG_ERROR_CHECK, 0x401,
                                        ET_USINT, 2,            static_cast<unsigned>(AB_MSG_CRC),
                                        static_cast<unsigned>(AB_MSG_BCC)};
    CZVObjPropertyType m_SourceNode{m_Type, "SourceNode", 202, &m_GroupDF1, AB_MSG_SOURCE_NODE, 0x401,
                                    CValue(static_cast<unsigned char>(0))};
    // Full duplex is choice 0 and half duplex choice 1. ReadSettings depends on this order, so a
    // new protocol can only be added at the end.
    CZVObjPropertyTypeEnum m_Protocol{m_Type,
                                      "Protocol",
                                      CAllenBradleyTagChannelSerial::ProtocolVersion,
                                      &m_GroupDF1,
                                      AB_MSG_PROTOCOL_SERIAL,
                                      0x401,
                                      ET_USINT,
                                      2,
                                      static_cast<unsigned>(AB_MSG_FULL_DUPLEX),
                                      static_cast<unsigned>(AB_MSG_HALF_DUPLEX)};
    // The default of 20 ms is repeated in ReadSettings for older blocks; the two have to be
    // changed together.
    CZVObjPropertyType m_TransmitDelay{m_Type,      "TransmitDelay",       CAllenBradleyTagChannelSerial::ProtocolVersion,
                                       &m_GroupDF1, AB_MSG_TRANSMIT_DELAY, 0x401,
                                       Milliseconds(20)};
    MetadataTagTypeDataSource m_DataSource{m_Type, PrintChannelDataSource};
};

} // namespace

MetadataTagType& MetadataAllenBradleySerialChannel()
{
    static ChannelSerialType type;
    return type.m_Type;
}

CAllenBradleyTagChannelSerial::CAllenBradleyTagChannelSerial(TagCreationContext& context)
    : CAllenBradleyTagChannel(context)
{
}

CAllenBradleyTagChannelSerial::~CAllenBradleyTagChannelSerial() = default;

// Version 308 adds 27 bytes to the kit's part and version 307 adds 18. The difference of 9 bytes
// is one for Protocol and eight for TransmitDelay.
void CAllenBradleyTagChannelSerial::GetSizes(unsigned int version, unsigned int& configurationSize,
                                             unsigned int& dataSize)
{
    // The kit's channel size counts the base configuration, which the
    // callback leaves out. Blocks stored before the link protocol could be
    // chosen end after SourceNode.
    configurationSize = GetTagChannelActiveConfigSize(version) - GetSizeOfTagBaseConfigStr(version) +
                        (version >= ProtocolVersion ? ConfigurationPartSize : ConfigurationPartSizeBefore308);
    dataSize = GetTagChannelActiveDataSize();
}

CBaseTag* CAllenBradleyTagChannelSerial::Create(TagCreationContext& context)
{
    return new CAllenBradleyTagChannelSerial(context);
}

CAllenBradleyTagChannelSerial::Settings
CAllenBradleyTagChannelSerial::ReadSettings(TagConfiguration const& configuration)
{
    TagConfigurationFields const fields(configuration, MetadataAllenBradleySerialChannel());
    Settings settings;
    settings.m_Port = fields.Text("Port");
    settings.m_Mode = fields.Text("Mode");
    settings.m_bCRC = fields.Uint8("ErrorCheck") == 0;
    settings.m_SourceNode = fields.Uint8("SourceNode");
    settings.m_bHalfDuplex = fields.Uint8("Protocol") == 1;
    // A block older than 308 has no such field, so the property's default is supplied here. From
    // 308 on the stored value counts, including a delay of 0.
    settings.m_TransmitDelayMS = configuration.GetVersion() >= ProtocolVersion ? fields.Int64("TransmitDelay") : 20;
    return settings;
}

DF1FullDuplexConfig CAllenBradleyTagChannelSerial::MakeFullDuplexConfig(Settings const& settings)
{
    DF1FullDuplexConfig config;
    config.useCRC = settings.m_bCRC ? 1 : 0;
    config.nakRetries = 3;
    config.enqRetries = 3;
    return config;
}

// The station number of this end becomes the master's address. The caller passes the reply
// time-out as configured for the channel, before it is extended for the transactions.
DF1HalfDuplexConfig CAllenBradleyTagChannelSerial::MakeHalfDuplexConfig(Settings const& settings,
                                                                        int64_t replyTimeoutMS)
{
    DF1HalfDuplexConfig config;
    config.useCRC = settings.m_bCRC ? 1 : 0;
    config.masterStation = settings.m_SourceNode;
    config.sendAttempts = HalfDuplexSendAttempts;
    config.replyTimeoutMs = static_cast<unsigned int>(replyTimeoutMS);
    config.turnaroundDelayMs = static_cast<unsigned int>(settings.m_TransmitDelayMS);
    return config;
}

MetadataTagType const& CAllenBradleyTagChannelSerial::GetMetadataTagType() const
{
    return MetadataAllenBradleySerialChannel();
}

void CAllenBradleyTagChannelSerial::ChangeConfiguration(TagConfigChangeReason reason,
                                                        TagConfiguration const& configuration)
{
    // This has to come first on both paths below, because it puts the channel's own reply time-out
    // back into the task. Without that, each change on a polled link would multiply an already
    // extended value: 1000 ms would become 4000 and then 16000.
    ChangeActiveChannelConfiguration(reason, configuration);
    CChannelTaskActive* task = GetActiveChannelTask();
    if (task == nullptr)
        return;
    // A running channel keeps its port and link until it is restarted; a
    // polled link keeps waiting for its slaves' turn as well.
    if (IsChannelTaskRunning()) {
        // The member still tells how the running link was built. The new configuration has not
        // been read at this point, so a changed Protocol does not matter here.
        if (m_bHalfDuplex)
            ExtendReplyTimeoutForPolling(*task);
        return;
    }
    Settings const settings = ReadSettings(configuration);
    m_PortName = settings.m_Port;
    m_Mode = settings.m_Mode;
    m_SourceNode = settings.m_SourceNode;
    m_bHalfDuplex = settings.m_bHalfDuplex;
    if (m_bHalfDuplex) {
        // Read the time-out before it is extended two lines below. With 1000 ms configured, the
        // link itself works with 1000 ms while the transactions wait 4000 ms.
        DF1HalfDuplexConfig const config = MakeHalfDuplexConfig(settings, task->GetSettings().m_ReplyTimeoutMS);
        m_pIO = new CAllenBradleyChannelIOHalfDuplex(task, m_PortName, m_Mode, config);
        ExtendReplyTimeoutForPolling(*task);
    } else {
        m_pIO = new CAllenBradleyChannelIOFullDuplex(task, m_PortName, m_Mode, MakeFullDuplexConfig(settings));
    }
    // Hands the I/O object over to the task. The pointer kept in m_pIO is used for the station
    // calls and must not be deleted by this class.
    SetIOHandler(m_pIO, m_PortName);
}

// Multiplies whatever the task holds at the moment, so it may run only once after each time the
// kit's settings are applied.
void CAllenBradleyTagChannelSerial::ExtendReplyTimeoutForPolling(CChannelTaskActive& task)
{
    // The kit's settings were just applied with the channel's own time-out.
    ChannelTaskSettings settings = task.GetSettings();
    settings.m_ReplyTimeoutMS *= HalfDuplexReplyTimeoutFactor;
    task.SetSettings(settings);
}

// Answers for the Port property here and leaves the other properties to the base class.
bool CAllenBradleyTagChannelSerial::GetPropertyEnum(TaskQueueReqTagGetPropertyEnum* request)
{
    if (request->GetPropertyName() == "Port")
        return ProcessGetPropertyEnumCommPorts(m_PortName, request);
    return CAllenBradleyTagChannel::GetPropertyEnum(request);
}

// Sets three fields and leaves the others as the caller had them; the address and session words
// are not used by a serial link.
void CAllenBradleyTagChannelSerial::GetChannelProtocolParameters(AllenBradleyChannelParameters& parameters) const
{
    parameters.m_LinkKind = m_bHalfDuplex ? ABLinkDF1HalfDuplex : ABLinkDF1FullDuplex;
    parameters.m_Tries = m_bHalfDuplex ? 1 : 2;
    parameters.m_SourceNode = m_SourceNode;
}

// Takes effect only once ChangeConfiguration has created the I/O object; before that the call does
// nothing.
void CAllenBradleyTagChannelSerial::AddSlave(uint8_t node)
{
    if (m_pIO != nullptr)
        m_pIO->AddSlave(node);
}

void CAllenBradleyTagChannelSerial::RemoveSlave(uint8_t node)
{
    if (m_pIO != nullptr)
        m_pIO->RemoveSlave(node);
}

// Without an I/O object the answer is true, as in the base class. When the link answers false, the
// device goes offline without starting its comm check.
bool CAllenBradleyTagChannelSerial::CanPollSlave(uint8_t node)
{
    return m_pIO == nullptr || m_pIO->CanPollSlave(node);
}
