// What the plug-in registers when it loads: the driver, its tag types with
// their properties, record layouts and data-source texts, the auto-detect
// entries, the recipe table and the upgrade of the legacy data tags.
#include "AutoDetectProtocols.h"
#include "BaseTagChannel.h"
#include "BaseTagPLCDevice.h"
#include "DataAddressRegsOmron.h"
#include "DeviceIORecipeTable.h"
#include "FakeConfiguredTag.h"
#include "IODataSource.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "OmronDetect.h"
#include "OmronDriver.h"
#include "OmronDriverInstance.h"
#include "OmronLegacyTags.h"
#include "OmronModule.h"
#include "OmronTagTypes.h"
#include "TagConfiguration.h"
#include "TagUpgradeContext.h"
#include "Value.h"
#include "ZVLocale.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeDataAddress.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVObject.h"
#include "ZVPropertyDouble.h"
#include "ZVPropertyInt.h"
#include "ZVPropertyString.h"
#include "ZVTestLegacyTagUpgrade.h"
#include "ZVTestTagTypes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// Compares the metadata the plug-in registers with tables of literal expected values, so a
// deliberate change to a registration needs the matching row changed here. Types are found by name
// through ZVTestTagType or through their Metadata functions, and the loops name the current row
// with SCOPED_TRACE or a message. The layout and text tests go one step further: they build
// configuration records for a given version and read them back. The legacy tests at the end run
// the upgrade functions on old tags over one shared set of test types.
TEST(OmronRegistration, TheEntryReturnsOneDriverNamedOmron)
{
    CDriverType* driver = ZVGetDriverType();
    ASSERT_NE(driver, nullptr);
    // Compared by address: the entry has to hand out the one driver object that the tag types also
    // point to, not an equal copy.
    EXPECT_EQ(driver, &OmronDriver());
    EXPECT_EQ(driver->GetDriverName(), "Omron");
    EXPECT_EQ(driver->GetDisplayName(), "Omron");
    EXPECT_EQ(driver->GetOptions(), 1);
    EXPECT_EQ(&driver->GetModule(), &g_OmronModule);
    // One detector class per auto-detect entry; none for another name.
    CDetectDevice* serial = driver->CreateDeviceDetector(CDriverOmron::SerialDetectorName, nullptr);
    CDetectDevice* tcp = driver->CreateDeviceDetector(CDriverOmron::TCPDetectorName, nullptr);
    CDetectDevice* udp = driver->CreateDeviceDetector(CDriverOmron::UDPDetectorName, nullptr);
    // A dynamic_cast of null gives null, so each line catches a missing detector as well as one of
    // the wrong class.
    EXPECT_NE(dynamic_cast<COmronDetectSerial*>(serial), nullptr);
    EXPECT_NE(dynamic_cast<COmronDetectTCP*>(tcp), nullptr);
    EXPECT_NE(dynamic_cast<COmronDetectUDP*>(udp), nullptr);
    EXPECT_EQ(driver->CreateDeviceDetector("Omron Other", nullptr), nullptr);
    // The caller owns the detectors and gives each back with Release(). The null check is needed
    // because the expectations above do not end the test when they fail.
    for (CDetectDevice* detector : {serial, tcp, udp})
        if (detector != nullptr)
            detector->Release();
}

TEST(OmronRegistration, TagTypes)
{
    struct Row {
        char const* m_Name;
        unsigned int m_Version;
        MetadataTagType const& m_Base;
        // False means the type is expected to have no driver at all, as for OmromDeviceData, which
        // only describes run-time data.
        bool m_Driver;
        unsigned int m_Description;
        char const* m_Help;
        unsigned int m_Flags;
        int m_Icon; // -1: not creatable
        // The name of the run-time data type; nullptr means it is not checked, not that the type
        // has none.
        char const* m_DataType;
    };
    // The base column spells out the inheritance: the serial, TCP and UDP channels derive from
    // OmronChannel, and the FINS and C-mode devices from OmronDevice. "OmromDeviceData" is the
    // registered spelling, and the lookup by name depends on it.
    std::vector<Row> const rows = {
        {"OmronChannel", 100, MetadataTagChannelActive(), true, 0, nullptr, 0, -1, nullptr},
        {"OmronChannelSerial", 100, MetadataOmronChannel(), true, 102,
         "/drivers/omron/omron-tag-channel-serial.html", 1, 17, "ChannelActiveData"},
        {"OmronChannelTCP", 100, MetadataOmronChannel(), true, 101, "/drivers/omron/omron-tag-channel-tcp.html", 1,
         17, "ChannelActiveData"},
        {"OmronChannelUDP", 100, MetadataOmronChannel(), true, 108, "/drivers/omron/omron-tag-channel-udp.html", 1,
         17, "ChannelActiveData"},
        {"OmromDeviceData", 100, MetadataTagPLCDeviceScannedData(), false, 109, "/drivers/omron/omron-tag-plc.html",
         0, -1, nullptr},
        {"OmronDevice", 100, MetadataTagPLCDeviceWithSetClock(), true, 109, "/drivers/omron/omron-tag-plc.html", 0,
         -1, "OmromDeviceData"},
        {"OmronDeviceFINS", 100, MetadataOmronDevice(), true, 106, "/drivers/omron/omron-tag-plc-fins.html", 131, 14,
         "OmromDeviceData"},
        {"OmronDeviceCMode", 100, MetadataOmronDevice(), true, 107, "/drivers/omron/omron-tag-plc-host-link.html",
         131, 14, "OmromDeviceData"},
        {"OmronRegisterBlock", 100, MetadataTagRegisterBlockWord(), true, 103,
         "/drivers/omron/omron-tag-register-block.html", 131, 15, nullptr},
        {"OmronAnalog", 100, g_TagAnalogScaled, true, 105, nullptr, 512, -1, nullptr},
        {"OmronDigital", 100, MetadataTagDigital(), true, 104, nullptr, 512, -1, nullptr},
        {"OmronWord", 102, MetadataTagWord(), true, 110, nullptr, 512, -1, nullptr},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Name);
        MetadataTagType const& type = ZVTestTagType(row.m_Name);
        EXPECT_EQ(&type.GetModule(), &g_OmronModule);
        if (row.m_DataType != nullptr) {
            // Ends the test on a missing data type, before the next line would dereference it.
            ASSERT_NE(type.GetRuntimeDataType(true), nullptr);
            EXPECT_EQ(type.GetRuntimeDataType(true)->GetTypeName(), row.m_DataType);
        }
        // The data source is checked only for types where ZVExpectTagType returns true.
        if (ZVExpectTagType(type, row.m_Version, row.m_Base, row.m_Driver ? &OmronDriver() : nullptr,
                            row.m_Description, row.m_Help, row.m_Flags, row.m_Icon))
            EXPECT_NE(type.GetDataSource(), nullptr);
    }
}

// One expected property. A row's place in its list matters too, as ExpectProperties compares by
// position.
struct PropertyRow {
    char const* m_Name;
    unsigned int m_Version;
    unsigned int m_Group; // the group's name id; 0: the kit's common group
    unsigned int m_Description;
    unsigned int m_Flags;
    // The default value as the text ZVTestDefaultText makes of it, so numbers, flags and times can
    // share one column.
    char const* m_Default;
};

// Checks a type's own properties in the order they were registered; inherited ones are listed
// under the base type. A failed ASSERT leaves only this function, so the caller goes on to the
// next type.
void ExpectProperties(char const* typeName, std::vector<PropertyRow> const& rows)
{
    std::vector<CZVObjPropertyType*> const& properties = ZVTestTagType(typeName).GetProperties();
    // The sizes must agree first, or the loop could index past the end of the shorter list.
    ASSERT_EQ(properties.size(), rows.size()) << typeName;
    for (size_t i = 0; i < rows.size(); ++i) {
        PropertyRow const& row = rows[i];
        CZVObjPropertyType const& property = *properties[i];
        SCOPED_TRACE(std::string(typeName) + "." + row.m_Name);
        EXPECT_EQ(property.GetName(), row.m_Name);
        EXPECT_EQ(property.GetTargetVersion(), row.m_Version);
        ASSERT_NE(property.GetGroup(), nullptr);
        if (row.m_Group == 0) {
            // Group 0 accepts either of two shared groups, so a row does not tell which of them
            // holds the property.
            EXPECT_TRUE(property.GetGroup() == &g_PropGroupProperties || property.GetGroup() == &g_PropGroupData);
        } else {
            EXPECT_EQ(property.GetGroup()->GetGroupNameResourceId(), row.m_Group);
            // The name id is checked together with its module, because the id refers to a text in
            // that module's resources.
            EXPECT_EQ(&property.GetGroup()->GetResourceModule(), &g_OmronModule);
        }
        EXPECT_EQ(property.GetDescResourceId(), row.m_Description);
        EXPECT_EQ(property.GetFlags(), row.m_Flags) << std::hex << property.GetFlags();
        EXPECT_EQ(ZVTestDefaultText(property.GetDefaultValue()), row.m_Default);
    }
}

TEST(OmronRegistration, Properties)
{
    // The flags shared by the properties that name another tag: Channel, Device and RegisterBlock.
    constexpr unsigned int Ref = 0x211;
    ExpectProperties("OmronChannel", {{"FINSSourceNetworkAddress", 100, 5310, 5307, 0x401, "0"},
                                      {"FINSSourceNodeAddress", 100, 5310, 5308, 0x401, "7"}});
    ExpectProperties("OmronChannelSerial",
                     {{"Port", 100, 0, 5321, 0xC11, ""},
                      {"Mode", 100, 0, 5322, 0x1000411, "Baud=9600 Parity=E Data=7 Stop=2"}});
    ExpectProperties("OmronChannelTCP", {{"Host", 100, 0, 5320, 0x411, ""}, {"Port", 100, 0, 5321, 0x411, "9600"}});
    // StaticConversion came in with version 302 and stands last, so the fields before it keep
    // their offsets in older records.
    ExpectProperties("OmronChannelUDP", {{"Host", 100, 0, 5320, 0x411, ""},
                                         {"Port", 100, 0, 5321, 0x411, "9600"},
                                         {"StaticConversion", 302, 0, 5330, 0x401, "FALSE"}});
    ExpectProperties("OmromDeviceData", {{"Message", 100, 0, 5327, 12, ""}});
    ExpectProperties("OmronDeviceFINS", {{"Channel", 100, 0, 5314, Ref, ""},
                                         {"CModeUnit", 100, 0, 5319, 1, "0"},
                                         {"BridgeMode", 100, 5309, 5323, 1, "TRUE"},
                                         {"NetworkNumber", 100, 5309, 5305, 0x401, "0"},
                                         {"NodeNumber", 100, 5309, 5306, 0x401, "0"},
                                         {"UnitNumber", 100, 5309, 5315, 0x401, "0"}});
    ExpectProperties("OmronDeviceCMode", {{"Channel", 100, 0, 5314, Ref, ""},
                                          {"UnitNumber", 100, 0, 5315, 0x401, "0"},
                                          {"UseMonitorMode", 100, 0, 5301, 1, "FALSE"}});
    // MemoryAddress is at index 3 and WordCount at index 4. Later checks in these tests use those
    // indexes, so a new property placed before them has to be followed there.
    ExpectProperties("OmronRegisterBlock", {{"ScanInterval", 100, 120, 5317, 1, "T#1000ms"},
                                            {"ScanOffset", 100, 120, 5318, 1, "T#0ms"},
                                            {"Device", 100, 121, 5302, Ref, ""},
                                            {"MemoryAddress", 108, 121, 5329, 0x04000411, ""},
                                            {"WordCount", 100, 121, 5312, 1, "16"}});
    ExpectProperties("OmronDigital", {{"AllowControls", 100, 122, 5324, 1, "FALSE"},
                                      {"RegisterBlock", 100, 122, 5316, Ref, ""},
                                      {"BitOffset", 100, 122, 5300, 1, "0"}});
    // Every property here has target version 102, the same as the version of the OmronWord type in
    // the TagTypes test.
    ExpectProperties("OmronWord", {{"AllowControls", 102, 122, 5324, 1, "FALSE"},
                                   {"RegisterBlock", 102, 122, 5316, Ref, ""},
                                   {"RegisterBlockOffset", 102, 122, 5303, 1, "0"}});

    // A Host Link device sits on a serial channel only; a FINS device on any.
    auto refType = [](char const* type) {
        // Relies on Channel being the first property of both device types. If it is not a
        // reference, the cast gives null and the "?" makes the comparison fail instead of
        // crashing.
        auto const* channel = dynamic_cast<CZVObjPropertyTypeRef const*>(ZVTestTagType(type).GetProperties()[0]);
        return channel != nullptr ? channel->GetRefTagTypeName() : std::string("?");
    };
    EXPECT_EQ(refType("OmronDeviceCMode"), "OmronChannelSerial");
    // Naming the common base admits the serial, TCP and UDP channels, which all derive from it.
    EXPECT_EQ(refType("OmronDeviceFINS"), "OmronChannel");
    EXPECT_EQ(ZVTestDefaultText(ZVTestTagType("OmronRegisterBlock").GetProperties()[4]->GetMinimumValue()), "1");

    std::vector<std::string> commands;
    for (CMetadataTagCommand const* command : MetadataOmronDevice().GetOwnTagCommands())
        commands.push_back(command->GetName());
    // Own commands only: SetClock, which the devices also take, is not registered by OmronDevice
    // itself.
    EXPECT_EQ(commands, (std::vector<std::string>{"DirectWriteBit", "DirectWriteWord"}));
}

// The records the run-time tags read lie at fixed offsets after the kit's
// part, at every version.
TEST(OmronRegistration, RecordLayoutsBySize)
{
    struct Row {
        char const* m_Type;
        unsigned int m_Version;
        std::vector<std::pair<unsigned int, char const*>> m_Fields; // (offset in the plug-in part, name)
        // The size of the whole plug-in part at that version, which also catches a field added at
        // the end.
        unsigned int m_PartSize;
    };
    // The offsets follow from the field sizes. In the serial channel two single bytes are followed
    // by two 8-byte strings: 0, 1, 2, 10, end 18. The register block shows a field in the middle:
    // at version 107 WordCount is at 24 and the part is 26 bytes; from 108 on the 8-byte
    // MemoryAddress takes offset 24, which moves WordCount to 32 and the end to 34.
    std::vector<Row> const rows = {
        {"OmronChannelSerial", 378,
         {{0, "FINSSourceNetworkAddress"}, {1, "FINSSourceNodeAddress"}, {2, "Port"}, {10, "Mode"}}, 18},
        {"OmronChannelTCP", 378, {{0, "FINSSourceNetworkAddress"}, {2, "Host"}, {10, "Port"}}, 18},
        {"OmronChannelUDP", 301, {{2, "Host"}, {10, "Port"}}, 18},
        {"OmronChannelUDP", 302, {{2, "Host"}, {10, "Port"}, {18, "StaticConversion"}}, 19},
        {"OmronDeviceFINS", 378,
         {{0, "Channel"}, {8, "CModeUnit"}, {9, "BridgeMode"}, {10, "NetworkNumber"}, {11, "NodeNumber"},
          {12, "UnitNumber"}},
         13},
        {"OmronDeviceCMode", 378, {{0, "Channel"}, {8, "UnitNumber"}, {9, "UseMonitorMode"}}, 10},
        {"OmronRegisterBlock", 107, {{0, "ScanInterval"}, {8, "ScanOffset"}, {16, "Device"}, {24, "WordCount"}},
         26},
        {"OmronRegisterBlock", 378,
         {{0, "ScanInterval"}, {8, "ScanOffset"}, {16, "Device"}, {24, "MemoryAddress"}, {32, "WordCount"}}, 34},
    };
    for (Row const& row : rows) {
        std::string const name = row.m_Type;
        SCOPED_TRACE(name + " " + std::to_string(row.m_Version));
        // The plug-in part begins where the kit's part ends, and that size depends on the kind of
        // tag and the version. The kind is read from the type name; "OmronRegisterBlock" holds
        // neither word and so takes the plain tag base.
        unsigned int const start = name.find("Channel") != std::string::npos
                                       ? CBaseTagChannelActive::GetTagChannelActiveConfigSize(row.m_Version)
                                   : name.find("Device") != std::string::npos
                                       ? BaseTagPLCDeviceScanned::GetPLCDeviceScannedConfigSize(row.m_Version)
                                       : GetSizeOfTagBaseConfigStr(row.m_Version);
        ZVExpectConfigurationPart(ZVTestTagType(row.m_Type), row.m_Version, start, row.m_Fields, row.m_PartSize);
    }
    unsigned int configurationSize = 0;
    unsigned int dataSize = 0;
    // The device's data size is reached in two ways, through the creatable type and through the
    // layout of OmronDeviceData's metadata, and both must agree, or the tag would read its data at
    // wrong places.
    MetadataOmronDeviceFINS().GetCreatable()->GetSizes(378, configurationSize, dataSize);
    EXPECT_EQ(dataSize, BaseTagPLCDevice::GetPLCDeviceDataSize() + 18);
    EXPECT_EQ(MetadataTagDataLayout(378, MetadataOmronDeviceData()).GetTotalSize(), dataSize);
}

// A UDP channel stored before version 302 has no "StaticConversion" byte:
// read through its version's layout the setting is off.
TEST(OmronRegistration, UDPChannelBefore302HasNoStaticConversion)
{
    // The last version without the field and the first one with it.
    for (unsigned int version : {301u, 302u}) {
        MetadataTagMemoryLayout const layout(version, MetadataOmronChannelUDP());
        // TRUE is passed for both versions. At 301 the layout has no place for it, so the value is
        // dropped and 0 is read back; at 302 it comes back as 1.
        TagConfiguration const configuration =
            BuildTagConfiguration(layout, 0, {{"StaticConversion", CValue(true)}});
        uint8_t value = 0;
        ReadTagConfigurationField(layout, configuration, "StaticConversion", &value, sizeof value);
        EXPECT_EQ(value, version >= 302 ? 1 : 0) << version;
    }
}

// A register block of flags counts bits: 20 flags fit in 2 words.
TEST(OmronRegistration, RegisterBlockWordsOfABitAddress)
{
    MetadataTagType const& type = MetadataOmronRegisterBlock();
    // A minimal register block with just the two properties the size calculation needs, bound to
    // the type's own entries for MemoryAddress and WordCount. The count is fixed at 20 and the
    // address is set for each case.
    struct Block : ZVTestLegacyObject {
        explicit Block(MetadataTagType const& blockType)
            : ZVTestLegacyObject(blockType), address(this, blockType.GetProperties()[3], false),
              count(this, blockType.GetProperties()[4], 20)
        {}
        CZVPropertyString address;
        CZVPropertyInt count;
    };
    // TS10 and CS0 address single flags, so 20 of them round up to 2 words of 16 bits. DM100
    // addresses words, so the count stays 20.
    for (auto [address, words] : {std::pair{"TS10", 2u}, std::pair{"CS0", 2u}, std::pair{"DM100", 20u}}) {
        Block block(type);
        block.address = address;
        EXPECT_EQ(type.GetRuntimeDataType(false)->GetVariableArraySize(block), words) << address;
    }
    ASSERT_NE(type.GetRuntimeDataType(false)->GetVariableArray(), nullptr);
    // The name carries the word count padded to four digits, here 2 as 0002.
    EXPECT_EQ(type.GetRuntimeDataType(false)->GetVariableArray()->GetDataTypeName(2),
              "TagRegisterBlock0002WordsData");
}

TEST(OmronRegistration, DataSourceTexts)
{
    struct Case {
        MetadataTagType const& m_Type;
        // Only the properties a case is about; those left out are not given to
        // BuildTagConfiguration.
        std::map<std::string, CValue> m_Values;
        char const* m_Text;
    };
    // The two FINS cases cover both forms of the text. BridgeMode is TRUE by default, so the first
    // names network, node and unit; with FALSE only the unit appears. A device without a channel
    // says "No Channel".
    Case const cases[] = {
        {MetadataOmronChannelSerial(), {{"Port", CValue("/dev/ttyS1", ET_WSTRING)}}, "/dev/ttyS1"},
        {MetadataOmronChannelUDP(), {{"Host", CValue("10.0.0.5", ET_WSTRING)}}, "10.0.0.5"},
        {MetadataOmronDeviceCMode(),
         {{"UnitNumber", CValue(3LL, ET_USINT)}, {"Channel", CValue("Line", ET_WSTRING)}},
         "HostLink 3, Channel 'Line'"},
        {MetadataOmronDeviceFINS(),
         {{"NetworkNumber", CValue(1LL, ET_USINT)},
          {"NodeNumber", CValue(2LL, ET_USINT)},
          {"UnitNumber", CValue(3LL, ET_USINT)}},
         "FINS Net 1 Node 2 Unit 3, No Channel"},
        {MetadataOmronDeviceFINS(),
         {{"BridgeMode", CValue(false)}, {"UnitNumber", CValue(3LL, ET_USINT)},
          {"Channel", CValue("Eth", ET_WSTRING)}},
         "FINS Unit 3, Channel 'Eth'"},
        {MetadataOmronRegisterBlock(),
         {{"MemoryAddress", CValue("DM100", ET_WSTRING)}, {"Device", CValue("PLC", ET_WSTRING)}},
         "DM100, Device 'PLC'"},
    };
    for (Case const& c : cases) {
        TagConfiguration const configuration =
            BuildTagConfiguration(MetadataTagMemoryLayout(378, c.m_Type), 0, c.m_Values);
        EXPECT_EQ(DataSourceTextOf(c.m_Type, configuration), c.m_Text);
    }
    // I/O tags address devices and register blocks in the Omron scheme.
    for (MetadataTagType const* type :
         {&MetadataOmronDeviceFINS(), &MetadataOmronDeviceCMode(), &MetadataOmronRegisterBlock()}) {
        // Starts at 0, which differs from the expected 4, so a call that leaves it untouched fails
        // the test.
        uint8_t kind = 0;
        uint8_t scheme = 0;
        // No values are given: kind and scheme have to come from the type, even for a tag whose
        // address is not set yet.
        TagConfiguration const configuration = BuildTagConfiguration(MetadataTagMemoryLayout(378, *type), 0, {});
        EXPECT_TRUE(IODataSource::GetIODataSourceAddressMetadata(*type, configuration, kind, scheme));
        EXPECT_EQ(kind, 4);
        EXPECT_EQ(scheme, DataAddressRegs::AddressSchemeOmron);
    }
}

TEST(OmronRegistration, AutoDetectEntries)
{
    CAutoDetectProtocols protocols;
    OmronDriver().EnumerateAutoDetectProtocols(CZVLocale(), 25, protocols);
    struct Row {
        char const* m_Detector;
        char const* m_Help;
        // Also chooses the checks below: 1 is the serial entry with baud rates and frame formats,
        // the others are network entries with a port.
        unsigned int m_Type;
        char const* m_Protocol;
        std::vector<std::string> m_Guides;
    };
    std::vector<std::string> const serialGuides{"/drivers/omron/setup-cs-cj-serial-port.html",
                                                "/drivers/omron/setup-c200h-lk201.html"};
    std::vector<std::string> const ethernetGuides{"/drivers/omron/omron-ethernet.html",
                                                  "/drivers/omron/setup-cs-cj-ethernet.html"};
    std::vector<Row> const rows = {
        {"Omron Serial", "/drivers/omron/auto-detect-serial.html", 1, "Omron Host Link/FINS", serialGuides},
        {"Omron FINS/TCP", "/drivers/omron/auto-detect-tcp.html", 3, "Omron FINS/TCP", ethernetGuides},
        {"Omron FINS/UDP", "/drivers/omron/auto-detect-udp.html", 2, "Omron FINS/UDP", ethernetGuides},
    };
    // Needed before the loop, which steps the detector iterator along with the rows and would
    // otherwise run past the end. It also means the detectors are expected in the order of the
    // rows.
    ASSERT_EQ(protocols.GetDetectors().size(), rows.size());
    auto detector = protocols.GetDetectors().begin();
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Detector);
        EXPECT_EQ(detector->m_DetectorName, row.m_Detector);
        EXPECT_EQ(detector->m_HelpPath, row.m_Help);
        EXPECT_EQ(detector->m_CommunicationType, row.m_Type);
        EXPECT_EQ(detector->m_DriverName, "Omron");
        // The links are copied out so the whole list is compared at once, with its count and
        // order.
        std::vector<std::string> guides;
        for (unsigned int i = 0; i < detector->m_SetupHelpLinks.GetCount(); ++i)
            guides.push_back(detector->m_SetupHelpLinks.GetHelpLink(static_cast<int>(i))->m_Link);
        EXPECT_EQ(guides, row.m_Guides);
        ASSERT_EQ(detector->m_Protocols.size(), 1u);
        CAutoDetectProtocols::Protocol const& protocol = detector->m_Protocols.front();
        EXPECT_EQ(protocol.m_Name, row.m_Protocol);
        if (row.m_Type == 1) {
            EXPECT_EQ(protocol.m_OptionFlags, 15);
            EXPECT_EQ(protocol.m_AddressTo, 31u);
            // The baud rates come as a pointer and a count. The order is compared as well: 9600
            // comes first, then 4800, not sorted by speed.
            EXPECT_EQ(std::vector<uint32_t>(protocol.m_BaudRates, protocol.m_BaudRates + protocol.m_BaudCount),
                      (std::vector<uint32_t>{9600, 4800, 19200, 2400}));
            std::vector<uint32_t> formats;
            for (uint32_t i = 0; i < protocol.m_FrameFormatCount; ++i)
                formats.push_back(protocol.m_FrameFormats[i].GetAsInteger());
            EXPECT_EQ(formats, (std::vector<uint32_t>{0x070202, 0x070102, 0x080202, 0x080102}));
            EXPECT_EQ(protocol.m_MinimumDataBits, 7);
        } else {
            EXPECT_EQ(protocol.m_OptionFlags, 48);
            EXPECT_EQ(protocol.m_IPPort, 9600);
        }
        ++detector;
    }
}

TEST(OmronRegistration, RecipeTable)
{
    CDeviceIORecipeTable const& table = *OmronDriver().GetDetectDeviceRecipeTable();
    struct Row {
        char const* m_Model;
        char const* m_Row;
        char const* m_Last;
    };
    // Model text, the row it must find, and the recipe of that row's last group. An unknown model
    // falls back to "Generic Omron". "CPM1-20" finds "CPM1(A)-20" without the letter in brackets,
    // and "CPM2C-40" finds "CPM2*-40" through the wildcard. CP1L-EM40 has a row apart from the
    // CP1L-M models, with another last recipe.
    Row const rows[] = {
        {"Something else", "Generic Omron", "6 DI"},
        {"CPM1-20", "CPM1(A)-20", "Label AI_n 2 CPMAdj"},
        {"CPM2C-40", "CPM2*-40", "Label AI_n 2 CPMAdj"},
        {"CP1L-M60", "CP1L-M60", "Label AI_n CP1LAdj CP1LAI"},
        {"CP1L-EM40", "CP1L-EM40", "Label AI_n 2 CP1LEAI"},
    };
    for (Row const& row : rows) {
        DeviceIORecipeModel const& model = table.FindModel(row.m_Model);
        EXPECT_STREQ(model.m_Name, row.m_Row) << row.m_Model;
        // Calling back() on an empty list is undefined, so this stops the test first.
        ASSERT_FALSE(model.m_Groups.empty());
        EXPECT_STREQ(model.m_Groups.back().m_Recipe, row.m_Last) << row.m_Model;
    }
}

// --- legacy upgrade ---------------------------------------------------------------------

DataAddressRegs::AddressSchemeType OmronScheme(unsigned int, CZVObject const*, CZVObject const*)
{
    // Ignores its arguments: each legacy block in these tests is addressed in the Omron scheme.
    return DataAddressRegs::AddressSchemeOmron;
}

// Built on first use rather than at program start, so it does not depend on the order in which
// globals of other source files are set up. Both legacy tests share the one object.
ZVTestLegacyUpgradeTypes const& Types()
{
    static ZVTestLegacyUpgradeTypes const types(g_OmronModule, "OmronTest", "MemoryAddress", OmronScheme);
    return types;
}

TEST(OmronLegacyUpgrade, TagsBecomeGenericIOTagsAtTheirAddress)
{
    // Each row gives the block's address, a word offset, a bit offset, and the expected new type
    // and address. Bit 20 from CIO100 is one word and 4 bits on, so 101.04, written without the
    // CIO prefix. Word offset 7 from DM100 gives DM107, and EM3:100 plus 2 keeps its bank as
    // EM3:102. With no block address the tag is still converted, but its address stays empty and
    // the offset 3 is not used.
    ZVExpectLegacyUpgrades(Types(), 100, {
        {"DigitalTwentyBitsOn", UpgradeOmronDigital, "CIO100", 0, 20, "IODataTagDigital", "101.04"},
        {"DigitalAtTheBlock", UpgradeOmronDigital, "DM5", 0, 0, "IODataTagDigital", "DM5.00"},
        {"Word", UpgradeOmronWord, "DM100", 7, 0, "IODataTagWord", "DM107"},
        {"AnalogOnEM", UpgradeOmronAnalog, "EM3:100", 2, 0, "IODataTagAnalog", "EM3:102"},
        {"NoAddress", UpgradeOmronWord, "", 3, 0, "IODataTagWord", ""},
    });
}

// The analog tag takes its old data type and raw range as its scale; other
// kinds keep theirs.
TEST(OmronLegacyUpgrade, AnalogKeepsItsScale)
{
    // UpgradeOmronAnalog is the kind that takes over a scale; UpgradeOmronWord is passed as the
    // other kind for comparison.
    ZVExpectLegacyAnalogScale(Types(), 100, "DM0", UpgradeOmronAnalog, UpgradeOmronWord);
}

} // namespace ZV_TEST_FILE_ID
