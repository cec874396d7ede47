/*
 * Describes the Omron tag types to the kit: their properties and defaults, record sizes, factories
 * and data source texts. Each Metadata function holds one static struct that is built on the first
 * call, and a type that names another as its parent or reference calls that type's function, which
 * builds the other one first. References at namespace scope make these calls when the library
 * loads. The property names and versions here must agree with OmronTagSizes and with the names
 * that the tags' ChangeConfiguration methods read.
 */
#include "OmronTagTypes.h"

#include "BaseTagChannel.h"
#include "BaseTagPLCDevice.h"
#include "DataAddressRegsOmron.h"
#include "IODataSource.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "OmronDriver.h"
#include "OmronModule.h"
#include "OmronTagChannels.h"
#include "OmronTagDevices.h"
#include "OmronTagRegisterBlock.h"
#include "PointerValue.h"
#include "TagConfiguration.h"
#include "TextInputZVString.h"
#include "TextOutput.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeDataAddress.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVObject.h"

#include <climits>

namespace {

// Given to the types and to the properties that have no version constant of their own;
// "StaticConversion" and "MemoryAddress" have one.
constexpr unsigned int TypeVersion = 100;
// Two one-byte source address fields and two 8-byte text references: "Port" and "Mode" on a serial
// channel, "Host" and "Port" on the others. That makes 1 + 1 + 8 + 8 = 18.
constexpr unsigned int ChannelPartSize = 18;
constexpr unsigned int DirectWriteRight = 5;
constexpr unsigned int DirectWriteFlags = 12;

// A field of the configuration by name through the type's layout at the
// configuration's version; missing fields read as zero or empty.
MetadataTagMemoryLayout const& Layout(TagConfiguration const& configuration, MetadataTagType const& type)
{
    // Static because the function returns a reference, which has to outlive the call.
    static MetadataTagMemoryLayoutCache layouts;
    return layouts.GetMemoryLayoutForMetadataTagType(configuration.GetVersion(), type);
}

std::string TextField(TagConfiguration const& configuration, MetadataTagType const& type, char const* name)
{
    std::string text;
    MetadataTagMemoryLayout::Field const* field = Layout(configuration, type).FindField(name);
    // A record can end before the field does: a field of 8 bytes at offset 30 needs 38 bytes, so
    // in a record of 36 it reads as empty. The field holds a reference to the text, which
    // LookupWString resolves.
    if (field != nullptr && field->m_Offset + field->m_Size <= configuration.GetSize())
        configuration.LookupWString(configuration.GetPointerAt(field->m_Offset), text);
    return text;
}

unsigned int ByteField(TagConfiguration const& configuration, MetadataTagType const& type, char const* name)
{
    // Takes a single byte, so it suits the USINT and BOOL properties but not a wider one such as
    // "WordCount".
    uint8_t value = 0;
    ReadTagConfigurationField(Layout(configuration, type), configuration, name, &value, sizeof value);
    return value;
}

// I/O tags name an Omron register address of a device or register block.
bool OmronAddressMetadata(TagConfiguration const&, uint8_t& addressKind, uint8_t& addressFlags)
{
    addressKind = 4;
    // The same scheme that COmronTagDevice reports from GetPLCAddressSchemeType, so that the
    // addresses named in I/O tags and those the device parses follow one notation.
    addressFlags = DataAddressRegs::AddressSchemeOmron;
    return true;
}

DataAddressRegs::AddressSchemeType OmronScheme(unsigned int, CZVObject const*, CZVObject const*)
{
    // The scheme is fixed for the driver, so neither the version nor the objects matter.
    return DataAddressRegs::AddressSchemeOmron;
}

// --- channels -------------------------------------------------------------------------

template <MetadataTagType& (*Type)()>
void ChannelSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The kit's channel size counts the base configuration, which the
    // callback leaves out.
    configurationSize = CBaseTagChannelActive::GetTagChannelActiveConfigSize(version) -
                        GetSizeOfTagBaseConfigStr(version) + OmronTagSizes::ChannelPart(Type(), version);
    // The Omron channels add no runtime data to the kit's, so the kit's size is used as it is.
    dataSize = CBaseTagChannelActive::GetTagChannelActiveDataSize();
}

// The callback has no parameter for the type, so the type comes in as a template argument. It is
// passed as a function and called only when the callback runs: calling it while the type's own
// struct is being built would enter the initialization of that static again.
template <MetadataTagType& (*Type)(), char const* Field>
void ChannelDataSourceText(TagConfiguration const* configuration, CTextOutput& out)
{
    if (configuration != nullptr)
        out.WriteString(TextField(*configuration, Type(), Field));
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char PortField[] = "Port";
constexpr char HostField[] = "Host";

// The common parent of the serial, TCP and UDP channels. It has no creatable member, hence no
// factory. Members are initialized in the order of their declaration, so the group and m_Type must
// stay ahead of the properties that refer to them.
struct ChannelType {
    CZVObjPropertyGroup m_GroupSource{g_OmronModule, OMRON_MSG_GROUP_FINS_SOURCE, 10, 0};
    MetadataTagType m_Type{g_OmronModule, "OmronChannel", TypeVersion, MetadataTagChannelActive(), &OmronDriver(),
                           0,             nullptr,        0};
    CZVObjPropertyType m_Network{m_Type, "FINSSourceNetworkAddress", TypeVersion, &m_GroupSource,
                                 OMRON_MSG_SOURCE_NETWORK, 0x401, CValue(0LL, ET_USINT)};
    CZVObjPropertyType m_Node{m_Type, "FINSSourceNodeAddress", TypeVersion, &m_GroupSource, OMRON_MSG_SOURCE_NODE,
                              0x401, CValue(7LL, ET_USINT)};
};

struct ChannelSerialType {
    MetadataTagType m_Type{g_OmronModule,
                           "OmronChannelSerial",
                           TypeVersion,
                           MetadataOmronChannel(),
                           &OmronDriver(),
                           OMRON_MSG_CHANNEL_SERIAL,
                           "/drivers/omron/omron-tag-channel-serial.html",
                           1};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(17),
                                         ChannelSizes<MetadataOmronChannelSerial>, COmronTagChannelSerial::Create};
    CZVObjPropertyType m_Port{m_Type, "Port", TypeVersion, &g_PropGroupProperties, OMRON_MSG_PORT, 0xC11,
                              CValue("", ET_WSTRING)};
    // The line settings travel as one text, which COmronChannelIOHostLink takes as its mode. The
    // default of 7 data bits, even parity and 2 stop bits is the customary one for Host Link.
    CZVObjPropertyType m_Mode{m_Type, "Mode", TypeVersion, &g_PropGroupProperties, OMRON_MSG_MODE, 0x1000411,
                              CValue("Baud=9600 Parity=E Data=7 Stop=2", ET_WSTRING)};
    // A serial channel is described by its port, the TCP and UDP channels by their host.
    MetadataTagTypeDataSource m_DataSource{m_Type, ChannelDataSourceText<MetadataOmronChannelSerial, PortField>};
};

// TCP and UDP channels: "Host" and "Port"; UDP adds "StaticConversion".
struct ChannelIPType {
    // The type's name and callbacks come in as arguments because TCP and UDP share this layout.
    // m_Type has to remain the first member, since each later one is constructed with a reference
    // to it.
    ChannelIPType(char const* name, unsigned int description, char const* help,
                  MetadataTagTypeCreatable::SizeFunction sizes, MetadataTagTypeDataSource::Callback source,
                  MetadataTagTypeCreatable::Factory factory)
        : m_Type(g_OmronModule, name, TypeVersion, MetadataOmronChannel(), &OmronDriver(), description, help, 1),
          m_Creatable(m_Type, static_cast<TagIcon>(17), sizes, factory),
          m_Host(m_Type, "Host", TypeVersion, &g_PropGroupProperties, OMRON_MSG_HOST, 0x411, CValue("", ET_WSTRING)),
          m_Port(m_Type, "Port", TypeVersion, &g_PropGroupProperties, OMRON_MSG_PORT, 0x411,
                 CValue("9600", ET_WSTRING)),
          m_DataSource(m_Type, source)
    {}

    MetadataTagType m_Type;
    MetadataTagTypeCreatable m_Creatable;
    CZVObjPropertyType m_Host;
    CZVObjPropertyType m_Port;
    MetadataTagTypeDataSource m_DataSource;
};

// The base class is complete before m_StaticConversion is built, so the added property can use
// m_Type and comes after "Host" and "Port".
struct ChannelUDPType : ChannelIPType {
    ChannelUDPType()
        : ChannelIPType("OmronChannelUDP", OMRON_MSG_CHANNEL_UDP, "/drivers/omron/omron-tag-channel-udp.html",
                        ChannelSizes<MetadataOmronChannelUDP>,
                        ChannelDataSourceText<MetadataOmronChannelUDP, HostField>, COmronTagChannelUDP::Create)
    {}

    // Has its own version, so that older configurations are read with a layout that lacks it.
    // ChannelPart tests the same constant and counts 18 bytes before that version and 19 from it
    // on.
    CZVObjPropertyType m_StaticConversion{m_Type,
                                          "StaticConversion",
                                          OmronTagSizes::StaticConversionVersion,
                                          &g_PropGroupProperties,
                                          OMRON_MSG_STATIC_CONVERSION,
                                          0x401,
                                          CValue(false)};
};

// --- devices --------------------------------------------------------------------------

template <unsigned int Part>
void DeviceSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // Takes the base configuration out of the kit's size, as ChannelSizes does, and adds the
    // device's own fields: a kit size of 100 with a base of 40 and a Part of 13 gives 73.
    configurationSize =
        BaseTagPLCDeviceScanned::GetPLCDeviceScannedConfigSize(version) - GetSizeOfTagBaseConfigStr(version) + Part;
    // The extra room is where SyncTagDatabaseFromLocalCache puts the PLC's message. It must hold
    // at least COmronTagDevice::MessageCacheSize bytes, or the size test there skips the write.
    dataSize = BaseTagPLCDevice::GetPLCDeviceDataSize() + OmronTagSizes::DeviceMessageData;
}

// Takes the whole tag rather than just its configuration, because IsChannelOfType needs it to find
// out the kind of channel. On a serial channel with Host Link unit 2, bridge mode on, network 0,
// node 5 and unit 0, the text begins "HostLink 2 FINS Net 0 Node 5 Unit 0, ", and the channel's
// own text follows.
void FINSDeviceDataSourceText(TagFunctionConfiguration const& tag, CTextOutput& out)
{
    TagConfiguration const* configuration = tag.m_pConfiguration;
    if (configuration == nullptr)
        return;
    MetadataTagType const& type = MetadataOmronDeviceFINS();
    unsigned int const unit = ByteField(*configuration, type, "UnitNumber");
    // The Host Link unit matters only where FINS travels inside Host Link.
    if (BaseTagPLCDevice::IsChannelOfType(tag, Layout(*configuration, type), MetadataOmronChannelSerial()))
        out.Print("HostLink %u ", ByteField(*configuration, type, "CModeUnit"));
    // Network and node are given only with bridge mode on; otherwise the unit alone describes the
    // destination, as in "FINS Unit 0, ".
    if (ByteField(*configuration, type, "BridgeMode") != 0)
        out.Print("FINS Net %u Node %u Unit %u, ", ByteField(*configuration, type, "NetworkNumber"),
                  ByteField(*configuration, type, "NodeNumber"), unit);
    else
        out.Print("FINS Unit %u, ", unit);
    BaseTagPLCDevice::GetChannelDataSourceText(Layout(*configuration, type), *configuration, out);
}

void CModeDeviceDataSourceText(TagConfiguration const* configuration, CTextOutput& out)
{
    if (configuration == nullptr)
        return;
    MetadataTagType const& type = MetadataOmronDeviceCMode();
    // Here "UnitNumber" is the Host Link unit, so unit 3 gives "HostLink 3, " before the channel's
    // text.
    out.Print("HostLink %d, ", static_cast<int>(ByteField(*configuration, type, "UnitNumber")));
    BaseTagPLCDevice::GetChannelDataSourceText(Layout(*configuration, type), *configuration, out);
}

// The runtime data of both device types: the kit's device data extended by the message, which
// therefore lies behind the kit's fields, at the offset the device computes.
struct DeviceDataType {
    MetadataTagType m_Type{g_OmronModule, "OmromDeviceData", TypeVersion, MetadataTagPLCDeviceScannedData(), nullptr,
                           OMRON_MSG_DEVICE, "/drivers/omron/omron-tag-plc.html", 0};
    // The 16 is the text capacity and has to match COmronTagDevice::MessageCapacity. With the
    // 2-byte count in front the field takes 18 bytes, the size of the device's cache.
    CZVObjPropertyType m_Message{m_Type, "Message", TypeVersion, &g_PropGroupData, OMRON_MSG_MESSAGE, 12, ET_STRING,
                                 16};
};

// The common parent of the FINS and Host Link devices. It has no factory of its own, but it gives
// both the runtime data and the direct write commands, and a register block can refer to either
// through it.
struct DeviceType {
    MetadataTagType m_Type{g_OmronModule, "OmronDevice",    TypeVersion, MetadataTagPLCDeviceWithSetClock(),
                           &OmronDriver(), OMRON_MSG_DEVICE, "/drivers/omron/omron-tag-plc.html", 0};
    CMetadataTagRuntimeDataType m_Data{m_Type, MetadataOmronDeviceData()};
    CMetadataTagCommand m_DirectWriteBit{m_Type,
                                         "DirectWriteBit",
                                         DirectWriteRight,
                                         nullptr,
                                         nullptr,
                                         OMRON_MSG_DIRECT_WRITE,
                                         DirectWriteFlags,
                                         CMetadataTagCommand::Argument("Address", ET_WSTRING),
                                         CMetadataTagCommand::Argument("Data", ET_BOOL)};
    // The data is a composite of words where the bit command has a single BOOL, in line with
    // CreateWriteWordTransaction, which takes a count and a pointer to words.
    CMetadataTagCommand m_DirectWriteWord{m_Type,
                                          "DirectWriteWord",
                                          DirectWriteRight,
                                          nullptr,
                                          nullptr,
                                          OMRON_MSG_DIRECT_WRITE,
                                          DirectWriteFlags,
                                          CMetadataTagCommand::Argument("Address", ET_WSTRING),
                                          CMetadataTagCommand::Argument("Data", ET_COMPOSITE, ET_WORD)};
};

struct DeviceFINSType {
    // The constructor body runs after the members are initialized, so the type is complete when it
    // is registered.
    DeviceFINSType() { IODataSource::RegisterAddressMetadata(m_Type, OmronAddressMetadata); }

    CZVObjPropertyGroup m_GroupDestination{g_OmronModule, OMRON_MSG_GROUP_FINS_DESTINATION, 11, 0};
    MetadataTagType m_Type{g_OmronModule,
                           "OmronDeviceFINS",
                           TypeVersion,
                           MetadataOmronDevice(),
                           &OmronDriver(),
                           OMRON_MSG_DEVICE_FINS,
                           "/drivers/omron/omron-tag-plc-fins.html",
                           131};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(14), DeviceSizes<OmronTagSizes::DeviceFINSPart>,
                                         COmronTagDeviceFins::Create};
    // Refers to the common channel type, so a serial, TCP or UDP channel will do. Calling the
    // function here also makes sure that type exists.
    CZVObjPropertyTypeRef m_Channel{m_Type, "Channel", TypeVersion, &g_PropGroupProperties, OMRON_MSG_CHANNEL, 0x201,
                                    &MetadataOmronChannel()};
    CZVObjPropertyType m_CModeUnit{m_Type, "CModeUnit", TypeVersion, &g_PropGroupProperties, OMRON_MSG_CMODE_UNIT, 1,
                                   CValue(0LL, ET_USINT)};
    // A new device sends the full header; COmronTagDeviceFins starts its own field with the same
    // value.
    CZVObjPropertyType m_BridgeMode{m_Type, "BridgeMode", TypeVersion, &m_GroupDestination, OMRON_MSG_BRIDGE_MODE, 1,
                                    CValue(true)};
    // COmronTagDeviceFins::ChangeConfiguration reads the network, node and unit by these names as
    // single bytes, so a renamed or widened property needs the same change there.
    CZVObjPropertyType m_Network{m_Type, "NetworkNumber", TypeVersion, &m_GroupDestination,
                                 OMRON_MSG_NETWORK_NUMBER, 0x401, CValue(0LL, ET_USINT)};
    CZVObjPropertyType m_Node{m_Type, "NodeNumber", TypeVersion, &m_GroupDestination, OMRON_MSG_NODE_NUMBER, 0x401,
                              CValue(0LL, ET_USINT)};
    CZVObjPropertyType m_Unit{m_Type, "UnitNumber", TypeVersion, &m_GroupDestination, OMRON_MSG_UNIT_NUMBER, 0x401,
                              CValue(0LL, ET_USINT)};
    MetadataTagTypeDataSource m_DataSource{m_Type, FINSDeviceDataSourceText};
};

struct DeviceCModeType {
    DeviceCModeType() { IODataSource::RegisterAddressMetadata(m_Type, OmronAddressMetadata); }

    MetadataTagType m_Type{g_OmronModule,
                           "OmronDeviceCMode",
                           TypeVersion,
                           MetadataOmronDevice(),
                           &OmronDriver(),
                           OMRON_MSG_DEVICE_HOST_LINK,
                           "/drivers/omron/omron-tag-plc-host-link.html",
                           131};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(14),
                                         DeviceSizes<OmronTagSizes::DeviceCModePart>, COmronTagDeviceHostLink::Create};
    // Host Link runs on serial lines only.
    CZVObjPropertyTypeRef m_Channel{m_Type, "Channel", TypeVersion, &g_PropGroupProperties, OMRON_MSG_CHANNEL, 0x201,
                                    &MetadataOmronChannelSerial()};
    // Has the same name as a property of the FINS device but another meaning: here it ends up in
    // m_HostLinkUnit, there in the FINS destination address.
    CZVObjPropertyType m_Unit{m_Type, "UnitNumber", TypeVersion, &g_PropGroupProperties, OMRON_MSG_UNIT_NUMBER, 0x401,
                              CValue(0LL, ET_USINT)};
    // Off for new tags: a change of the PLC's mode is the user's choice.
    CZVObjPropertyType m_UseMonitorMode{m_Type, "UseMonitorMode", TypeVersion, &g_PropGroupProperties,
                                        OMRON_MSG_USE_MONITOR_MODE, 1, CValue(false)};
    MetadataTagTypeDataSource m_DataSource{m_Type, CModeDeviceDataSourceText};
};

// --- register block -------------------------------------------------------------------

void BlockSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // Nothing of the kit's is added here, unlike for channels and devices; RegisterBlockRecord
    // gives the whole size.
    configurationSize = OmronTagSizes::RegisterBlockRecord(version);
    // The words are not counted here because their number differs from block to block;
    // m_RuntimeData gets it through BlockWordCount.
    dataSize = 0;
}

unsigned int BlockWordCount(CZVObject const& object)
{
    // Zero and an empty address are the starting values, so a block whose properties cannot be
    // read counts no words. The result comes from the same function that sizes the buffer in
    // COmronTagRegisterBlock::ChangeConfiguration, which keeps the two equal: 40 flags are 3 words
    // in both.
    unsigned int count = 0;
    std::string address;
    object.GetPropertyValue(UINT_MAX, "WordCount", count);
    object.GetPropertyValue(UINT_MAX, "MemoryAddress", address);
    return OmronRegisterBlockWords(address, count);
}

void BlockDataSourceText(TagConfiguration const* configuration, CTextOutput& out)
{
    if (configuration == nullptr)
        return;
    // Address D100 with device Press1 gives "D100, Device 'Press1'"; without a device it gives
    // "D100, No Device".
    out.WriteString(TextField(*configuration, MetadataOmronRegisterBlock(), "MemoryAddress"));
    out.WriteString(", ");
    std::string const device = TextField(*configuration, MetadataOmronRegisterBlock(), "Device");
    if (device.empty())
        out.WriteString("No Device");
    else
        out.Print("Device '%s'", device.c_str());
}

struct RegisterBlockType {
    RegisterBlockType() { IODataSource::RegisterAddressMetadata(m_Type, OmronAddressMetadata); }

    MetadataTagType m_Type{g_OmronModule,
                           "OmronRegisterBlock",
                           TypeVersion,
                           MetadataTagRegisterBlockWord(),
                           &OmronDriver(),
                           OMRON_MSG_REGISTER_BLOCK,
                           "/drivers/omron/omron-tag-register-block.html",
                           131};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(15), BlockSizes,
                                         COmronTagRegisterBlock::Create};
    // The type name carries the word count in four digits, so a block of 3 words has
    // TagRegisterBlock0003WordsData.
    CMetadataTagRuntimeDataType m_RuntimeData{m_Type,         MetadataTagRegisterBlockWordData(),
                                              "TagRegisterBlock%04uWordsData", "pRegisterBlockData",
                                              ET_WORD,        BlockWordCount};
    CZVObjPropertyGroup m_GroupScanInterval{g_OmronModule, OMRON_MSG_GROUP_SCAN_INTERVAL, 10, 0};
    CZVObjPropertyGroup m_GroupScanParameters{g_OmronModule, OMRON_MSG_GROUP_SCAN_PARAMETERS, 11, 0};
    CZVObjPropertyType m_ScanInterval{m_Type, "ScanInterval", TypeVersion, &m_GroupScanInterval,
                                      OMRON_MSG_SCAN_INTERVAL, 1, CValue(1000LL, ET_TIME)};
    CZVObjPropertyType m_ScanOffset{m_Type, "ScanOffset", TypeVersion, &m_GroupScanInterval, OMRON_MSG_SCAN_OFFSET,
                                    1, CValue(0LL, ET_TIME)};
    // Accepts both Omron device types through their common parent. Declared ahead of
    // m_MemoryAddress, so that it is already built when that property is given a pointer to it.
    CZVObjPropertyTypeRef m_Device{m_Type, "Device", TypeVersion, &m_GroupScanParameters, OMRON_MSG_DEVICE_REF, 0x201,
                                   &MetadataOmronDevice()};
    // Has its own version, which RegisterBlockRecord tests to decide whether the record includes
    // the 8 bytes of this reference.
    CZVObjPropertyTypeDataAddress m_MemoryAddress{m_Type,
                                                  "MemoryAddress",
                                                  OmronTagSizes::MemoryAddressVersion,
                                                  &m_GroupScanParameters,
                                                  OMRON_MSG_MEMORY_ADDRESS,
                                                  OmronScheme,
                                                  &m_Device};
    // The default means 16 words at a word address, but 16 flags, which is one word, at a flag
    // address.
    CZVObjPropertyType m_WordCount{m_Type, "WordCount", TypeVersion, &m_GroupScanParameters, OMRON_MSG_WORD_COUNT, 1,
                                   CValue(16LL, ET_UINT), CValue(1LL, ET_UINT)};
    MetadataTagTypeDataSource m_DataSource{m_Type, BlockDataSourceText};
};

// Registers the types when the library loads, in this order.
[[maybe_unused]] MetadataTagType const& g_OmronChannelSerialAtLoad = MetadataOmronChannelSerial();
// The common channel type exists by now, because building the serial type asked for it as its
// parent.
[[maybe_unused]] MetadataTagType const& g_OmronChannelTCPAtLoad = MetadataOmronChannelTCP();
[[maybe_unused]] MetadataTagType const& g_OmronChannelUDPAtLoad = MetadataOmronChannelUDP();
[[maybe_unused]] MetadataTagType const& g_OmronDeviceFINSAtLoad = MetadataOmronDeviceFINS();
[[maybe_unused]] MetadataTagType const& g_OmronDeviceCModeAtLoad = MetadataOmronDeviceCMode();
[[maybe_unused]] MetadataTagType const& g_OmronRegisterBlockAtLoad = MetadataOmronRegisterBlock();

} // namespace

MetadataTagType& MetadataOmronChannel()
{
    // A function-local static is built once, on the first call, even when several threads make it.
    // Other types can thus ask for this one at load time, whatever the order in which source files
    // are initialized.
    static ChannelType type;
    return type.m_Type;
}

MetadataTagType& MetadataOmronChannelSerial()
{
    static ChannelSerialType type;
    return type.m_Type;
}

MetadataTagType& MetadataOmronChannelTCP()
{
    // TCP adds no property of its own, so the shared struct is used directly.
    static ChannelIPType type("OmronChannelTCP", OMRON_MSG_CHANNEL_TCP, "/drivers/omron/omron-tag-channel-tcp.html",
                              ChannelSizes<MetadataOmronChannelTCP>,
                              ChannelDataSourceText<MetadataOmronChannelTCP, HostField>, COmronTagChannelTCP::Create);
    return type.m_Type;
}

MetadataTagType& MetadataOmronChannelUDP()
{
    static ChannelUDPType type;
    return type.m_Type;
}

MetadataTagType& MetadataOmronDeviceData()
{
    static DeviceDataType type;
    return type.m_Type;
}

MetadataTagType& MetadataOmronDevice()
{
    static DeviceType type;
    return type.m_Type;
}

MetadataTagType& MetadataOmronDeviceFINS()
{
    static DeviceFINSType type;
    return type.m_Type;
}

MetadataTagType& MetadataOmronDeviceCMode()
{
    static DeviceCModeType type;
    return type.m_Type;
}

MetadataTagType& MetadataOmronRegisterBlock()
{
    static RegisterBlockType type;
    return type.m_Type;
}

unsigned int OmronTagSizes::ChannelPart(MetadataTagType const& type, unsigned int version)
{
    // Comparing addresses is enough, because each type exists as one static object. The version
    // test must use the same constant as the property, or the record size and the layout would
    // disagree.
    if (&type == &MetadataOmronChannelUDP() && version >= StaticConversionVersion)
        return ChannelPartSize + 1;
    return ChannelPartSize;
}

// The 26 bytes are the scan interval and offset at 8 bytes each, the 8-byte device reference and
// the 2-byte word count; "MemoryAddress" brings them to 34. A further property would need its own
// version and its size added here.
unsigned int OmronTagSizes::RegisterBlockRecord(unsigned int version)
{
    // Without "MemoryAddress" (an 8-byte text reference) before its version.
    return version >= MemoryAddressVersion ? 34 : 26;
}

unsigned int OmronRegisterBlockWords(std::string const& memoryAddress, unsigned int wordCount)
{
    DataAddressRegsOmron address;
    TextInputZVString in(memoryAddress, "MemoryAddress");
    // IsBitAddress is asked only after a successful parse. Flags are rounded up to full words: 16
    // give 1, 17 give 2 and 0 gives 0. An empty or unreadable address counts as a word address, so
    // its count is returned unchanged.
    if (!memoryAddress.empty() && address.ParseAddress(in) && address.IsBitAddress())
        return (wordCount + 15) / 16;
    return wordCount;
}
