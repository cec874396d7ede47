/*
 * Registers the serial channel's tag type and implements the channel itself. The type's static
 * holds the properties and the GetSizes and Create callbacks through which channels are made. A
 * new channel creates its task in the constructor; ChangeConfiguration then reads port and mode
 * and gives an idle task an I/O handler, whose constructor installs the IDEC protocol.
 */
#include "IdecMicroTagChannelSerial.h"

#include "CommProtocolIdecMicro.h"
#include "IdecMicroDriver.h"
#include "IdecMicroModule.h"
#include "TagConfigurationFields.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "TaskQueueReq.h"
#include "TextOutput.h"
#include "ZVObjPropertyType.h"

namespace {

// Goes back through MetadataIdecMicroChannelSerial(), so it must not be called while that
// function's static is still being constructed. A null configuration writes nothing.
void ChannelDataSourceText(TagConfiguration const* configuration, CTextOutput& out)
{
    if (configuration != nullptr)
        out.WriteString(TagConfigurationFields(*configuration, MetadataIdecMicroChannelSerial()).Text("Port"));
}

// Members are initialised in the order they are declared. m_Type has to stay first because each
// later member is constructed with a reference to it.
struct ChannelSerialType {
    MetadataTagType m_Type{g_IdecMicroModule,
                           "IdecMicroChannelSerial",
                           201,
                           MetadataTagChannelActive(),
                           &IdecMicroDriver(),
                           IDEC_MSG_CHANNEL_SERIAL,
                           "/drivers/idec-micro/idec-micro-tag-channel-serial.html",
                           1};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(17), CIdecMicroTagChannelSerial::GetSizes,
                                         CIdecMicroTagChannelSerial::Create};
    CZVObjPropertyType m_Port{m_Type, "Port", 201, &g_PropGroupProperties, IDEC_MSG_PORT, 0xC11,
                              CValue("", ET_WSTRING)};
    CZVObjPropertyType m_Mode{m_Type, "Mode", 201, &g_PropGroupProperties, IDEC_MSG_MODE, 0x1000411,
                              CValue("Baud=9600 Parity=E Data=7 Stop=2", ET_WSTRING)};
    MetadataTagTypeDataSource m_DataSource{m_Type, ChannelDataSourceText};
};

// Registers the channel when the library loads.
[[maybe_unused]] MetadataTagType const& g_IdecChannelAtLoad = MetadataIdecMicroChannelSerial();

} // namespace

MetadataTagType& MetadataIdecMicroChannelSerial()
{
    // Being local, the static is constructed on the first call. The PLC type, which refers to this
    // one from another source file, therefore gets a finished object whichever file is initialised
    // first.
    static ChannelSerialType type;
    return type.m_Type;
}

CIdecMicroTagChannelSerial::CIdecMicroTagChannelSerial(TagCreationContext& context) : CBaseTagChannelActive(context)
{
    // The task has to exist before the first ChangeConfiguration, which attaches the I/O handler
    // to it.
    CreateActiveChannelTask(context.m_pDriverInstance);
}

CIdecMicroTagChannelSerial::~CIdecMicroTagChannelSerial() = default;

// Replaces the base part by the channel's own 16 bytes: if the kit reported 100 bytes with a base
// of 40, the result would be 76.
void CIdecMicroTagChannelSerial::GetSizes(unsigned int version, unsigned int& configurationSize,
                                          unsigned int& dataSize)
{
    // The kit's channel size counts the base configuration, which the
    // callback leaves out.
    configurationSize =
        GetTagChannelActiveConfigSize(version) - GetSizeOfTagBaseConfigStr(version) + ConfigurationPartSize;
    dataSize = GetTagChannelActiveDataSize();
}

CBaseTag* CIdecMicroTagChannelSerial::Create(TagCreationContext& context)
{
    return new CIdecMicroTagChannelSerial(context);
}

MetadataTagType const& CIdecMicroTagChannelSerial::GetMetadataTagType() const
{
    return MetadataIdecMicroChannelSerial();
}

void CIdecMicroTagChannelSerial::ChangeConfiguration(TagConfigChangeReason reason,
                                                     TagConfiguration const& configuration)
{
    ChangeActiveChannelConfiguration(reason, configuration);
    TagConfigurationFields const fields(configuration, MetadataIdecMicroChannelSerial());
    // Stored before the running test below, because GetPropertyEnum also passes it to the port
    // enumeration.
    m_Port = fields.Text("Port");
    // A running channel keeps its port.
    CChannelTaskActive* task = GetActiveChannelTask();
    // Without a task there is nothing to attach a handler to, so only the common settings and
    // m_Port are taken over.
    if (task == nullptr || IsChannelTaskRunning())
        return;
    // Port and mode are fixed when the handler is constructed, so a change to either takes a new
    // handler.
    SetIOHandler(new IdecMicroChannelIO(task, m_Port, fields.Text("Mode")), m_Port);
}

bool CIdecMicroTagChannelSerial::GetPropertyEnum(TaskQueueReqTagGetPropertyEnum* request)
{
    if (request->GetPropertyName() == "Port")
        return ProcessGetPropertyEnumCommPorts(m_Port, request);
    return CBaseTagChannelActive::GetPropertyEnum(request);
}

IdecMicroChannelIO::IdecMicroChannelIO(CChannelTaskActive* task, std::string const& port, std::string const& mode)
    : ChannelIOSerial(task, port, mode)
{
    // Runs after the ChannelIOSerial base is complete, so this object can already be handed to the
    // protocol.
    SetCommProtocol(new CommProtocolIdecMicro(this, this, port, 0, false));
}
