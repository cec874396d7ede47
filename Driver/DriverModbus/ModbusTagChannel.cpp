/*
 * Declares the tag types of the Modbus channels and turns a channel's stored configuration into a
 * connection. The metadata structs name the properties and the size and create callbacks, while
 * the offsets say where the stored values lie, so the two must change together.
 * ChangeConfiguration reads the block, picks the framing variant and builds an I/O object for the
 * task that the constructor created. TCP and serial channels share one class, told apart by the
 * flag that CreateTCP or CreateSerial passes in.
 */
#include "ModbusTagChannel.h"

#include "BaseTag.h"
#include "ChannelIOSocketTCPAlwaysConnected.h"
#include "CommProtocolModbus.h"
#include "DriverModbus.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "ModbusChannelIOSerial.h"
#include "ModbusConfigurationPart.h"
#include "ModbusModule.h"
#include "ModbusProtocol.h"
#include "TagConfiguration.h"
#include "TaskQueueReq.h"
#include "TextOutput.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"

namespace {

// Offsets in the Modbus part of the channels' configuration blocks.
constexpr unsigned int TCPHostOffset = 0;
// Each of the two texts takes eight bytes of the block, so the protocol byte follows at 16 for TCP
// and serial channels alike.
constexpr unsigned int TCPPortOffset = 8;
constexpr unsigned int SerialPortOffset = 0;
constexpr unsigned int SerialModeOffset = 8;
constexpr unsigned int ProtocolOffset = 16;
// The delay fills bytes 17 and 18. A block older than version 334 ends before them, after the
// protocol byte.
constexpr unsigned int TransmitDelayOffset = 17;
constexpr unsigned int TransmitDelayVersion = 334;

// The receive buffer of a TCP channel's connection.
constexpr unsigned int TCPReceiveBufferSize = 1024;

// The serial port's mode text is validated as such by the editor.
constexpr unsigned int SerialModeValidation = 1u << 24;

// The Modbus part starts right behind the active channel's own configuration. The size of that
// depends on the version the block was stored with, so the start has to be computed from the
// block's own version.
ModbusConfigurationPart ChannelPart(TagConfiguration const& configuration)
{
    return {configuration, CBaseTagChannelActive::GetTagChannelActiveConfigSize(configuration.GetVersion())};
}

void PrintTCPDataSource(TagConfiguration const* configuration, CTextOutput& out)
{
    if (configuration != nullptr)
        out.WriteString(ChannelPart(*configuration).Text(TCPHostOffset));
}

void PrintSerialDataSource(TagConfiguration const* configuration, CTextOutput& out)
{
    if (configuration != nullptr)
        out.WriteString(ChannelPart(*configuration).Text(SerialPortOffset));
}

// The common parent of both channel types. It has no create callback of its own; the device's
// "Channel" property refers to it by name, so that one reference serves TCP and serial channels.
struct ChannelBaseType {
    MetadataTagType m_Type{g_ModbusModule, "ModbusChannel", 100, MetadataTagChannelActive(), nullptr, 0, "", 0};
};

struct ChannelTCPType {
    MetadataTagType m_Type{g_ModbusModule,     "ModbusChannelTCP", 100, MetadataModbusChannel(), &ModbusDriver(),
                           MB_MSG_CHANNEL_TCP, "/drivers/modbus/modbus-tag-channel-tcp.html", 1};
    CZVObjPropertyType m_Host{m_Type, "Host", 100, &g_PropGroupProperties, 5411, 0x411, CValue("", ET_WSTRING)};
    CZVObjPropertyType m_Port{m_Type, "Port", 100, &g_PropGroupProperties, 5407, 0x411, CValue("502", ET_WSTRING)};
    // The stored value is the position in this list: 0 is Modbus TCP, and ChangeConfiguration
    // takes any other value as RTU over TCP.
    CZVObjPropertyTypeEnum m_Protocol{m_Type, "Protocol", 100, &g_PropGroupProperties, 5413, 0x401, ET_USINT, 2,
                                      static_cast<unsigned>(MB_MSG_PROTOCOL_TCP),
                                      static_cast<unsigned>(MB_MSG_PROTOCOL_RTU_OVER_TCP)};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(17), ModbusTagChannel::GetTCPSizes,
                                         ModbusTagChannel::CreateTCP};
    MetadataTagTypeDataSource m_DataSource{m_Type, PrintTCPDataSource};
};

struct ChannelSerialType {
    MetadataTagType m_Type{g_ModbusModule,        "ModbusChannelSerial",
                           100,                   MetadataModbusChannel(),
                           &ModbusDriver(),       MB_MSG_CHANNEL_SERIAL,
                           "/drivers/modbus/modbus-tag-channel-serial.html", 1};
    CZVObjPropertyType m_Port{m_Type, "Port", 100, &g_PropGroupProperties, 5407, 0xC11, CValue("", ET_WSTRING)};
    CZVObjPropertyType m_Mode{m_Type,
                              "Mode",
                              100,
                              &g_PropGroupProperties,
                              5401,
                              0x411 | SerialModeValidation,
                              CValue("Baud=9600 Parity=N Data=8 Stop=1", ET_WSTRING)};
    CZVObjPropertyTypeEnum m_Protocol{m_Type, "Protocol", 100, &g_PropGroupProperties, 5413, 0x401, ET_USINT, 2,
                                      static_cast<unsigned>(MB_MSG_PROTOCOL_RTU),
                                      static_cast<unsigned>(MB_MSG_PROTOCOL_ASCII)};
    // The condition ties the delay to protocol 0, which is RTU. The default of 4 equals
    // DefaultTransmitDelay, so a block from before version 334 gets the same delay as a new
    // channel left at its default.
    CZVObjPropertyType m_TransmitDelay{m_Type,        "TransmitDelay",           TransmitDelayVersion,
                                       &g_PropGroupProperties, 5423, 0x401,  "Protocol = 0",
                                       CValue(static_cast<unsigned short>(4))};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(17), ModbusTagChannel::GetSerialSizes,
                                         ModbusTagChannel::CreateSerial};
    MetadataTagTypeDataSource m_DataSource{m_Type, PrintSerialDataSource};
};

} // namespace

MetadataTagType& MetadataModbusChannel()
{
    static ChannelBaseType type;
    return type.m_Type;
}

// Building the type calls MetadataModbusChannel(), so the parent type exists before this one even
// when this function is called first.
MetadataTagType& MetadataModbusChannelTCP()
{
    static ChannelTCPType type;
    return type.m_Type;
}

MetadataTagType& MetadataModbusChannelSerial()
{
    static ChannelSerialType type;
    return type.m_Type;
}

ModbusTagChannel::ModbusTagChannel(TagCreationContext& context, bool tcp)
    : CBaseTagChannelActive(context), m_bTCP(tcp)
{
    // ChangeConfiguration passes this task to the I/O object it builds, so the task has to exist
    // before the first configuration arrives.
    CreateActiveChannelTask(context.m_pDriverInstance);
}

ModbusTagChannel::~ModbusTagChannel() = default;

void ModbusTagChannel::GetTCPSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The kit's channel size counts the base configuration, which the
    // callback leaves out.
    configurationSize = GetTagChannelActiveConfigSize(version) - GetSizeOfTagBaseConfigStr(version) + TCPPartSize;
    dataSize = GetTagChannelActiveDataSize();
}

void ModbusTagChannel::GetSerialSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // Version 333 gives 17 bytes for the Modbus part and version 334 gives 19. The version limit
    // must match the one in ChangeConfiguration, or the delay would be read beyond the end of an
    // older block.
    configurationSize = GetTagChannelActiveConfigSize(version) - GetSizeOfTagBaseConfigStr(version) +
                        (version >= TransmitDelayVersion ? SerialPartSize : SerialPartSizeBefore334);
    dataSize = GetTagChannelActiveDataSize();
}

CBaseTag* ModbusTagChannel::CreateTCP(TagCreationContext& context)
{
    return new ModbusTagChannel(context, true);
}

CBaseTag* ModbusTagChannel::CreateSerial(TagCreationContext& context)
{
    return new ModbusTagChannel(context, false);
}

MetadataTagType const& ModbusTagChannel::GetMetadataTagType() const
{
    return m_bTCP ? MetadataModbusChannelTCP() : MetadataModbusChannelSerial();
}

void ModbusTagChannel::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    // The kit's own channel settings are applied in every case; only the Modbus part below is
    // skipped while the task runs.
    ChangeActiveChannelConfiguration(reason, configuration);
    // A running channel keeps its path.
    if (IsChannelTaskRunning())
        return;
    ModbusConfigurationPart const part = ChannelPart(configuration);
    if (m_bTCP) {
        // The variant is set only after the check for a running task, so what GetProtocol reports
        // to the devices stays in step with the connection in use.
        m_Protocol = part.Uint8(ProtocolOffset) != 0 ? ModbusFramingRTUOverTCP : ModbusFramingTCP;
        std::string const host = part.Text(TCPHostOffset);
        std::string const port = part.Text(TCPPortOffset);
        auto* io = new ChannelIOSocketTCPAlwaysConnected(GetActiveChannelTask(), TCPReceiveBufferSize, host, port,
                                                         nullptr);
        // Both variants are framed by the MBAP header; RTU over TCP adds its
        // CRC inside it in the transactions.
        io->SetCommProtocol(new CommProtocolModbus(io, io, 0, host, true, ModbusProtocolTypeTCP, false));
        SetIOHandler(io, host);
        return;
    }
    m_Protocol = ModbusFramingSerial;
    m_PortName = part.Text(SerialPortOffset);
    m_Mode = part.Text(SerialModeOffset);
    bool const ascii = part.Uint8(ProtocolOffset) != 0;
    unsigned short const delay = configuration.GetVersion() >= TransmitDelayVersion
                                     ? part.Uint16(TransmitDelayOffset)
                                     : DefaultTransmitDelay;
    // The delay is handed over for ASCII as well, although the editor offers it for RTU only.
    auto* io = new ModbusChannelIOSerial(GetActiveChannelTask(), m_PortName, m_Mode,
                                         ascii ? ModbusProtocolTypeASCII : ModbusProtocolTypeRTU, delay);
    SetIOHandler(io, m_PortName);
}

bool ModbusTagChannel::GetPropertyEnum(TaskQueueReqTagGetPropertyEnum* request)
{
    // Only a serial port name has a list to offer; "Port" of a TCP channel and all other
    // properties go to the base class.
    if (!m_bTCP && request->GetPropertyName() == "Port")
        return ProcessGetPropertyEnumCommPorts(m_PortName, request);
    return CBaseTag::GetPropertyEnum(request);
}
