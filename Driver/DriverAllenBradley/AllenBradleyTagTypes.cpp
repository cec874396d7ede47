// Registers the plug-in's tag types when the library loads: the channels
// (the abstract base, serial, TCP), the PLC device, the register block with
// its two property groups, then the legacy data tags. The types are built on
// first use, so this one initialiser decides the order.
#include "AllenBradleyTagTypes.h"

#include "AllenBradleyModule.h"
#include "AllenBradleyTagChannel.h"
#include "AllenBradleyTagChannelSerial.h"
#include "AllenBradleyTagPLC.h"
#include "AllenBradleyTagRegisterBlock.h"
#include "TagConfigurationFields.h"
#include "BaseTagPLCDevice.h"
#include "DataAddressRegs.h"
#include "DriverAllenBradley.h"
#include "IODataSource.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "TagUpgradeContext.h"
#include "TextOutput.h"
#include "TextOutputString.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeDataAddress.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVObject.h"

#include <cstring>
#include <memory>
#include <string>

// Each Metadata function keeps its type in a function-local static struct whose members attach
// properties, commands and callbacks to m_Type as they are constructed. The callbacks work on a
// stored configuration: they report its size, print its data-source text and say how an I/O tag
// addresses its items, reading fields by name through TagConfigurationFields. Version 341 divides
// the device's stored layouts, so code that touches PLCType or RoutePath has to allow for blocks
// without them. The upgrade callbacks meet in UpgradeLegacyTag, which turns a legacy tag into a
// generic I/O tag with the register block as its data source.
CZVObjPropertyGroup g_PropGroupScanInterval(g_AllenBradleyModule, AB_MSG_GROUP_SCAN_INTERVAL, 10, 0);
CZVObjPropertyGroup g_PropGroupScanParameters(g_AllenBradleyModule, AB_MSG_GROUP_SCAN_PARAMETERS, 11, 0);

namespace {

using namespace AllenBradleyTagTypes;

char const* const DeviceHelp = "/drivers/allen-bradley/allen-bradley-tag-plc.html";
char const* const BlockHelp = "/drivers/allen-bradley/allen-bradley-tag-register-block.html";

// The access right and the menu value of the direct-write commands.
constexpr unsigned int DirectWriteRight = 5;
constexpr unsigned int DirectWriteMenu = 12;
// Address kinds an I/O tag names a data source's items by.
constexpr uint8_t AddressKindRegisters = 4;
constexpr uint8_t AddressKindLogixTag = 10;
// The route path's text is validated as a CIP route path by the editor.
constexpr unsigned int RoutePathValidation = 11u << 24;

// Used for the scan defaults: 1000 gives one second and 0 gives no offset.
CValue TimeValueMS(long long ms)
{
    CValue value(ET_TIME);
    value.SetInteger(ms, ET_TIME);
    return value;
}

// The kit's figure includes the base configuration, so that is subtracted before the driver's own
// part is added. Version 340 adds 9 bytes and version 341 adds 18.
void GetDeviceSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The kit's device size counts the base configuration, which the
    // callback leaves out.
    configurationSize = BaseTagPLCDeviceScanned::GetPLCDeviceScannedConfigSize(version) -
                        GetSizeOfTagBaseConfigStr(version) +
                        (version >= PLCTypeVersion ? DevicePartSize : DevicePartSizeBefore341);
    dataSize = BaseTagPLCDevice::GetPLCDeviceDataSize();
}

// The version is ignored: a block reports 34 configuration bytes and no data bytes whatever
// version is asked for. A property that changed the layout would need a choice by version here, as
// GetDeviceSizes has.
void GetBlockSizes(unsigned int, unsigned int& configurationSize, unsigned int& dataSize)
{
    configurationSize = RegisterBlockSize;
    dataSize = 0;
}

// The node is named on a serial channel (and while the channel is not known),
// not on an Ethernet channel, which reaches its PLC by host and route.
void PrintDeviceDataSource(TagFunctionConfiguration const& tag, CTextOutput& out)
{
    if (tag.m_pConfiguration == nullptr)
        return;
    TagConfiguration const& configuration = *tag.m_pConfiguration;
    TagConfigurationFields const fields(configuration, MetadataAllenBradleyDevice());
    // RoutePath exists only from version 341. For an older configuration the field is not asked
    // for and the route stays empty.
    std::string const route =
        configuration.GetVersion() >= PLCTypeVersion ? fields.Text("RoutePath") : std::string();
    // Asking for "not TCP" instead of "serial" is what puts an unresolved channel on the side that
    // shows the node.
    bool const serialOrUnknown =
        !BaseTagPLCDevice::IsChannelOfType(tag, fields.GetLayout(), MetadataAllenBradleyChannelTCP());
    out.WriteString(
        CAllenBradleyTagPLC::FormatDataSourcePrefix(route, fields.Uint8("DestinationNode"), serialOrUnknown));
    BaseTagPLCDevice::GetChannelDataSourceText(fields.GetLayout(), configuration, out);
}

void PrintBlockDataSource(TagConfiguration const* configuration, CTextOutput& out)
{
    if (configuration == nullptr)
        return;
    TagConfigurationFields const fields(*configuration, MetadataAllenBradleyRegisterBlock());
    // An address N7:0 with 16 words prints as "N7:0, 16".
    out.WriteString(fields.Text("DataAddress"));
    out.Print(", %u", static_cast<unsigned int>(fields.Uint16("WordCount")));
}

// Data-file addresses for the PLC/SLC/MicroLogix family, Logix tag names for
// the other (whose second code stays as it was).
bool GetDeviceAddressMetadata(TagConfiguration const& configuration, uint8_t& addressKind, uint8_t& addressFlags)
{
    // Family 0 also covers devices stored before PLCType existed, so they keep data-file
    // addressing without an upgrade step.
    if (ReadPLCFamily(configuration) == 0) {
        addressKind = AddressKindRegisters;
        addressFlags = DataAddressRegs::AddressSchemeAllenBradley;
    } else {
        addressKind = AddressKindLogixTag;
    }
    return true;
}

// The configuration is not consulted: a block is addressed by registers whatever family its PLC
// has, with the same two codes a family 0 device reports.
bool GetBlockAddressMetadata(TagConfiguration const&, uint8_t& addressKind, uint8_t& addressFlags)
{
    addressKind = AddressKindRegisters;
    addressFlags = DataAddressRegs::AddressSchemeAllenBradley;
    return true;
}

// The callback behind the DataAddress property. Its arguments are ignored because a block knows
// one scheme, which has to agree with the one GetBlockAddressMetadata reports.
DataAddressRegs::AddressSchemeType BlockScheme(unsigned int, CZVObject const*, CZVObject const*)
{
    return DataAddressRegs::AddressSchemeAllenBradley;
}

// Reads WordCount from the object's current version for the run-time data type. The count starts
// at 0, which is also the result if the read stores nothing.
unsigned int BlockWordCount(CZVObject const& object)
{
    unsigned int count = 0;
    object.GetPropertyValue(CZVObject::CurrentVersion, "WordCount", count);
    return count;
}

// Registers a type's I/O data-source addressing at its place in the type's
// registration order (after the creatable descriptor).
struct AddressMetadataRegistration {
    // The constructor does the work because members initialise in declaration order, and a plain
    // call could not stand between two of them. The object itself keeps no state.
    AddressMetadataRegistration(MetadataTagType const& type, IODataSource::AddressMetadataFunction function)
    {
        IODataSource::RegisterAddressMetadata(type, function);
    }
};

// Channel and DestinationNode carry version 202, PLCType and RoutePath version 341. This is the
// split GetDeviceSizes makes between 9 and 18 bytes, so a change to the stored properties here
// needs a matching change there.
struct DeviceType {
    MetadataTagType m_Type{g_AllenBradleyModule,  "AllenBradleyDevice", 202, MetadataTagPLCDeviceWithSetClock(),
                           &AllenBradleyDriver(), AB_MSG_PLC,          DeviceHelp, 131};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(14), GetDeviceSizes, CAllenBradleyTagPLC::Create};
    AddressMetadataRegistration m_IODataSource{m_Type, GetDeviceAddressMetadata};
    // The reference names the base channel type, so one property can hold a serial or a TCP
    // channel. PrintDeviceDataSource tells them apart afterwards.
    CZVObjPropertyTypeRef m_Channel{m_Type, "Channel", 202, &g_PropGroupProperties, AB_MSG_CHANNEL, 0x201,
                                    "AllenBradleyChannel"};
    CZVObjPropertyType m_DestinationNode{m_Type, "DestinationNode", 202, &g_PropGroupProperties,
                                         AB_MSG_DESTINATION_NODE, 0x401, CValue(static_cast<unsigned char>(1))};
    // The 2 counts the texts that follow, and a text's position is the stored value: PLC is 0 and
    // Logix is 1. ReadPLCFamily returns that number and RoutePath's condition tests it, so the
    // texts cannot be swapped without changing the meaning of stored devices.
    CZVObjPropertyTypeEnum m_PLCType{m_Type,   "PLCType", PLCTypeVersion, &g_PropGroupProperties, AB_MSG_PLC_TYPE,
                                     0x401,    ET_USINT,  2,
                                     static_cast<unsigned>(AB_MSG_FAMILY_PLC),
                                     static_cast<unsigned>(AB_MSG_FAMILY_LOGIX)};
    // The flags combine to 0x0B000011: the validation code sits in the top byte, clear of the low
    // bits. The condition "PLCType = 1" ties the route to the Logix family and refers to the
    // property above by name.
    CZVObjPropertyType m_RoutePath{m_Type,
                                   "RoutePath",
                                   PLCTypeVersion,
                                   &g_PropGroupProperties,
                                   AB_MSG_ROUTE_PATH,
                                   0x11 | RoutePathValidation,
                                   "PLCType = 1",
                                   CValue("", ET_WSTRING)};
    // This command and the next share their text, right and menu value. They differ in Data, which
    // is a single BOOL here and a composite of WORDs there.
    CMetadataTagCommand m_DirectWriteBit{m_Type,
                                         "DirectWriteBit",
                                         DirectWriteRight,
                                         nullptr,
                                         nullptr,
                                         AB_MSG_DIRECT_WRITE,
                                         DirectWriteMenu,
                                         CMetadataTagCommand::Argument("Address", ET_WSTRING),
                                         CMetadataTagCommand::Argument("Data", ET_BOOL)};
    CMetadataTagCommand m_DirectWriteWord{m_Type,
                                          "DirectWriteWord",
                                          DirectWriteRight,
                                          nullptr,
                                          nullptr,
                                          AB_MSG_DIRECT_WRITE,
                                          DirectWriteMenu,
                                          CMetadataTagCommand::Argument("Address", ET_WSTRING),
                                          CMetadataTagCommand::Argument("Data", ET_COMPOSITE, ET_WORD)};
    MetadataTagTypeDataSource m_DataSource{m_Type, PrintDeviceDataSource};
};

struct BlockType {
    MetadataTagType m_Type{g_AllenBradleyModule,  "AllenBradleyRegisterBlock", 100, MetadataTagRegisterBlockWord(),
                           &AllenBradleyDriver(), AB_MSG_REGISTER_BLOCK,      BlockHelp, 131};
    MetadataTagTypeCreatable m_Creatable{m_Type, static_cast<TagIcon>(15), GetBlockSizes,
                                         CAllenBradleyTagRegisterBlock::Create};
    AddressMetadataRegistration m_IODataSource{m_Type, GetBlockAddressMetadata};
    // The count from BlockWordCount is padded to four digits in the type name, so 16 words give
    // TagRegisterBlock0016WordsData.
    CMetadataTagRuntimeDataType m_RuntimeData{m_Type,         MetadataTagRegisterBlockWordData(),
                                              "TagRegisterBlock%04uWordsData", "pRegisterBlockData",
                                              ET_WORD,        BlockWordCount};
    CZVObjPropertyType m_ScanInterval{m_Type, "ScanInterval", 100, &g_PropGroupScanInterval, AB_MSG_SCAN_INTERVAL,
                                      0x1, TimeValueMS(1000)};
    CZVObjPropertyType m_ScanOffset{m_Type, "ScanOffset", 100, &g_PropGroupScanInterval, AB_MSG_SCAN_OFFSET, 0x1,
                                    TimeValueMS(0)};
    // The string has to match the name DeviceType registers its type under.
    CZVObjPropertyTypeRef m_PLC{m_Type, "PLC", 202, &g_PropGroupScanParameters, AB_MSG_BLOCK_PLC, 0x201,
                                "AllenBradleyDevice"};
    CZVObjPropertyTypeDataAddress m_DataAddress{m_Type,          "DataAddress", 202, &g_PropGroupScanParameters,
                                                AB_MSG_DATA_ADDRESS, BlockScheme, nullptr};
    // The values are unsigned short to match the Uint16 read in PrintBlockDataSource. That
    // function and BlockWordCount both find the property by this name.
    CZVObjPropertyType m_WordCount{m_Type,
                                   "WordCount",
                                   100,
                                   &g_PropGroupScanParameters,
                                   AB_MSG_WORD_COUNT,
                                   0x1,
                                   CValue(static_cast<unsigned short>(16)),
                                   CValue(static_cast<unsigned short>(1))};
    MetadataTagTypeDataSource m_DataSource{m_Type, PrintBlockDataSource};
};

// A version-change callback receives only the context, so each legacy type has a small function
// that adds its name. The spelling matters, because UpgradeLegacyTag picks the offset property and
// the new type by comparing it.
void UpgradeAnalog(CTagUpgradeContext& context)
{
    UpgradeLegacyTag(context, "AllenBradleyTagAnalog");
}

void UpgradeDigital(CTagUpgradeContext& context)
{
    UpgradeLegacyTag(context, "AllenBradleyTagDigital");
}

void UpgradeString(CTagUpgradeContext& context)
{
    UpgradeLegacyTag(context, "AllenBradleyTagString");
}

void UpgradeWord(CTagUpgradeContext& context)
{
    UpgradeLegacyTag(context, "AllenBradleyTagWord");
}

// A legacy data tag: whether it may write, its register block and its
// offset in the block.
struct LegacyType {
    // offsetName has to agree with UpgradeLegacyTag, which reads BitOffset for the digital type
    // and WordOffset for the others. Unlike the device and the block, these types register no
    // creatable descriptor, only the properties and the upgrade callback.
    LegacyType(char const* name, CZVObjectType& base, unsigned int descriptionId, char const* offsetName,
               unsigned int offsetDescriptionId, MetadataTagTypeVersionChange::Callback upgrade)
        : m_Type(g_AllenBradleyModule, name, 202, base, &AllenBradleyDriver(), descriptionId, nullptr, 512),
          m_AllowControls(m_Type, "AllowControls", 202, &g_PropGroupProperties, AB_MSG_ALLOW_CONTROLS, 0x1,
                          CValue(false)),
          m_Block(m_Type, "RegisterBlock", 202, &g_PropGroupProperties, AB_MSG_REGISTER_BLOCK_REF, 0x201,
                  "AllenBradleyRegisterBlock"),
          m_Offset(m_Type, offsetName, 202, &g_PropGroupProperties, offsetDescriptionId, 0x1,
                   CValue(static_cast<unsigned short>(0))),
          m_Upgrade(m_Type, upgrade)
    {
    }

    // Has to stay the first member: initialisation follows this declaration order, not the
    // constructor's list, and the four members below are built on it.
    MetadataTagType m_Type;
    CZVObjPropertyType m_AllowControls;
    CZVObjPropertyTypeRef m_Block;
    CZVObjPropertyType m_Offset;
    MetadataTagTypeVersionChange m_Upgrade;
};

// The calls are made for their side effect: the first use of each function builds its static and
// so registers the type, and the returned reference is dropped. Without this object a type would
// be registered only when other code first asked for it.
struct Registration {
    Registration()
    {
        AllenBradleyDriver();
        MetadataAllenBradleyChannel();
        MetadataAllenBradleySerialChannel();
        MetadataAllenBradleyChannelTCP();
        MetadataAllenBradleyDevice();
        MetadataAllenBradleyRegisterBlock();
        MetadataAllenBradleyTagAnalog();
        MetadataAllenBradleyTagDigital();
        MetadataAllenBradleyTagString();
        MetadataAllenBradleyTagWord();
    }
};

// After the two groups above: the register block names them.
Registration const g_Registration;

} // namespace

MetadataTagType& MetadataAllenBradleyDevice()
{
    // Built once and kept until the program ends, so the returned reference stays valid. The
    // data-source and address callbacks call this function again, so they must not run while
    // DeviceType is still being constructed: re-entering the initialisation of a static is
    // undefined behaviour.
    static DeviceType type;
    return type.m_Type;
}

MetadataTagType& MetadataAllenBradleyRegisterBlock()
{
    static BlockType type;
    return type.m_Type;
}

MetadataTagType& MetadataAllenBradleyTagAnalog()
{
    // UpgradeLegacyTag also reads DataType, RawMinScale and RawMaxScale from this type. LegacyType
    // does not declare them, so they have to come from the base given here.
    static LegacyType type("AllenBradleyTagAnalog", g_TagAnalogScaled, AB_MSG_ANALOG_TAG, "WordOffset",
                           AB_MSG_WORD_OFFSET, UpgradeAnalog);
    return type.m_Type;
}

MetadataTagType& MetadataAllenBradleyTagDigital()
{
    static LegacyType type("AllenBradleyTagDigital", MetadataTagDigital(), AB_MSG_DIGITAL_TAG, "BitOffset",
                           AB_MSG_BIT_OFFSET, UpgradeDigital);
    return type.m_Type;
}

MetadataTagType& MetadataAllenBradleyTagString()
{
    static LegacyType type("AllenBradleyTagString", MetadataTagString(), AB_MSG_STRING_TAG, "WordOffset",
                           AB_MSG_WORD_OFFSET, UpgradeString);
    return type.m_Type;
}

MetadataTagType& MetadataAllenBradleyTagWord()
{
    static LegacyType type("AllenBradleyTagWord", MetadataTagWord(), AB_MSG_WORD_TAG, "WordOffset",
                           AB_MSG_WORD_OFFSET, UpgradeWord);
    return type.m_Type;
}

// Applies the device type's layout, so the configuration must belong to a device and not to a
// block or a data tag.
uint8_t AllenBradleyTagTypes::ReadPLCFamily(TagConfiguration const& configuration)
{
    return TagConfigurationFields(configuration, MetadataAllenBradleyDevice()).Uint8("PLCType");
}

// The order is fixed: read the old properties, work out the item name, change the type, then write
// the new properties. For example, WordOffset 3 in a block that starts at N7:10 becomes item N7:13
// of that block.
void AllenBradleyTagTypes::UpgradeLegacyTag(CTagUpgradeContext& context, char const* legacyTypeName)
{
    CZVObject* object = context.GetObject();
    if (object == nullptr)
        return;
    unsigned int const oldVersion = context.GetOldVersion();
    // Held as a std::string so that the comparisons below test the characters and not the
    // pointers.
    std::string const legacy = legacyTypeName;
    bool const digital = legacy == "AllenBradleyTagDigital";
    bool const analog = legacy == "AllenBradleyTagAnalog";

    // Everything the new type lacks is read before the type changes.
    std::string blockName;
    object->GetPropertyValue(oldVersion, "RegisterBlock", blockName);
    unsigned int offset = 0;
    object->GetPropertyValue(oldVersion, digital ? "BitOffset" : "WordOffset", offset);
    // Starts with all bits set, so a data type that was never read can be told from type 0.
    unsigned int dataType = ~0u;
    double rawMinimum = 0;
    double rawMaximum = 0;
    if (analog) {
        object->GetPropertyValue(oldVersion, "DataType", dataType);
        object->GetPropertyValue(oldVersion, "RawMinScale", rawMinimum);
        object->GetPropertyValue(oldVersion, "RawMaxScale", rawMaximum);
    }

    std::string itemName;
    // Follows the tag's RegisterBlock reference to the block's DataAddress, so it has to run while
    // the tag still has its legacy type. The returned object is owned here. When there is none,
    // the item name stays empty and the tag is converted all the same.
    std::unique_ptr<DataAddressRegs> address(
        context.GetRegisterBlockDataAddressFromDataTag("RegisterBlock", "DataAddress"));
    if (address) {
        // A digital offset counts bits from the start of the block: with 16-bit words, 18 means
        // bit 2 of the second word. The other types count whole words.
        if (digital)
            address->AddBits(static_cast<int>(offset));
        else
            address->AddWords(static_cast<int>(offset));
        CTextOutputString out;
        address->PrintAddressUsingDefaultPrecision(out);
        itemName = out.GetString();
    }

    // The word tag is the fallback: a name that matches none of the three comparisons ends up as
    // IODataTagWord.
    context.ChangeTagType(analog    ? "IODataTagAnalog"
                          : digital ? "IODataTagDigital"
                          : legacy == "AllenBradleyTagString" ? "IODataTagString"
                                                              : "IODataTagWord");
    // Fetched again because the pointer from before the type change may no longer be the tag's
    // object.
    object = context.GetObject();
    if (object == nullptr)
        return;
    // The register block itself becomes the data source, which works because BlockType registers
    // its I/O addressing.
    object->SetConfigurationProperty("IODataSource", CValue(blockName.c_str(), ET_WSTRING));
    object->SetConfigurationProperty("IOItemName", CValue(itemName.c_str(), ET_WSTRING));
    // Applied last, since the scale belongs to the new analog tag while its three values were
    // saved from the old one.
    if (analog)
        context.SetNewAnalogScale(dataType, rawMinimum, rawMaximum);
}
