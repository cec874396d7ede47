/*
 * Describes the S7 driver's channels, PLCs and memory block to the tag kit: their properties with
 * defaults, creation functions, storage sizes and the text that names their data source. Each type
 * is a struct whose members register themselves as they are constructed, and one function-local
 * static holds each registration. The accessors at the end return those statics, so a type whose
 * initialisers name a base or a referenced type builds that one first. References at namespace
 * scope call the accessors while the library loads. Later the kit calls back into the size and
 * print functions, which find fields through a layout chosen by the configuration's version.
 */
#include "SiemensS7TagTypes.h"

#include "BaseTagChannel.h"
#include "BaseTagPLCDevice.h"
#include "DataAddressRegs.h"
#include "DriverSiemensS7.h"
#include "IODataSource.h"
#include "TagConfigurationFields.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "PointerValue.h"
#include "SiemensS7Module.h"
#include "SiemensS7TagChannel.h"
#include "SiemensS7TagChannelSerial.h"
#include "SiemensS7TagMemoryBlock.h"
#include "SiemensS7TagPLC.h"
#include "TagConfiguration.h"
#include "TextOutput.h"
#include "Value.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeDataAddress.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVObject.h"

#include <climits>
#include <string>

namespace {

// Every type and property below carries TypeVersion except the block's MemoryAddress property,
// which carries 108.
constexpr unsigned int TypeVersion = 104;
constexpr unsigned int MemoryAddressVersion = 108;
constexpr TagIcon ChannelIcon = static_cast<TagIcon>(17);
constexpr TagIcon PLCIcon = static_cast<TagIcon>(14);
constexpr TagIcon BlockIcon = static_cast<TagIcon>(15);

// The data-source kinds the kit gives the S7 sources: a PLC addressed
// directly, and a memory block.
constexpr uint8_t PLCDataSourceKind = 4;
constexpr uint8_t BlockDataSourceKind = 2;

// PortFlags serves the Port of both serial channels and ModeFlags their Mode. The Ethernet
// channel's Host and Port pass 0x411 directly, which is PortFlags without 0x800.
constexpr unsigned int PortFlags = 0x0C11;
constexpr unsigned int ModeFlags = 0x01000411;
constexpr unsigned int TSAPFlags = 0x03000011;

// Layouts are built once per (version, type) for the life of the library.
MetadataTagMemoryLayoutCache& Layouts()
{
    // Local to the function, so it is constructed at the first call and cannot be used before it
    // exists, whatever order the library's globals initialise in.
    static MetadataTagMemoryLayoutCache layouts;
    return layouts;
}

// The text field `name` of the configuration as the type lays it out.
std::string TextField(TagConfiguration const* configuration, MetadataTagType const& type, char const* name)
{
    // Stays empty when there is no configuration, or when the field is absent from the layout, is
    // no pointer field or ends past the configuration. Callers therefore cannot tell a missing
    // field from an empty one.
    std::string text;
    if (configuration == nullptr)
        return text;
    // The layout follows the version the configuration carries, not TypeVersion, so the offset
    // found belongs to the data actually held.
    MetadataTagMemoryLayout const& layout =
        Layouts().GetMemoryLayoutForMetadataTagType(configuration->GetVersion(), type);
    MetadataTagMemoryLayout::Field const* field = layout.FindField(name);
    // The text itself lies outside the field, which holds only a pointer to it. The end check
    // keeps the pointer read inside the configuration: a field of 8 bytes at offset 40 needs a
    // size of at least 48.
    if (field != nullptr && field->m_ElemType == ET_POINTER &&
        field->m_Offset + field->m_Size <= configuration->GetSize())
        configuration->LookupWString(configuration->GetPointerAt(field->m_Offset), text);
    return text;
}

// Writes nothing without a configuration, so print callbacks can pass on the pointer they were
// given.
void PrintTextField(TagConfiguration const* configuration, MetadataTagType const& type, char const* name,
                    CTextOutput& out)
{
    if (configuration != nullptr)
        out.WriteString(TextField(configuration, type, name));
}

// ownBytes is what the concrete channel adds to the kit's active channel. With a kit size of 200,
// of which 80 are the base configuration, and 24 own bytes, the result is 200 - 80 + 24 = 144. The
// arithmetic is unsigned, so the kit's size must include the base or the difference wraps.
void ChannelSizes(unsigned int version, unsigned int ownBytes, unsigned int& configurationSize,
                  unsigned int& dataSize)
{
    // The kit's channel size counts the base configuration, which the
    // callback leaves out.
    configurationSize =
        CBaseTagChannelActive::GetTagChannelActiveConfigSize(version) - GetSizeOfTagBaseConfigStr(version) + ownBytes;
    // Only the configuration grows by ownBytes; the data size is the kit's unchanged.
    dataSize = CBaseTagChannelActive::GetTagChannelActiveDataSize();
}

void PLCSizes(unsigned int version, unsigned int ownBytes, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The base configuration is taken off here for the same reason as in ChannelSizes. The
    // configuration is sized as a scanned device, while the data size below comes from the plain
    // PLC device.
    configurationSize = BaseTagPLCDeviceScanned::GetPLCDeviceScannedConfigSize(version) -
                        GetSizeOfTagBaseConfigStr(version) + ownBytes;
    dataSize = BaseTagPLCDevice::GetPLCDeviceDataSize();
}

// Callback of the block's MemoryAddress property. It ignores its arguments, so an address is
// treated as an S7 address even while no PLC is chosen.
DataAddressRegs::AddressSchemeType S7Scheme(unsigned int, CZVObject const*, CZVObject const*)
{
    return DataAddressRegs::AddressSchemeSiemensS7;
}

// Registered by both PLC types. The answer is the same for every configuration, so the parameter
// stays unnamed.
bool PLCAddressMetadata(TagConfiguration const&, uint8_t& addressKind, uint8_t& addressFlags)
{
    addressKind = PLCDataSourceKind;
    addressFlags = DataAddressRegs::AddressSchemeSiemensS7;
    return true;
}

// Differs from the PLC callback only in the kind: a block uses the same S7 address scheme but is
// another sort of data source.
bool BlockAddressMetadata(TagConfiguration const&, uint8_t& addressKind, uint8_t& addressFlags)
{
    addressKind = BlockDataSourceKind;
    addressFlags = DataAddressRegs::AddressSchemeSiemensS7;
    return true;
}

unsigned int BlockByteCount(CZVObject const& object)
{
    // Starts at 0 so that the result is defined even if the property lookup leaves count
    // untouched.
    unsigned int count = 0;
    object.GetPropertyValue(UINT_MAX, "ByteCount", count);
    return count;
}

// --- channels ---------------------------------------------------------------------------

struct ChannelBaseTypes {
    // A base for the other channel types only: it has no MetadataTagTypeCreatable, which is what
    // gives a type its icon, sizes and creation function.
    MetadataTagType m_Channel{g_SiemensS7Module, "SiemensS7Channel", TypeVersion, MetadataTagChannelActive(),
                              nullptr, 0, "", 0};
    // Takes m_Channel as its base, so it has to stay declared after it; members are constructed in
    // declaration order.
    MetadataTagType m_Serial{g_SiemensS7Module,
                             "SiemensS7ChannelSerial",
                             TypeVersion,
                             m_Channel,
                             &SiemensS7Driver(),
                             S7_MSG_CHANNEL_SERIAL,
                             "/drivers/siemens-s7/siemens-s7-tag-channel-serial.html",
                             0};
};

// Both bases share one static, so asking for either builds the two together and in the right
// order.
ChannelBaseTypes& ChannelBases()
{
    static ChannelBaseTypes types;
    return types;
}

// Finds its type through the accessor, so it must not run while that type is still being
// constructed: the call would re-enter the initialisation of the accessor's static, which is
// undefined behaviour. The other print callbacks depend on the same rule.
void PrintMPIChannelSource(TagConfiguration const* configuration, CTextOutput& out)
{
    PrintTextField(configuration, MetadataSiemensS7ChannelSerialMPI(), "Port", out);
}

void PrintPPIChannelSource(TagConfiguration const* configuration, CTextOutput& out)
{
    PrintTextField(configuration, MetadataSiemensS7ChannelSerialPPI(), "Port", out);
}

void PrintTCPChannelSource(TagConfiguration const* configuration, CTextOutput& out)
{
    PrintTextField(configuration, MetadataSiemensS7ChannelTCP(), "Host", out);
}

// The kit's size callback has no parameter for the own bytes, so each concrete type has a small
// function that supplies its constant. A property added to or removed from a type has to be
// matched in that constant.
void MPISizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    ChannelSizes(version, SiemensS7ConfigurationSize::ChannelMPI, configurationSize, dataSize);
}

void PPISizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    ChannelSizes(version, SiemensS7ConfigurationSize::ChannelPPI, configurationSize, dataSize);
}

void TCPChannelSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    ChannelSizes(version, SiemensS7ConfigurationSize::ChannelTCP, configurationSize, dataSize);
}

// The order of the members matters: m_Type comes first because the properties and the creation and
// data-source entries take it, and the adapter group precedes the properties that take its
// address.
struct ChannelMPIType {
    MetadataTagType m_Type{g_SiemensS7Module,
                           "SiemensS7ChannelSerialMPI",
                           TypeVersion,
                           MetadataSiemensS7ChannelSerial(),
                           &SiemensS7Driver(),
                           S7_MSG_CHANNEL_MPI,
                           "/drivers/siemens-s7/siemens-s7-tag-channel-serial-mpi.html",
                           1};
    CZVObjPropertyGroup m_GroupAdapter{g_SiemensS7Module, S7_MSG_GROUP_ADAPTER, 11, 0};
    CZVObjPropertyType m_Port{m_Type,   "Port",   TypeVersion, &g_PropGroupProperties, S7_MSG_PORT, PortFlags,
                              CValue("", ET_WSTRING)};
    // The default is 38400 baud with odd parity, where the PPI channel starts with 9600 baud and
    // even parity.
    CZVObjPropertyType m_Mode{m_Type,    "Mode",    TypeVersion, &g_PropGroupProperties, S7_MSG_MODE, ModeFlags,
                              CValue("Baud=38400 Parity=O Data=8 Stop=1", ET_WSTRING)};
    // The 3 is the number of label ids that follow and must change together with the list.
    CZVObjPropertyTypeEnum m_AdapterType{m_Type,
                                         "AdapterType",
                                         TypeVersion,
                                         &g_PropGroupProperties,
                                         S7_MSG_ADAPTER_TYPE,
                                         0x401,
                                         CValue(1LL, ET_USINT),
                                         3,
                                         static_cast<unsigned>(S7_MSG_ADAPTER_HMI),
                                         static_cast<unsigned>(S7_MSG_ADAPTER_PC),
                                         static_cast<unsigned>(S7_MSG_ADAPTER_TS)};
    // The defaults fit together: this host is at 1, a new serial PLC at 2, and the highest address
    // is 15, so a new channel and PLC do not share an address.
    CZVObjPropertyType m_HostAddress{m_Type, "HostAddress", TypeVersion, &m_GroupAdapter, S7_MSG_HOST_ADDRESS, 0x401,
                                     CValue(1LL, ET_USINT)};
    // The 4 counts the speed labels after it, as the 3 does for the adapter type.
    CZVObjPropertyTypeEnum m_BusSpeed{m_Type,
                                      "BusSpeed",
                                      TypeVersion,
                                      &m_GroupAdapter,
                                      S7_MSG_BUS_SPEED,
                                      0x401,
                                      CValue(1LL, ET_USINT),
                                      4,
                                      static_cast<unsigned>(S7_MSG_BUS_19K2),
                                      static_cast<unsigned>(S7_MSG_BUS_187K5),
                                      static_cast<unsigned>(S7_MSG_BUS_500K),
                                      static_cast<unsigned>(S7_MSG_BUS_1M5)};
    CZVObjPropertyType m_HighestAddress{m_Type, "HighestAddress", TypeVersion, &m_GroupAdapter,
                                        S7_MSG_HIGHEST_ADDRESS, 0x401, CValue(15LL, ET_USINT)};
    CZVObjPropertyType m_SingleMaster{m_Type, "SingleMaster", TypeVersion, &m_GroupAdapter, S7_MSG_SINGLE_MASTER,
                                      0x401, CValue(false)};
    // This entry makes the type one that can be instantiated; it joins the icon, the size callback
    // and the factory of the C++ class.
    MetadataTagTypeCreatable m_Creatable{m_Type, ChannelIcon, MPISizes, SiemensS7TagChannelSerialMPI::Create};
    MetadataTagTypeDataSource m_DataSource{m_Type, PrintMPIChannelSource};
};

// Has the same shape as the MPI type but no adapter type, bus speed, highest address or
// single-master setting. Port and Mode are declared again here because the common serial base has
// no properties of its own.
struct ChannelPPIType {
    MetadataTagType m_Type{g_SiemensS7Module,
                           "SiemensS7ChannelSerialPPI",
                           TypeVersion,
                           MetadataSiemensS7ChannelSerial(),
                           &SiemensS7Driver(),
                           S7_MSG_CHANNEL_PPI,
                           "/drivers/siemens-s7/siemens-s7-tag-channel-serial-ppi.html",
                           1};
    CZVObjPropertyGroup m_GroupPPI{g_SiemensS7Module, S7_MSG_GROUP_PPI, 11, 0};
    CZVObjPropertyType m_Port{m_Type,   "Port",   TypeVersion, &g_PropGroupProperties, S7_MSG_PORT, PortFlags,
                              CValue("", ET_WSTRING)};
    CZVObjPropertyType m_Mode{m_Type,    "Mode",    TypeVersion, &g_PropGroupProperties, S7_MSG_MODE, ModeFlags,
                              CValue("Baud=9600 Parity=E Data=8 Stop=1", ET_WSTRING)};
    CZVObjPropertyType m_HostAddress{m_Type, "HostAddress", TypeVersion, &m_GroupPPI, S7_MSG_HOST_ADDRESS, 0x1,
                                     CValue(1LL, ET_USINT)};
    MetadataTagTypeCreatable m_Creatable{m_Type, ChannelIcon, PPISizes, SiemensS7TagChannelSerialPPI::Create};
    MetadataTagTypeDataSource m_DataSource{m_Type, PrintPPIChannelSource};
};

// Derives from the general S7 channel and not from the serial one, which keeps it apart from the
// channels a serial PLC refers to.
struct ChannelTCPType {
    MetadataTagType m_Type{g_SiemensS7Module,
                           "SiemensS7ChannelTCP",
                           TypeVersion,
                           MetadataSiemensS7Channel(),
                           &SiemensS7Driver(),
                           S7_MSG_CHANNEL_TCP,
                           "/drivers/siemens-s7/siemens-s7-tag-channel-ethernet.html",
                           1};
    // Passes only the element type where the other text properties pass a value, so no default
    // host is given here.
    CZVObjPropertyType m_Host{m_Type, "Host", TypeVersion, &g_PropGroupProperties, S7_MSG_HOST, 0x411, ET_WSTRING};
    // The port is kept as text like the host. 102 is the standard TCP port of ISO transport over
    // TCP, which S7 uses.
    CZVObjPropertyType m_Port{m_Type,   "Port",   TypeVersion, &g_PropGroupProperties, S7_MSG_TCP_PORT, 0x411,
                              CValue("102", ET_WSTRING)};
    MetadataTagTypeCreatable m_Creatable{m_Type, ChannelIcon, TCPChannelSizes, SiemensS7TagChannelTCP::Create};
    MetadataTagTypeDataSource m_DataSource{m_Type, PrintTCPChannelSource};
};

// --- memory block ---------------------------------------------------------------------------

// "<MemoryAddress>, PLC '<name>'" ("No PLC" without one).
void PrintBlockSource(TagConfiguration const* configuration, CTextOutput& out)
{
    // Returning here also suppresses the separator and "No PLC", which would otherwise be printed
    // for a block without any configuration.
    if (configuration == nullptr)
        return;
    PrintTextField(configuration, MetadataSiemensS7MemoryBlock(), "MemoryAddress", out);
    out.WriteString(", ");
    // Fetched as text instead of printed directly because an empty name selects the other wording.
    // A PLC field that cannot be found in the layout also ends up as "No PLC".
    std::string const plc = TextField(configuration, MetadataSiemensS7MemoryBlock(), "PLC");
    if (plc.empty())
        out.WriteString("No PLC");
    else
        out.Print("PLC '%s'", plc.c_str());
}

// Unlike the channel and PLC sizes this is a constant for every version, with no kit size added.
// The data size is 0 because a block's data depends on its ByteCount and is described by
// m_RuntimeData instead.
void BlockSizes(unsigned int, unsigned int& configurationSize, unsigned int& dataSize)
{
    configurationSize = SiemensS7ConfigurationSize::MemoryBlock;
    dataSize = 0;
}

struct MemoryBlockType {
    // A constructor body runs after all members are constructed, so the address callback is
    // registered on a finished m_Type that already has its properties.
    MemoryBlockType() { IODataSource::RegisterAddressMetadata(m_Type, BlockAddressMetadata); }

    MetadataTagType m_Type{g_SiemensS7Module,
                           "SiemensS7MemoryBlock",
                           TypeVersion,
                           MetadataTagRegisterBlockByte(),
                           &SiemensS7Driver(),
                           S7_MSG_MEMORY_BLOCK,
                           "/drivers/siemens-s7/siemens-s7-tag-memory-block.html",
                           133};
    MetadataTagTypeCreatable m_Creatable{m_Type, BlockIcon, BlockSizes, SiemensS7TagMemoryBlock::Create};
    // Gives blocks of different length different data types, with BlockByteCount supplying the
    // length. In the name, %04u pads to at least four digits: 16 gives
    // "TagRegisterBlock0016BytesData", and a five-digit count simply makes the name longer.
    CMetadataTagRuntimeDataType m_RuntimeData{m_Type,         MetadataTagRegisterBlockByteData(),
                                              "TagRegisterBlock%04uBytesData", "pRegisterBlockData",
                                              ET_BYTE,        BlockByteCount};
    CZVObjPropertyGroup m_GroupScanInterval{g_SiemensS7Module, S7_MSG_GROUP_SCAN_INTERVAL, 10, 0};
    CZVObjPropertyGroup m_GroupScanParameters{g_SiemensS7Module, S7_MSG_GROUP_SCAN_PARAMETERS, 11, 0};
    CZVObjPropertyType m_ScanInterval{m_Type, "ScanInterval", TypeVersion, &m_GroupScanInterval,
                                      S7_MSG_SCAN_INTERVAL, 0x1, CValue(1000LL, ET_TIME)};
    CZVObjPropertyType m_ScanOffset{m_Type, "ScanOffset", TypeVersion, &m_GroupScanInterval, S7_MSG_SCAN_OFFSET, 0x1,
                                    CValue(0LL, ET_TIME)};
    // Refers to the common PLC type, from which both the serial and the Ethernet PLC derive, so a
    // block can belong to either. Naming it here also builds that type if it does not exist yet.
    CZVObjPropertyTypeRef m_PLC{m_Type, "PLC", TypeVersion, &m_GroupScanParameters, S7_MSG_BLOCK_PLC, 0x201,
                                &MetadataSiemensS7PLC()};
    // Takes the address of m_PLC, so the PLC property has to stay declared above it.
    CZVObjPropertyTypeDataAddress m_MemoryAddress{m_Type, "MemoryAddress", MemoryAddressVersion,
                                                  &m_GroupScanParameters, S7_MSG_MEMORY_ADDRESS, S7Scheme, &m_PLC};
    // A new block covers 16 bytes. This is the value BlockByteCount reads back to size the block's
    // data.
    CZVObjPropertyType m_ByteCount{m_Type,      "ByteCount", TypeVersion, &m_GroupScanParameters, S7_MSG_BYTE_COUNT,
                                   0x1,         CValue(16LL, ET_UINT), CValue(1LL, ET_UINT)};
    MetadataTagTypeDataSource m_DataSource{m_Type, PrintBlockSource};
};

// --- PLCs ---------------------------------------------------------------------------

// Both commands are registered on the base PLC type so that both PLC types
// offer them.
struct PLCBaseType {
    // The base matches the C++ side, where SiemensS7TagPLC derives from
    // BaseTagPLCDeviceWithSetClock. Having no creation entry, this type serves only as the parent
    // of the two concrete PLC types.
    MetadataTagType m_Type{g_SiemensS7Module,
                           "SiemensS7PLC",
                           TypeVersion,
                           MetadataTagPLCDeviceWithSetClock(),
                           &SiemensS7Driver(),
                           S7_MSG_PLC,
                           "/drivers/siemens-s7/siemens-s7-tag-plc.html",
                           0};
};

// Kept separate from PLCBaseType because the members call MetadataSiemensS7PLC(). As members of
// PLCBaseType they would call it while its own static is still being initialised.
struct PLCCommands {
    static constexpr unsigned int DirectWriteRight = 5;
    static constexpr unsigned int DirectWriteFlags = 12;

    CMetadataTagCommand m_DirectWriteBit{MetadataSiemensS7PLC(),
                                         "DirectWriteBit",
                                         DirectWriteRight,
                                         nullptr,
                                         nullptr,
                                         S7_MSG_DIRECT_WRITE,
                                         DirectWriteFlags,
                                         CMetadataTagCommand::Argument("Address", ET_WSTRING),
                                         CMetadataTagCommand::Argument("Data", ET_BOOL)};
    // Shares the right, flags and message with the bit command; only Data differs, a composite of
    // bytes in place of a single BOOL.
    CMetadataTagCommand m_DirectWriteByte{MetadataSiemensS7PLC(),
                                          "DirectWriteByte",
                                          DirectWriteRight,
                                          nullptr,
                                          nullptr,
                                          S7_MSG_DIRECT_WRITE,
                                          DirectWriteFlags,
                                          CMetadataTagCommand::Argument("Address", ET_WSTRING),
                                          CMetadataTagCommand::Argument("Data", ET_COMPOSITE, ET_BYTE)};
};

// "MPI Address <n>, " on an MPI channel, "PPI Address <n>, " on another
// channel, "Address <n>, " while the channel names no tag; then the channel.
void PrintSerialPLCSource(TagFunctionConfiguration const& tag, CTextOutput& out)
{
    // Has to come before the fields object, which is built from the dereferenced configuration.
    if (tag.m_pConfiguration == nullptr)
        return;
    TagConfigurationFields const fields(*tag.m_pConfiguration, MetadataSiemensS7PLCSerial());
    char const* kind = "";
    // The narrower test must come first. An MPI channel is also an S7 channel, so with the tests
    // swapped it would be labelled PPI. When neither matches, kind stays empty and a PLC at
    // address 2 prints as "Address 2, ".
    if (BaseTagPLCDevice::IsChannelOfType(tag, fields.GetLayout(), MetadataSiemensS7ChannelSerialMPI()))
        kind = "MPI ";
    else if (BaseTagPLCDevice::IsChannelOfType(tag, fields.GetLayout(), MetadataSiemensS7Channel()))
        kind = "PPI ";
    // The address is a single byte; the cast gives Print the unsigned int that %u expects.
    out.Print("%sAddress %u, ", kind, static_cast<unsigned int>(fields.Uint8("Address")));
    BaseTagPLCDevice::GetChannelDataSourceText(fields.GetLayout(), *tag.m_pConfiguration, out);
}

// "TSAP <DestinationTSAP>, Channel '<name>'".
void PrintTCPPLCSource(TagConfiguration const* configuration, CTextOutput& out)
{
    // Without a configuration nothing is printed, not even the "TSAP " label. With the default
    // destination the text starts "TSAP 02.02, " and the channel follows.
    if (configuration == nullptr)
        return;
    out.WriteString("TSAP ");
    PrintTextField(configuration, MetadataSiemensS7PLCTCP(), "DestinationTSAP", out);
    out.WriteString(", ");
    // The channel text needs the layout of this configuration's version, taken from the same cache
    // that TextField uses.
    BaseTagPLCDevice::GetChannelDataSourceText(
        Layouts().GetMemoryLayoutForMetadataTagType(configuration->GetVersion(), MetadataSiemensS7PLCTCP()),
        *configuration, out);
}

void SerialPLCSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    PLCSizes(version, SiemensS7ConfigurationSize::PLCSerial, configurationSize, dataSize);
}

void TCPPLCSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    PLCSizes(version, SiemensS7ConfigurationSize::PLCTCP, configurationSize, dataSize);
}

struct PLCSerialType {
    // Registers the callback for this concrete type; the Ethernet PLC does the same for itself,
    // since the common base registers none.
    PLCSerialType() { IODataSource::RegisterAddressMetadata(m_Type, PLCAddressMetadata); }

    MetadataTagType m_Type{g_SiemensS7Module,
                           "SiemensS7PLCSerial",
                           TypeVersion,
                           MetadataSiemensS7PLC(),
                           &SiemensS7Driver(),
                           S7_MSG_PLC_SERIAL,
                           "/drivers/siemens-s7/siemens-s7-tag-plc-serial.html",
                           131};
    MetadataTagTypeCreatable m_Creatable{m_Type, PLCIcon, SerialPLCSizes, SiemensS7TagPLCSerial::Create};
    // Refers to the serial channel base, so both MPI and PPI channels qualify. Which of the two it
    // is decides the PLC's transport.
    CZVObjPropertyTypeRef m_Channel{m_Type, "Channel", TypeVersion, &g_PropGroupProperties, S7_MSG_CHANNEL, 0x201,
                                    &MetadataSiemensS7ChannelSerial()};
    CZVObjPropertyType m_Address{m_Type, "Address", TypeVersion, &g_PropGroupProperties, S7_MSG_ADDRESS, 0x401,
                                 CValue(2LL, ET_USINT)};
    MetadataTagTypeDataSource m_DataSource{m_Type, PrintSerialPLCSource};
};

struct PLCTCPType {
    PLCTCPType() { IODataSource::RegisterAddressMetadata(m_Type, PLCAddressMetadata); }

    MetadataTagType m_Type{g_SiemensS7Module,
                           "SiemensS7PLCTCP",
                           TypeVersion,
                           MetadataSiemensS7PLC(),
                           &SiemensS7Driver(),
                           S7_MSG_PLC_TCP,
                           "/drivers/siemens-s7/siemens-s7-tag-plc-ethernet.html",
                           131};
    MetadataTagTypeCreatable m_Creatable{m_Type, PLCIcon, TCPPLCSizes, SiemensS7TagPLCTCP::Create};
    // Names the concrete Ethernet channel, since only there can the PLC open its ISO connection.
    CZVObjPropertyTypeRef m_Channel{m_Type, "Channel", TypeVersion, &g_PropGroupProperties, S7_MSG_CHANNEL, 0x201,
                                    &MetadataSiemensS7ChannelTCP()};
    CZVObjPropertyGroup m_GroupISOTCP{g_SiemensS7Module, S7_MSG_GROUP_ISO_TCP, 11, 0};
    // Declared before the two TSAP properties because they take its address.
    CZVObjPropertyType m_SourceTSAP{m_Type,    "SourceTSAP", TypeVersion, &m_GroupISOTCP, S7_MSG_SOURCE_TSAP,
                                    TSAPFlags, CValue("01.00", ET_WSTRING)};
    // Both TSAPs are stored as text and parsed when the PLC takes its configuration. A text that
    // does not parse is a configuration error there, so the defaults have to be valid TSAP texts.
    CZVObjPropertyType m_DestinationTSAP{m_Type,    "DestinationTSAP", TypeVersion, &m_GroupISOTCP,
                                         S7_MSG_DESTINATION_TSAP, TSAPFlags, CValue("02.02", ET_WSTRING)};
    MetadataTagTypeDataSource m_DataSource{m_Type, PrintTCPPLCSource};
};

PLCCommands& Commands()
{
    // Building the commands first builds the common PLC type, because their initialisers ask for
    // it.
    static PLCCommands commands;
    return commands;
}

// The registration of a type, built on first use and kept for the process.
template <typename Registration>
MetadataTagType& RegisteredType()
{
    // Each Registration gets its own static, and the language makes its first construction
    // thread-safe. A base finishes construction before the type that names it and is therefore
    // destroyed after it. The references between types must stay free of cycles: PLCs name
    // channels and blocks name PLCs, never the reverse.
    static Registration registration;
    return registration.m_Type;
}

// Registers the types when the library loads.
[[maybe_unused]] MetadataTagType const& g_MPIAtLoad = MetadataSiemensS7ChannelSerialMPI();
// The order of these lines does not matter for the types, as each accessor builds what it depends
// on.
[[maybe_unused]] MetadataTagType const& g_PPIAtLoad = MetadataSiemensS7ChannelSerialPPI();
[[maybe_unused]] MetadataTagType const& g_TCPAtLoad = MetadataSiemensS7ChannelTCP();
[[maybe_unused]] MetadataTagType const& g_BlockAtLoad = MetadataSiemensS7MemoryBlock();
// Nothing else here calls Commands(), so without this reference neither direct-write command would
// be registered.
[[maybe_unused]] PLCCommands const& g_CommandsAtLoad = Commands();
[[maybe_unused]] MetadataTagType const& g_SerialPLCAtLoad = MetadataSiemensS7PLCSerial();
[[maybe_unused]] MetadataTagType const& g_TCPPLCAtLoad = MetadataSiemensS7PLCTCP();

} // namespace

// This and the following accessors return a reference to the one registered object, so callers can
// keep its address, as the reference properties above do.
MetadataTagType& MetadataSiemensS7Channel()
{
    return ChannelBases().m_Channel;
}

MetadataTagType& MetadataSiemensS7ChannelSerial()
{
    return ChannelBases().m_Serial;
}

MetadataTagType& MetadataSiemensS7ChannelSerialMPI()
{
    return RegisteredType<ChannelMPIType>();
}

MetadataTagType& MetadataSiemensS7ChannelSerialPPI()
{
    return RegisteredType<ChannelPPIType>();
}

MetadataTagType& MetadataSiemensS7ChannelTCP()
{
    return RegisteredType<ChannelTCPType>();
}

// Builds the type alone; the direct-write commands are added to it separately by Commands().
MetadataTagType& MetadataSiemensS7PLC()
{
    return RegisteredType<PLCBaseType>();
}

// The first call also builds the common PLC type and the serial channel base, which the
// registration's initialisers name.
MetadataTagType& MetadataSiemensS7PLCSerial()
{
    return RegisteredType<PLCSerialType>();
}

MetadataTagType& MetadataSiemensS7PLCTCP()
{
    return RegisteredType<PLCTCPType>();
}

// The first call needs only the common PLC type besides the kit's own; the concrete PLC types may
// be registered later.
MetadataTagType& MetadataSiemensS7MemoryBlock()
{
    return RegisteredType<MemoryBlockType>();
}
