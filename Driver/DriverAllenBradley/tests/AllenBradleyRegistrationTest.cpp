/*
 * Pins down what the Allen Bradley plug-in registers with the host application: driver object, tag
 * types, properties, commands, configuration layouts, detection catalogue and recipe models. Most
 * tests walk a table of expected rows and compare it with the live metadata, so a changed id,
 * order or default shows up as a named row. Stored versions matter throughout: layouts built for
 * old versions must keep their sizes and fields, or saved configurations would be read at wrong
 * offsets. The last test runs the upgrade of legacy tags to I/O data tags on in-memory objects.
 */
#include "AllenBradleyModule.h"
#include "AllenBradleyTagChannel.h"
#include "AllenBradleyTagChannelSerial.h"
#include "AllenBradleyTagTypes.h"
#include "AutoDetectProtocols.h"
#include "BaseTagPLCDevice.h"
#include "DeviceIORecipeTable.h"
#include "DriverAllenBradley.h"
#include "FakeConfiguredTag.h"
#include "HelpLinkCollection.h"
#include "IODataSource.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "ZVLocale.h"
#include "ZVModule.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVTestTagTypes.h"
#include "ZVTestUpgradeContext.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

namespace {

// Reads a message from the plug-in's own resources in the default locale, so a test can compare
// either the exact wording or the text behind an id.
std::string Text(unsigned int id)
{
    std::string text;
    g_AllenBradleyModule.LoadResourceString(CZVLocale(), id, text);
    return text;
}

} // namespace

TEST(AllenBradleyRegistration, DriverObject)
{
    // Compared by address below: the exported ZVGetDriverType must return this very object, since
    // the tag types' driver pointers are checked against it too.
    CDriverAllenBradley const& driver = AllenBradleyDriver();
    EXPECT_EQ(ZVGetDriverType(), &driver);
    EXPECT_EQ(driver.GetDriverName(), "AllenBradley");
    EXPECT_EQ(driver.GetDisplayName(), "Allen Bradley");
    EXPECT_EQ(driver.GetOptions(), 1);
    EXPECT_EQ(driver.GetDetectDeviceRecipeTable(), &g_ABDeviceData);
    // An unknown detector name and a null name must both yield no detector rather than a default
    // one.
    EXPECT_EQ(driver.CreateDeviceDetector("x", nullptr), nullptr);
    EXPECT_EQ(driver.CreateDeviceDetector(nullptr, nullptr), nullptr);
    // Texts the Parts quote with odd spacing or wording are kept as they are.
    EXPECT_EQ(Text(AB_MSG_TRANSMIT_DELAY), "The delay between the last data received and the next transmission.  ");
    EXPECT_EQ(Text(AB_MSG_PROTOCOL_TCP), "Protocol. 0=Ethernet/IP, 1=CSPv4");
    EXPECT_EQ(Text(AB_MSG_STRING_TOO_LONG), "New string length %u, exceeds maximum length of 82 characters.");
}

TEST(AllenBradleyRegistration, TagTypes)
{
    // The base is held by reference because the test compares its address: an equal-looking type
    // elsewhere in the hierarchy would not pass. The abstract channel is the one row without a
    // driver, so its driver pointer must be null.
    struct Row {
        char const* m_Name;
        unsigned int m_Version;
        MetadataTagType const& m_Base;
        bool m_bDriver;
        unsigned int m_Description;
        char const* m_Help;
        unsigned int m_Flags;
        int m_Icon; // -1: not creatable
    };
    Row const rows[] = {
        {"AllenBradleyChannel", 104, MetadataTagChannelActive(), false, 0, "", 0, -1},
        {"AllenBradleyChannelSerial", 202, MetadataAllenBradleyChannel(), true, 102,
         "/drivers/allen-bradley/allen-bradley-tag-channel-serial.html", 1, 17},
        {"AllenBradleyChannelTCP", 104, MetadataAllenBradleyChannel(), true, 103,
         "/drivers/allen-bradley/allen-bradley-tag-channel-ethernet.html", 1, 17},
        {"AllenBradleyDevice", 202, MetadataTagPLCDeviceWithSetClock(), true, 104,
         "/drivers/allen-bradley/allen-bradley-tag-plc.html", 131, 14},
        {"AllenBradleyRegisterBlock", 100, MetadataTagRegisterBlockWord(), true, 106,
         "/drivers/allen-bradley/allen-bradley-tag-register-block.html", 131, 15},
        {"AllenBradleyTagAnalog", 202, g_TagAnalogScaled, true, 108, "", 512, -1},
        {"AllenBradleyTagDigital", 202, MetadataTagDigital(), true, 107, "", 512, -1},
        {"AllenBradleyTagString", 202, MetadataTagString(), true, 110, "", 512, -1},
        {"AllenBradleyTagWord", 202, MetadataTagWord(), true, 109, "", 512, -1},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Name);
        MetadataTagType const& type = ZVTestTagType(row.m_Name);
        EXPECT_EQ(type.GetTargetVersion(), row.m_Version);
        EXPECT_EQ(type.GetBaseClass(), &row.m_Base);
        EXPECT_EQ(type.GetDriverType(), row.m_bDriver ? &AllenBradleyDriver() : nullptr);
        EXPECT_EQ(type.GetDescriptionId(), row.m_Description);
        // A type without a help page may return null, and EXPECT_STREQ treats null and an empty
        // string as different, so null is turned into an empty text first.
        EXPECT_STREQ(type.GetHelpLink() != nullptr ? type.GetHelpLink() : "", row.m_Help);
        EXPECT_EQ(type.GetFlags(), row.m_Flags);
        // A type that cannot be created has no creatable object and therefore no icon to ask for.
        // The legacy data tags are in this group: they stay registered although no new ones can be
        // made.
        if (row.m_Icon < 0) {
            EXPECT_EQ(type.GetCreatable(), nullptr);
            continue;
        }
        // The assertion stops the test here, because the next line goes through this pointer.
        ASSERT_NE(type.GetCreatable(), nullptr);
        EXPECT_EQ(static_cast<int>(type.GetCreatable()->GetIcon()), row.m_Icon);
    }
}

// The plug-in's part of each configuration block, by stored version: the
// size callbacks and the layouts of the registered fields agree.
TEST(AllenBradleyRegistration, ConfigurationSizesByVersion)
{
    // The kit size is what the base classes occupy at the given version, and the plug-in's fields
    // follow it. Offsets in the field text count from that point, so they stay valid when a base
    // class grows.
    struct Row {
        MetadataTagType const& m_Type;
        unsigned int m_Version;
        unsigned int (*m_KitSize)(unsigned int);
        unsigned int m_PartSize;
        char const* m_Fields;
    };
    // The register block has no base class size function of its own here, so its part begins
    // directly after the common tag header. The lambda captures nothing and thus converts to the
    // plain function pointer in the row.
    auto const noKit = [](unsigned int version) { return GetSizeOfTagBaseConfigStr(version); };
    // Each part size is the sum of its fields, without padding: the serial channel has 8 + 8 + 1 +
    // 1 + 1 + 8 = 27 bytes at 378. At 307 Protocol and TransmitDelay, which arrive with 308, are
    // absent and leave 18. The device likewise shrinks from 18 to 9 bytes before 341.
    Row const rows[] = {
        {MetadataAllenBradleySerialChannel(), 378, &CBaseTagChannelActive::GetTagChannelActiveConfigSize, 27,
         "Port@0:8 Mode@8:8 ErrorCheck@16:1 SourceNode@17:1 Protocol@18:1 TransmitDelay@19:8 "},
        {MetadataAllenBradleySerialChannel(), 307, &CBaseTagChannelActive::GetTagChannelActiveConfigSize, 18,
         "Port@0:8 Mode@8:8 ErrorCheck@16:1 SourceNode@17:1 "},
        {MetadataAllenBradleyChannelTCP(), 378, &CBaseTagChannelActive::GetTagChannelActiveConfigSize, 9,
         "Host@0:8 Protocol@8:1 "},
        {MetadataAllenBradleyDevice(), 378, &BaseTagPLCDeviceScanned::GetPLCDeviceScannedConfigSize, 18,
         "Channel@0:8 DestinationNode@8:1 PLCType@9:1 RoutePath@10:8 "},
        {MetadataAllenBradleyDevice(), 340, &BaseTagPLCDeviceScanned::GetPLCDeviceScannedConfigSize, 9,
         "Channel@0:8 DestinationNode@8:1 "},
        {MetadataAllenBradleyRegisterBlock(), 378, noKit, 34,
         "ScanInterval@0:8 ScanOffset@8:8 PLC@16:8 DataAddress@24:8 WordCount@32:2 "},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Type.GetTypeName() + " " + std::to_string(row.m_Version));
        MetadataTagMemoryLayout const layout(row.m_Version, row.m_Type);
        unsigned int const kit = row.m_KitSize(row.m_Version);
        std::string fields;
        // Fields below the kit size belong to the base classes and are left out. With a kit of 100
        // bytes, a one-byte field at offset 116 would be written as name@16:1.
        for (MetadataTagMemoryLayout::Field const& field : layout.GetFields())
            if (field.m_Offset >= kit)
                fields += field.m_Name + "@" + std::to_string(field.m_Offset - kit) + ":" +
                          std::to_string(field.m_Size) + " ";
        EXPECT_EQ(fields, row.m_Fields);
        EXPECT_EQ(layout.GetTotalSize(), kit + row.m_PartSize);
        unsigned int configurationSize = 0;
        unsigned int dataSize = 0;
        row.m_Type.GetCreatable()->GetSizes(row.m_Version, configurationSize, dataSize);
        // GetSizes reports the configuration without the common tag header, whereas the layout
        // total includes it, so the header is added before comparing. The data size is only
        // fetched because the call returns both.
        EXPECT_EQ(configurationSize + GetSizeOfTagBaseConfigStr(row.m_Version), layout.GetTotalSize());
    }
}

TEST(AllenBradleyRegistration, Properties)
{
    MetadataTagType const& serial = MetadataAllenBradleySerialChannel();
    MetadataTagType const& tcp = MetadataAllenBradleyChannelTCP();
    MetadataTagType const& device = MetadataAllenBradleyDevice();
    MetadataTagType const& block = MetadataAllenBradleyRegisterBlock();
    // The DF1 group is reached through one of its properties, and the rows then compare the other
    // DF1 properties with this pointer. They must share one group object, not merely equal
    // captions.
    CZVObjPropertyGroup const* df1 = serial.FindProperty("ErrorCheck")->GetGroup();
    ASSERT_NE(df1, nullptr);
    EXPECT_EQ(df1->GetGroupNameResourceId(), 130u);
    EXPECT_EQ(df1->GetOrder(), 10);
    EXPECT_EQ(g_PropGroupScanInterval.GetGroupNameResourceId(), 120u);
    EXPECT_EQ(g_PropGroupScanInterval.GetOrder(), 10);
    EXPECT_EQ(g_PropGroupScanParameters.GetGroupNameResourceId(), 121u);
    EXPECT_EQ(g_PropGroupScanParameters.GetOrder(), 11);
    // The version is the first one whose stored configuration holds the property. Changing it
    // moves the point at which the field enters the layout, which the size test above also depends
    // on.
    struct Row {
        MetadataTagType const& m_Type;
        char const* m_Name;
        unsigned int m_Version;
        CZVObjPropertyGroup const* m_Group;
        unsigned int m_Description;
        unsigned int m_Flags; // without the pointer flag the model adds to texts
        ElementaryType m_ValueType;
        char const* m_Default;
        char const* m_Enable;
    };
    // DataAddress of the register block has no row here; its place is covered by the order table
    // further down. RoutePath carries the enable expression that ties it to a PLCType of 1.
    Row const rows[] = {
        {serial, "Port", 202, &g_PropGroupProperties, 6000, 0xC11, ET_WSTRING, "", ""},
        {serial, "Mode", 202, &g_PropGroupProperties, 6001, 0x1000411, ET_WSTRING,
         "Baud=19200 Parity=N Data=8 Stop=1", ""},
        {serial, "ErrorCheck", 202, df1, 6010, 0x401, ET_USINT, "0", ""},
        {serial, "SourceNode", 202, df1, 6017, 0x401, ET_USINT, "0", ""},
        {serial, "Protocol", 308, df1, 6011, 0x401, ET_USINT, "0", ""},
        {serial, "TransmitDelay", 308, df1, 6021, 0x401, ET_TIME, "T#20ms", ""},
        {tcp, "Host", 104, &g_PropGroupProperties, 6020, 0x411, ET_WSTRING, "", ""},
        {tcp, "Protocol", 104, &g_PropGroupProperties, 6022, 0x401, ET_USINT, "0", ""},
        {device, "Channel", 202, &g_PropGroupProperties, 6002, 0x201, ET_WSTRING, "", ""},
        {device, "DestinationNode", 202, &g_PropGroupProperties, 6003, 0x401, ET_USINT, "1", ""},
        {device, "PLCType", 341, &g_PropGroupProperties, 6012, 0x401, ET_USINT, "0", ""},
        {device, "RoutePath", 341, &g_PropGroupProperties, 6019, 0xB000011, ET_WSTRING, "", "PLCType = 1"},
        {block, "ScanInterval", 100, &g_PropGroupScanInterval, 6004, 0x1, ET_TIME, "T#1000ms", ""},
        {block, "ScanOffset", 100, &g_PropGroupScanInterval, 6005, 0x1, ET_TIME, "T#0ms", ""},
        {block, "PLC", 202, &g_PropGroupScanParameters, 6018, 0x201, ET_WSTRING, "", ""},
        {block, "WordCount", 100, &g_PropGroupScanParameters, 6009, 0x1, ET_UINT, "16", ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Type.GetTypeName() + "." + row.m_Name);
        CZVObjPropertyType const* property = row.m_Type.FindProperty(row.m_Name);
        ASSERT_NE(property, nullptr);
        // The property must be declared by this type itself; one that FindProperty picked up from
        // a base class would name another owner.
        EXPECT_EQ(&property->GetObjectType(), &row.m_Type);
        EXPECT_EQ(property->GetTargetVersion(), row.m_Version);
        EXPECT_EQ(property->GetGroup(), row.m_Group);
        EXPECT_EQ(property->GetDescResourceId(), row.m_Description);
        // Bit 0x10 is masked on both sides, so a row passes whether or not it lists that bit, as
        // Port does in 0xC11 and Channel does not in 0x201.
        EXPECT_EQ(property->GetFlags() & ~0x10u, row.m_Flags & ~0x10u);
        EXPECT_EQ(property->GetElementaryType(), row.m_ValueType);
        EXPECT_EQ(ZVTestDefaultText(property->GetDefaultValue()), row.m_Default);
        EXPECT_EQ(property->GetEnableExpression(), row.m_Enable);
    }
    // A block of zero words is ruled out by the registered minimum.
    EXPECT_EQ(ZVTestDefaultText(block.FindProperty("WordCount")->GetMinimumValue()), "1");

    // Properties in registration order, per type.
    struct Order {
        MetadataTagType const& m_Type;
        char const* m_Names;
    };
    // The names are joined with a trailing space each, so a missing, extra or swapped property
    // changes the text. The fields of the layout follow the same order, which is why a new
    // property cannot simply be inserted in the middle.
    Order const orders[] = {
        {serial, "Port Mode ErrorCheck SourceNode Protocol TransmitDelay "},
        {tcp, "Host Protocol "},
        {device, "Channel DestinationNode PLCType RoutePath "},
        {block, "ScanInterval ScanOffset PLC DataAddress WordCount "},
        {MetadataAllenBradleyTagDigital(), "AllowControls RegisterBlock BitOffset "},
        {MetadataAllenBradleyTagAnalog(), "AllowControls RegisterBlock WordOffset "},
    };
    for (Order const& order : orders) {
        std::string names;
        for (CZVObjPropertyType const* property : order.m_Type.GetProperties())
            names += property->GetName() + " ";
        EXPECT_EQ(names, order.m_Names) << order.m_Type.GetTypeName();
    }

    // Enumerations: the option texts by message id.
    struct Enumeration {
        MetadataTagType const& m_Type;
        char const* m_Name;
        std::vector<unsigned int> m_Options;
    };
    // The comparison is sensitive to order: the TCP protocol lists 134 before 133, and swapping
    // them would attach the texts to the other option positions.
    Enumeration const enumerations[] = {
        {serial, "ErrorCheck", {124, 125}},
        {serial, "Protocol", {126, 127}},
        {tcp, "Protocol", {134, 133}},
        {device, "PLCType", {136, 137}},
    };
    for (Enumeration const& enumeration : enumerations) {
        // The cast gives null both when the property is missing and when it is not an enumeration,
        // so the one assertion below covers both before the option array is read.
        auto const* property =
            dynamic_cast<CZVObjPropertyTypeEnum const*>(enumeration.m_Type.FindProperty(enumeration.m_Name));
        ASSERT_NE(property, nullptr) << enumeration.m_Name;
        EXPECT_EQ(std::vector<unsigned int>(property->GetOptionIds(),
                                            property->GetOptionIds() + property->GetOptionCount()),
                  enumeration.m_Options)
            << enumeration.m_Name;
    }
    struct Reference {
        MetadataTagType const& m_Type;
        char const* m_Name;
        char const* m_Target;
    };
    // The device refers to the abstract channel type, so that serial and TCP channels, which both
    // derive from it, fit the same property.
    Reference const references[] = {
        {device, "Channel", "AllenBradleyChannel"},
        {block, "PLC", "AllenBradleyDevice"},
        {MetadataAllenBradleyTagWord(), "RegisterBlock", "AllenBradleyRegisterBlock"},
    };
    for (Reference const& reference : references) {
        auto const* property =
            dynamic_cast<CZVObjPropertyTypeRef const*>(reference.m_Type.FindProperty(reference.m_Name));
        ASSERT_NE(property, nullptr) << reference.m_Name;
        EXPECT_EQ(property->GetRefTagTypeName(), reference.m_Target);
    }
}

TEST(AllenBradleyRegistration, DirectWriteCommands)
{
    std::vector<CMetadataTagCommand const*> const& commands = MetadataAllenBradleyDevice().GetOwnTagCommands();
    // The rows are matched to the commands by index, so the count is asserted first and the
    // registration order is part of what is checked.
    ASSERT_EQ(commands.size(), 2u);
    struct Row {
        char const* m_Name;
        ElementaryType m_Data;
        ElementaryType m_Element;
    };
    // The bit command takes a single BOOL and has no element type. The word command takes a
    // composite whose elements are words, so one call can carry several.
    Row const rows[] = {{"DirectWriteBit", ET_BOOL, ET_UNDEFINED}, {"DirectWriteWord", ET_COMPOSITE, ET_WORD}};
    for (size_t i = 0; i < 2; ++i) {
        CMetadataTagCommand const& command = *commands[i];
        EXPECT_EQ(command.GetName(), rows[i].m_Name);
        EXPECT_EQ(command.GetDisplayId(), 203u);
        ASSERT_EQ(command.GetArguments().size(), 2u);
        EXPECT_STREQ(command.GetArguments()[0].m_pName, "Address");
        EXPECT_EQ(command.GetArguments()[0].m_Type, ET_WSTRING);
        EXPECT_STREQ(command.GetArguments()[1].m_pName, "Data");
        EXPECT_EQ(command.GetArguments()[1].m_Type, rows[i].m_Data);
        EXPECT_EQ(command.GetArguments()[1].m_ElementType, rows[i].m_Element);
    }
}

// I/O tags address a PLC/SLC/MicroLogix device (and every device stored
// before the family could be chosen) by data file, a Logix device by tag
// name; a register block always by data file.
TEST(AllenBradleyRegistration, IODataSourceAddressing)
{
    struct Row {
        char const* m_What;
        MetadataTagType const& m_Type;
        unsigned int m_Version;
        std::map<std::string, CValue> m_Values;
        uint8_t m_Kind;
        uint8_t m_Flags;
    };
    // PLCType exists from version 341, so the row stored at 340 supplies no value and must still
    // come out as a data file device. The Logix row expects 0xEE because that is the value the
    // flags start with: the call leaves them untouched.
    Row const rows[] = {
        {"PLC/SLC", MetadataAllenBradleyDevice(), 378, {{"PLCType", CValue(static_cast<unsigned char>(0))}}, 4, 6},
        {"Logix", MetadataAllenBradleyDevice(), 378, {{"PLCType", CValue(static_cast<unsigned char>(1))}}, 10, 0xEE},
        {"stored at 340", MetadataAllenBradleyDevice(), 340, {}, 4, 6},
        {"register block", MetadataAllenBradleyRegisterBlock(), 378, {}, 4, 6},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_What);
        TagConfiguration const configuration =
            BuildTagConfiguration(MetadataTagMemoryLayout(row.m_Version, row.m_Type), 0, row.m_Values);
        // Both outputs are preset to values that reveal whether the call wrote them: kind 0 is
        // expected in no row, and flags 0xEE only where they are not set.
        uint8_t kind = 0;
        uint8_t flags = 0xEE;
        EXPECT_TRUE(IODataSource::GetIODataSourceAddressMetadata(row.m_Type, configuration, kind, flags));
        EXPECT_EQ(kind, row.m_Kind);
        EXPECT_EQ(flags, row.m_Flags);
    }
    TagConfiguration const old =
        BuildTagConfiguration(MetadataTagMemoryLayout(340, MetadataAllenBradleyDevice()), 0, {});
    // Reading the family from a layout that lacks the field must give 0, the PLC/SLC choice,
    // rather than bytes of something else.
    EXPECT_EQ(AllenBradleyTagTypes::ReadPLCFamily(old), 0);
}

// A device's data-source text names its node on a serial channel or while
// its channel is not known, not on an Ethernet channel; a route path is named
// on both.
TEST(AllenBradleyRegistration, DeviceDataSourceTextByChannel)
{
    struct Row {
        char const* m_Channel; // null: the channel names no tag
        char const* m_Route;
        char const* m_Text;
    };
    // The separator depends on what follows the route: a space before the node, but a comma
    // directly before the channel when the node is dropped.
    Row const rows[] = {
        {"AllenBradleyChannelSerial", "", "PLC 5, Channel 'Line1'"},
        {"AllenBradleyChannelTCP", "", "Channel 'Line1'"},
        {nullptr, "", "PLC 5, Channel 'Line1'"},
        {"AllenBradleyChannelSerial", "1,2", "RoutePath '1,2' PLC 5, Channel 'Line1'"},
        {"AllenBradleyChannelTCP", "1,2", "RoutePath '1,2', Channel 'Line1'"},
    };
    MetadataTagType const& type = MetadataAllenBradleyDevice();
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.m_Channel != nullptr ? row.m_Channel : "none") + " '" + row.m_Route + "'");
        TagConfiguration const configuration = BuildTagConfiguration(
            MetadataTagMemoryLayout(378, type), 0,
            {{"Channel", CValue("Line1", ET_WSTRING)}, {"DestinationNode", CValue(5LL, ET_USINT)},
             {"RoutePath", CValue(row.m_Route, ET_WSTRING)}});
        // A null type stands for a channel reference that resolves to no tag. The node is then
        // still shown, as leaving it out is right only once the channel is known to be Ethernet.
        MetadataTagType const* channel = row.m_Channel != nullptr ? &ZVTestTagType(row.m_Channel) : nullptr;
        EXPECT_EQ(DataSourceTextOfTag(type, configuration, channel), row.m_Text);
    }
}

TEST(AllenBradleyRegistration, AutoDetectCatalogue)
{
    CAutoDetectProtocols protocols;
    AllenBradleyDriver().EnumerateAutoDetectProtocols(CZVLocale(), 25, protocols);
    struct Detector {
        char const* m_Name;
        char const* m_Help;
        unsigned int m_Communication;
        unsigned int m_Description;
        unsigned int m_Guides;
        char const* m_Protocols;
    };
    // Each protocol is flattened to name, option flags and address range, with a port for
    // Ethernet. Half duplex covers nodes 1-254, while full duplex has the single range 0-0 because
    // its link joins just two stations.
    Detector const detectors[] = {
        {"Allen Bradley DF1 Full Duplex", "/drivers/allen-bradley/allen-bradley-auto-detect-df1-full-duplex.html", 1,
         128, 3, "DF1 Full Duplex CRC 7 0-0 | DF1 Full Duplex BCC 7 0-0 | "},
        {"Allen Bradley DF1 Half Duplex", "/drivers/allen-bradley/allen-bradley-auto-detect-df1-half-duplex.html", 1,
         128, 3, "DF1 Half Duplex CRC 143 1-254 | DF1 Half Duplex BCC 143 1-254 | "},
        {"Allen Bradley Ethernet", "/drivers/allen-bradley/allen-bradley-auto-detect-ethernet.html", 3, 129, 1,
         "Ethernet/IP 16 1-1 port 44818 | CSPv4 16 1-1 port 2222 | "},
    };
    // The iterator below advances once per expected row without an end check, so a shorter list
    // has to stop the test here.
    ASSERT_EQ(protocols.GetDetectors().size(), 3u);
    auto found = protocols.GetDetectors().begin();
    for (Detector const& expected : detectors) {
        SCOPED_TRACE(expected.m_Name);
        CAutoDetectProtocols::DeviceDetectorInformation const& detector = *found++;
        EXPECT_EQ(detector.m_DriverName, "AllenBradley");
        EXPECT_EQ(detector.m_DetectorName, expected.m_Name);
        EXPECT_EQ(detector.m_HelpPath, expected.m_Help);
        EXPECT_EQ(detector.m_CommunicationType, expected.m_Communication);
        EXPECT_EQ(detector.m_Description, Text(expected.m_Description));
        // The counts 3 and 1 match the serial and Ethernet guide collections checked at the end of
        // this test, so a guide added there changes these rows too.
        EXPECT_EQ(detector.m_SetupHelpLinks.GetCount(), expected.m_Guides);
        std::string text;
        for (CAutoDetectProtocols::Protocol const& protocol : detector.m_Protocols) {
            text += protocol.m_Name + " " + std::to_string(protocol.m_OptionFlags) + " " +
                    std::to_string(protocol.m_AddressFrom) + "-" + std::to_string(protocol.m_AddressTo);
            if (expected.m_Communication == 3)
                text += " port " + std::to_string(protocol.m_IPPort);
            else {
                // The order of the rates counts as well as the set: they run from 19200 down to
                // 1200, with 19200 also being the serial channel's default. The two frame formats
                // are likewise compared by position.
                EXPECT_EQ(std::vector<uint32_t>(protocol.m_BaudRates, protocol.m_BaudRates + protocol.m_BaudCount),
                          (std::vector<uint32_t>{19200, 9600, 2400, 1200}));
                ASSERT_EQ(protocol.m_FrameFormatCount, 2u);
                EXPECT_EQ(protocol.m_FrameFormats[0].GetAsInteger(),
                          CAutoDetectSerialFrameFormat(8, 2, 0).GetAsInteger());
                EXPECT_EQ(protocol.m_FrameFormats[1].GetAsInteger(),
                          CAutoDetectSerialFrameFormat(8, 0, 0).GetAsInteger());
                EXPECT_EQ(protocol.m_MinimumDataBits, 8);
            }
            text += " | ";
        }
        EXPECT_EQ(text, expected.m_Protocols);
    }

    // The guides are also enumerated directly through the static functions, to check their links
    // and order, which the detector rows above reduce to a count.
    CHelpLinkCollection serial;
    CDriverAllenBradley::EnumerateSerialSetupGuides(CZVLocale(), serial);
    ASSERT_EQ(serial.GetCount(), 3u);
    EXPECT_EQ(serial.GetHelpLink(0)->m_Link, "/drivers/allen-bradley/setup-micrologix-1000.html");
    EXPECT_EQ(serial.GetHelpLink(1)->m_Link, "/drivers/allen-bradley/setup-micrologix-1100.html#serial");
    EXPECT_EQ(serial.GetHelpLink(2)->m_Link, "/drivers/allen-bradley/setup-micrologix-1200.html");
    CHelpLinkCollection ethernet;
    CDriverAllenBradley::EnumerateEthernetSetupGuides(CZVLocale(), ethernet);
    ASSERT_EQ(ethernet.GetCount(), 1u);
    EXPECT_EQ(ethernet.GetHelpLink(0)->m_Link, "/drivers/allen-bradley/setup-micrologix-1100.html#ethernet");
}

// Recipes pick the model by catalogue prefix and fall back to the generic
// one.
TEST(AllenBradleyRegistration, RecipeModels)
{
    // A null recipe means the model is known but has no I/O groups, which differs from an unknown
    // model: that one falls back to the generic entry and does have a recipe.
    struct Row {
        char const* m_Model;
        char const* m_Name;
        char const* m_FirstRecipe;
    };
    // The full catalogue number 1763-L16BWA matches by its beginning alone, and 1761 is followed
    // by a space instead of a dash. The names are compared exactly, including the spelling
    // MicroLogic.
    Row const rows[] = {
        {"1763-L16BWA", "MicroLogic 1100", "Label IN_n 10 DI Skip 54 Label AI_n 2 AI10V10Bit"},
        {"1761 Micro-L16", "MicroLogic 1000", "Label IN_n 6 DI"},
        {"1756-L61", "Control Logix", nullptr},
        {"9999", "Generic AB", "6 DI"},
    };
    for (Row const& row : rows) {
        DeviceIORecipeModel const& model = g_ABDeviceData.FindModel(row.m_Model);
        EXPECT_STREQ(model.m_Name, row.m_Name);
        if (row.m_FirstRecipe == nullptr)
            EXPECT_TRUE(model.m_Groups.empty()) << row.m_Model;
        else {
            // Indexing the first group of an empty list would be undefined, so the test stops
            // before it.
            ASSERT_FALSE(model.m_Groups.empty()) << row.m_Model;
            EXPECT_STREQ(model.m_Groups[0].m_Recipe, row.m_FirstRecipe);
        }
    }
}

namespace {

// Built on the first call and then shared by every row, so the metadata types it holds are created
// once and outlive the objects and contexts that refer to them.
ZVTestUpgradeTypes& Upgrade()
{
    static ZVTestUpgradeTypes types(g_AllenBradleyModule, "ABTest", MetadataAllenBradleyTagAnalog());
    return types;
}

// The parameter type matters: a literal such as 3 passed straight to CValue would be an int, while
// this keeps the offset an unsigned short.
CValue Offset(unsigned short value)
{
    return CValue(value);
}

} // namespace

// A legacy data tag becomes the generic I/O tag reading the same item
// through its register block.
TEST(AllenBradleyRegistration, LegacyTagsBecomeIODataTags)
{
    // The type whose ChangeTagVersion runs and the type describing the old object are separate,
    // because the analog row takes the latter from the upgrade fixture. In the other rows both are
    // the same.
    struct Row {
        char const* m_What;
        MetadataTagType const& m_Type;
        CZVObjectType const& m_ObjectType;
        char const* m_OffsetName;
        unsigned short m_Offset;
        char const* m_BlockAddress;
        char const* m_NewType;
        char const* m_Item;
    };
    // Word offsets add to the element: N7:10 with 5 gives N7:15. Bit offsets carry at 16, so 18
    // from B3:0 is word 1, bit 2, or B3:1/2. A block without an address gives an empty item name,
    // yet the tag is still converted and keeps its data source.
    Row const rows[] = {
        {"word", MetadataAllenBradleyTagWord(), MetadataAllenBradleyTagWord(), "WordOffset", 5, "N7:10",
         "IODataTagWord", "N7:15"},
        {"digital", MetadataAllenBradleyTagDigital(), MetadataAllenBradleyTagDigital(), "BitOffset", 5, "B3:0",
         "IODataTagDigital", "B3:0/5"},
        {"digital past a word", MetadataAllenBradleyTagDigital(), MetadataAllenBradleyTagDigital(), "BitOffset", 18,
         "B3:0", "IODataTagDigital", "B3:1/2"},
        {"string", MetadataAllenBradleyTagString(), MetadataAllenBradleyTagString(), "WordOffset", 0, "ST9:2",
         "IODataTagString", "ST9:2"},
        {"analog", MetadataAllenBradleyTagAnalog(), Upgrade().m_OldAnalog, "WordOffset", 2, "N7:0",
         "IODataTagAnalog", "N7:2"},
        {"block without an address", MetadataAllenBradleyTagDigital(), MetadataAllenBradleyTagDigital(),
         "BitOffset", 5, "", "IODataTagDigital", ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_What);
        ZVTestValueObject block(MetadataAllenBradleyRegisterBlock(),
                                {{"DataAddress", CValue(row.m_BlockAddress, ET_STRING)}});
        ZVTestValueObject tag(row.m_ObjectType, {{"RegisterBlock", CValue("Block", ET_WSTRING)},
                                                 {row.m_OffsetName, Offset(row.m_Offset)}});
        // The context holds pointers to the block and the tag, so both are declared before it and
        // outlive it. The two numbers are the stored version and the target version.
        ZVTestUpgradeContext context(Upgrade().m_IOTag, 300, 378);
        // The block is filed under its full path while the tag names it just Block. The upgrade
        // has to resolve that name next to the tag, and the new tag keeps the short form as its
        // data source.
        context.m_Tags["Plant.PLC.Block"] = &block;
        context.SetObject(&tag, "Plant.PLC.Tag");
        row.m_Type.ChangeTagVersion(context);
        EXPECT_EQ(context.m_NewType, row.m_NewType);
        ASSERT_NE(context.m_pNew, nullptr);
        EXPECT_EQ(context.m_pNew->Text("IOItemName"), row.m_Item);
        EXPECT_EQ(context.m_pNew->Text("IODataSource"), "Block");
    }

    // The analog scale comes from the old raw data type and range.
    ZVTestValueObject block(MetadataAllenBradleyRegisterBlock(), {{"DataAddress", CValue("N7:0", ET_STRING)}});
    // DataType 4 is carried over as IOItemType 4, and the raw limits -100 and 100 keep their
    // values under the new names RawScaleMin and RawScaleMax. The negative limit shows that the
    // sign survives the conversion.
    ZVTestValueObject tag(Upgrade().m_OldAnalog, {{"RegisterBlock", CValue("Block", ET_WSTRING)},
                                                  {"WordOffset", Offset(3)},
                                                  {"DataType", CValue(4)},
                                                  {"RawMinScale", CValue(-100.0)},
                                                  {"RawMaxScale", CValue(100.0)}});
    ZVTestUpgradeContext context(Upgrade().m_IOTag, 300, 378);
    context.m_Tags["Plant.PLC.Block"] = &block;
    context.SetObject(&tag, "Plant.PLC.Level");
    MetadataAllenBradleyTagAnalog().ChangeTagVersion(context);
    // Without a new object the upgrade produced nothing to inspect, and the lines below would go
    // through a null pointer.
    ASSERT_NE(context.m_pNew, nullptr);
    EXPECT_EQ(context.m_pNew->Number("IOItemType"), 4);
    EXPECT_EQ(context.m_pNew->Number("RawScaleMin"), -100);
    EXPECT_EQ(context.m_pNew->Number("RawScaleMax"), 100);
}

} // namespace ZV_TEST_FILE_ID
