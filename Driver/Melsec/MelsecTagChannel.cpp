/*
 * Defines the serial, TCP and UDP channel tags: their metadata, and the step that turns a
 * configuration into a working connection. Loading the library builds the three types, each below
 * the common MelsecChannel type. A channel's constructor creates its task; ChangeConfiguration
 * later reads the fields, creates an I/O object on that task, attaches the protocol master and
 * hands the result to the base class. This happens only while the task is stopped, so a running
 * channel keeps the connection it started with.
 */
#include "MelsecTagChannel.h"

#include "ChannelIOSerial.h"
#include "ChannelIOSocketTCPAlwaysConnected.h"
#include "ChannelIOSocketUDP.h"
#include "CommProtocolMelsecEthernetMaster.h"
#include "CommProtocolMelsecSerialMaster.h"
#include "MelsecDriver.h"
#include "MelsecModule.h"
#include "TagConfigurationFields.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "TaskQueueReq.h"
#include "TextOutput.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"

namespace {

// Shared by the channel types and their properties, so changing it changes them all.
constexpr unsigned int ChannelVersion = 101;

// Writes nothing when there is no configuration.
void WriteFirstText(TagConfiguration const* configuration, MetadataTagType const& type, char const* name,
                    CTextOutput& out)
{
    if (configuration != nullptr)
        out.WriteString(TagConfigurationFields(*configuration, type).Text(name));
}

// The callback receives no tag type, so each channel kind has its own function naming its type and
// the property shown as its source: the port for serial, the host for Ethernet.
void SerialDataSourceText(TagConfiguration const* configuration, CTextOutput& out)
{
    WriteFirstText(configuration, MetadataMelsecChannelSerial(), "Port", out);
}

void TCPDataSourceText(TagConfiguration const* configuration, CTextOutput& out)
{
    WriteFirstText(configuration, MetadataMelsecChannelTCP(), "Host", out);
}

void UDPDataSourceText(TagConfiguration const* configuration, CTextOutput& out)
{
    WriteFirstText(configuration, MetadataMelsecChannelUDP(), "Host", out);
}

// Serves TCP and UDP alike, taking the size of the channel's own part from the TCP class. That
// holds as long as both have the same two properties, Host and Port.
void EthernetChannelSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The kit's channel size counts the base configuration, which the
    // callback leaves out.
    configurationSize = CBaseTagChannelActive::GetTagChannelActiveConfigSize(version) -
                        GetSizeOfTagBaseConfigStr(version) + MelsecTagChannelTCP::ConfigurationPartSize;
    dataSize = CBaseTagChannelActive::GetTagChannelActiveDataSize();
}

// Has no driver, no description and no factory: it serves as the parent of the three channel types
// below.
struct ChannelBaseType {
    MetadataTagType m_Type{g_DriverMelsecModule,
                           "MelsecChannel",
                           ChannelVersion,
                           MetadataTagChannelActive(),
                           nullptr,
                           0,
                           "/drivers/mitsubishi-melsec/melsec-tag-channel.html",
                           0};
};

// m_Type must stay the first member. Members are constructed in the order they are declared, and
// the others register themselves with m_Type through the reference they are given.
struct ChannelSerialType {
    MetadataTagType m_Type{g_DriverMelsecModule,
                           "MelsecChannelSerial",
                           ChannelVersion,
                           MetadataMelsecChannel(),
                           &MelsecDriver(),
                           MELSEC_MSG_CHANNEL_SERIAL,
                           "/drivers/mitsubishi-melsec/melsec-tag-channel-serial.html",
                           1};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(17), MelsecTagChannelSerial::GetSizes,
                                         MelsecTagChannelSerial::Create};
    CZVObjPropertyType m_Port{m_Type, "Port", ChannelVersion, &g_PropGroupProperties, MELSEC_MSG_PORT, 0xC11,
                              CValue("", ET_WSTRING)};
    // Seven data bits are enough because the serial frames consist of ASCII characters and control
    // bytes below 0x80.
    CZVObjPropertyType m_Mode{m_Type, "Mode", ChannelVersion, &g_PropGroupProperties, MELSEC_MSG_MODE, 0x1000411,
                              CValue("Baud=9600 Parity=O Data=7 Stop=1", ET_WSTRING)};
    // The stored value is the zero-based position in this list, 0 for Format 1 up to 3 for Format
    // 4, and ChangeConfiguration adds one to it. Reordering the entries would change the meaning
    // of saved configurations.
    CZVObjPropertyTypeEnum m_CommFormat{m_Type,
                                        "CommFormat",
                                        ChannelVersion,
                                        &g_PropGroupProperties,
                                        MELSEC_MSG_COMM_FORMAT,
                                        0x401,
                                        ET_USINT,
                                        4,
                                        MELSEC_MSG_FORMAT_1,
                                        MELSEC_MSG_FORMAT_2,
                                        MELSEC_MSG_FORMAT_3,
                                        MELSEC_MSG_FORMAT_4};
    MetadataTagTypeDataSource m_DataSource{m_Type, SerialDataSourceText};
};

// Host and Port of the TCP and UDP channels.
struct ChannelEthernetType {
    // TCP and UDP differ just in the arguments taken here. The port is kept as text, and its
    // default matches CDriverMelsec::EthernetPort.
    ChannelEthernetType(char const* name, unsigned int description, char const* help,
                        MetadataTagTypeCreatable::Factory factory, MetadataTagTypeDataSource::Callback text)
        : m_Type(g_DriverMelsecModule, name, ChannelVersion, MetadataMelsecChannel(), &MelsecDriver(), description,
                 help, 1),
          m_Creatable(m_Type, static_cast<TagIcon>(17), EthernetChannelSizes, factory),
          m_Host(m_Type, "Host", ChannelVersion, &g_PropGroupProperties, MELSEC_MSG_HOST, 0x411,
                 CValue("", ET_WSTRING)),
          m_Port(m_Type, "Port", ChannelVersion, &g_PropGroupProperties, MELSEC_MSG_PORT, 0x411,
                 CValue("5000", ET_WSTRING)),
          m_DataSource(m_Type, text)
    {}

    // Declared first because the initialisers of the members below use it; the order here, not the
    // one in the constructor's list, decides construction.
    MetadataTagType m_Type;
    MetadataTagTypeCreatable m_Creatable;
    CZVObjPropertyType m_Host;
    CZVObjPropertyType m_Port;
    MetadataTagTypeDataSource m_DataSource;
};

// Registers the channels when the library loads: serial, TCP, UDP.
[[maybe_unused]] MetadataTagType const& g_MelsecSerialAtLoad = MetadataMelsecChannelSerial();
[[maybe_unused]] MetadataTagType const& g_MelsecTCPAtLoad = MetadataMelsecChannelTCP();
[[maybe_unused]] MetadataTagType const& g_MelsecUDPAtLoad = MetadataMelsecChannelUDP();

// Ethernet frames are binary, so the format number and the sum check have no use there.
MelsecProtocolParameters const EthernetParameters{false, 0, false};

} // namespace

// Being built on first call, the parent type is ready whenever a child's initialiser asks for it,
// whichever channel is registered first.
MetadataTagType& MetadataMelsecChannel()
{
    static ChannelBaseType type;
    return type.m_Type;
}

MetadataTagType& MetadataMelsecChannelSerial()
{
    static ChannelSerialType type;
    return type.m_Type;
}

MetadataTagType& MetadataMelsecChannelTCP()
{
    static ChannelEthernetType type("MelsecChannelTCP", MELSEC_MSG_CHANNEL_TCP,
                                    "/drivers/mitsubishi-melsec/melsec-tag-channel-tcp.html",
                                    MelsecTagChannelTCP::Create, TCPDataSourceText);
    return type.m_Type;
}

MetadataTagType& MetadataMelsecChannelUDP()
{
    static ChannelEthernetType type("MelsecChannelUDP", MELSEC_MSG_CHANNEL_UDP,
                                    "/drivers/mitsubishi-melsec/melsec-tag-channel-udp.html",
                                    MelsecTagChannelUDP::Create, UDPDataSourceText);
    return type.m_Type;
}

MelsecTagChannel::MelsecTagChannel(TagCreationContext& context, MelsecProtocolParameters const& parameters)
    : CBaseTagChannelActive(context), m_Parameters(parameters)
{
    // The task comes before any configuration, because ChangeConfiguration needs it to create the
    // I/O object and returns early without one.
    CreateActiveChannelTask(context.m_pDriverInstance);
}

// --- serial -----------------------------------------------------------------------

MelsecTagChannelSerial::MelsecTagChannelSerial(TagCreationContext& context)
    : MelsecTagChannel(context, MelsecProtocolParameters{true, 1, true})
{}

// The same calculation as EthernetChannelSizes, with the serial channel's own part.
void MelsecTagChannelSerial::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    configurationSize =
        GetTagChannelActiveConfigSize(version) - GetSizeOfTagBaseConfigStr(version) + ConfigurationPartSize;
    dataSize = GetTagChannelActiveDataSize();
}

// Used as the factory in ChannelSerialType; the new tag is handed over as a raw pointer, so
// nothing here deletes it.
CBaseTag* MelsecTagChannelSerial::Create(TagCreationContext& context)
{
    return new MelsecTagChannelSerial(context);
}

MetadataTagType const& MelsecTagChannelSerial::GetMetadataTagType() const
{
    return MetadataMelsecChannelSerial();
}

void MelsecTagChannelSerial::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    // The base class gets the new configuration even when the channel is running and the rest is
    // skipped.
    ChangeActiveChannelConfiguration(reason, configuration);
    // A running channel keeps its port and format until it starts again.
    CChannelTaskActive* task = GetActiveChannelTask();
    // Returning here leaves m_Port, m_Parameters and the I/O object untouched together, so they
    // keep describing the same connection.
    if (task == nullptr || IsChannelTaskRunning())
        return;
    TagConfigurationFields const fields(configuration, MetadataMelsecChannelSerial());
    m_Port = fields.Text("Port");
    unsigned int const option = fields.Uint8("CommFormat");
    // Turns the list position into the format number: 0 becomes 1 and 3 becomes 4. A value outside
    // the list, such as 9, also gives format 4 and so stays within the range the framing code
    // knows.
    m_Parameters = {true, static_cast<uint8_t>(option < 4 ? option + 1 : 4), true};
    auto* io = new ChannelIOSerial(task, m_Port, fields.Text("Mode"));
    // The I/O object fills both of the first two parameters. The format is fixed at this point, so
    // a new one takes effect through a new protocol object.
    io->SetCommProtocol(new CommProtocolMelsecSerialMaster(io, io, m_Port, m_Parameters.format, false));
    // Comes last, so the base class receives an I/O object that already has its protocol.
    SetIOHandler(io, m_Port);
}

bool MelsecTagChannelSerial::GetPropertyEnum(TaskQueueReqTagGetPropertyEnum* request)
{
    // Only the serial port has a list of choices made here. m_Port is the port last applied, which
    // on a running channel can differ from the one just configured.
    if (request->GetPropertyName() == "Port")
        return ProcessGetPropertyEnumCommPorts(m_Port, request);
    return CBaseTagChannelActive::GetPropertyEnum(request);
}

// --- TCP and UDP ------------------------------------------------------------------

MelsecTagChannelTCP::MelsecTagChannelTCP(TagCreationContext& context) : MelsecTagChannel(context, EthernetParameters)
{}

void MelsecTagChannelTCP::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    EthernetChannelSizes(version, configurationSize, dataSize);
}

CBaseTag* MelsecTagChannelTCP::Create(TagCreationContext& context)
{
    return new MelsecTagChannelTCP(context);
}

MetadataTagType const& MelsecTagChannelTCP::GetMetadataTagType() const
{
    return MetadataMelsecChannelTCP();
}

void MelsecTagChannelTCP::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    ChangeActiveChannelConfiguration(reason, configuration);
    // The same guard as on the serial channel: without a task, or with a running one, the present
    // connection stays.
    CChannelTaskActive* task = GetActiveChannelTask();
    if (task == nullptr || IsChannelTaskRunning())
        return;
    TagConfigurationFields const fields(configuration, MetadataMelsecChannelTCP());
    // The host is both the address to connect to and the name given to the protocol and the
    // handler.
    std::string const host = fields.Text("Host");
    // The receive buffer takes its size from the protocol master, which knows how long a response
    // can be.
    auto* io = new ChannelIOSocketTCPAlwaysConnected(task, CommProtocolMelsecEthernetMaster::ResponseBufferSize, host,
                                                     fields.Text("Port"), nullptr);
    io->SetCommProtocol(new CommProtocolMelsecEthernetMaster(io, io, host, false));
    SetIOHandler(io, host);
}

MelsecTagChannelUDP::MelsecTagChannelUDP(TagCreationContext& context) : MelsecTagChannel(context, EthernetParameters)
{}

// There is no size function beside this factory: the UDP type is registered with
// EthernetChannelSizes directly.
CBaseTag* MelsecTagChannelUDP::Create(TagCreationContext& context)
{
    return new MelsecTagChannelUDP(context);
}

MetadataTagType const& MelsecTagChannelUDP::GetMetadataTagType() const
{
    return MetadataMelsecChannelUDP();
}

void MelsecTagChannelUDP::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    ChangeActiveChannelConfiguration(reason, configuration);
    CChannelTaskActive* task = GetActiveChannelTask();
    if (task == nullptr || IsChannelTaskRunning())
        return;
    TagConfigurationFields const fields(configuration, MetadataMelsecChannelUDP());
    std::string const host = fields.Text("Host");
    // Unlike the TCP socket, this one is given no buffer size.
    auto* io = new ChannelIOSocketUDPConnected(task, host, fields.Text("Port"));
    // The same protocol master as for TCP, since the binary 1E and 3E frames do not depend on the
    // transport.
    io->SetCommProtocol(new CommProtocolMelsecEthernetMaster(io, io, host, false));
    SetIOHandler(io, host);
}
