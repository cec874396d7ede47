/*
 * Pins down what the Modbus driver library registers with the kit: tag types, properties, memory
 * layouts, commands, message texts, setup guides, detection recipes and auto-detect protocols.
 * Most tests hold a table of expected rows and walk it beside the registered metadata, looking
 * types up by name and comparing shared objects by address. Positions matter as well as contents,
 * because properties are compared in order and some checks pick one by index. Versions matter too,
 * since a property may exist for part of the version range, which moves or reuses offsets in a
 * tag's configuration.
 */
#include "AutoDetectProtocols.h"
#include "BaseTagChannel.h"
#include "BaseTagPLCDevice.h"
#include "DetectDevice.h"
#include "DeviceIORecipeTable.h"
#include "DriverModbus.h"
#include "HelpLinkCollection.h"
#include "IODataSource.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "ModbusModule.h"
#include "ModbusTagChannel.h"
#include "ModbusTagPLCDevice.h"
#include "ModbusTagRegisterBlock.h"
#include "TagConfiguration.h"
#include "ZVLocale.h"
#include "ZVModule.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVObject.h"
#include "ZVPropertyInt.h"
#include "ZVPropertyString.h"
#include "ZVTestTagTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

namespace {

// One expected property. m_Version is either a plain first version or a range packed into one
// number, as in Range335To345, and m_Options stays empty for a property that is not an
// enumeration.
struct PropertyRow {
    char const* m_Name;
    unsigned int m_Version;
    unsigned int m_Group;  // the group's name id; 0: the kit's common group
    unsigned int m_Description;
    unsigned int m_Flags;
    char const* m_Default;
    std::vector<unsigned int> m_Options;  // enumeration option ids
};

// Compares a type's properties with the rows position by position, so a reordered property fails
// even when its contents are right. A failed ASSERT leaves this helper but not the calling test,
// which goes on to the next type.
void ExpectProperties(MetadataTagType const& type, std::vector<PropertyRow> const& rows)
{
    std::vector<CZVObjPropertyType*> const& properties = type.GetProperties();
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(properties.size(), rows.size()) << type.GetTypeName();
    for (size_t i = 0; i < rows.size(); ++i) {
        PropertyRow const& row = rows[i];
        CZVObjPropertyType const& property = *properties[i];
        SCOPED_TRACE(type.GetTypeName() + "." + row.m_Name);
        EXPECT_EQ(property.GetName(), row.m_Name);
        EXPECT_EQ(property.GetTargetVersion(), row.m_Version);
        ASSERT_NE(property.GetGroup(), nullptr);
        // Group 0 accepts either of two shared kit groups, compared by address. Other groups are
        // identified by their name id, and the module is checked as well because an id has meaning
        // only within its own module.
        if (row.m_Group == 0) {
            EXPECT_TRUE(property.GetGroup() == &g_PropGroupProperties || property.GetGroup() == &g_PropGroupData);
        } else {
            EXPECT_EQ(property.GetGroup()->GetGroupNameResourceId(), row.m_Group);
            EXPECT_EQ(&property.GetGroup()->GetResourceModule(), &g_ModbusModule);
        }
        EXPECT_EQ(property.GetDescResourceId(), row.m_Description);
        EXPECT_EQ(property.GetFlags(), row.m_Flags) << std::hex << property.GetFlags();
        EXPECT_EQ(ZVTestDefaultText(property.GetDefaultValue()), row.m_Default);
        // The cast gives null for a property that is not an enumeration, which leaves the options
        // empty. An enumeration whose row lists no options therefore fails, and so does a plain
        // property whose row lists some.
        auto const* enumeration = dynamic_cast<CZVObjPropertyTypeEnum const*>(&property);
        std::vector<unsigned int> options;
        if (enumeration != nullptr)
            options.assign(enumeration->GetOptionIds(), enumeration->GetOptionIds() + enumeration->GetOptionCount());
        EXPECT_EQ(options, row.m_Options);
    }
}

// The low 16 bits hold the first version and the high 16 bits the last, both inclusive: 335 is
// 0x014F and 345 is 0x0159, so the packed value is 0x0159014F. The layout test shows these
// properties present at 345 and replaced by 378.
constexpr unsigned int Range335To345 = (345u << 16) | 335u;
// The two flag sets differ only in bit 0x400: the block's Register carries it, while the device's
// poll and communication check addresses do not.
constexpr unsigned int DataAddressFlags = 0x04000411;
constexpr unsigned int DataAddressEnabledFlags = 0x04000011;

} // namespace

// Two calls must return the same address, which is also that of ModbusDriver(), so the exported
// entry hands out one shared object rather than creating a driver for each caller.
TEST(ModbusRegistration, TheEntryReturnsOneDriverNamedModbus)
{
    CDriverType* first = ZVGetDriverType();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, ZVGetDriverType());
    EXPECT_EQ(first, &ModbusDriver());
    EXPECT_EQ(first->GetDriverName(), "Modbus");
    EXPECT_EQ(first->GetDisplayName(), "Modbus");
    EXPECT_EQ(first->GetOptions(), 1);
    EXPECT_EQ(&first->GetModule(), &g_ModbusModule);
}

TEST(ModbusRegistration, TagTypes)
{
    // One expected tag type. m_Base refers to the registered base type itself, m_Driver tells
    // whether the type must name the Modbus driver or none, and a null m_DataType skips the
    // runtime data check for that row.
    struct Row {
        char const* m_Name;
        unsigned int m_Version;
        MetadataTagType const& m_Base;
        bool m_Driver;
        unsigned int m_Description;
        char const* m_Help;
        unsigned int m_Flags;
        int m_Icon;  // -1: not creatable
        char const* m_DataType;
    };
    std::vector<Row> const rows = {
        {"ModbusChannel", 100, MetadataTagChannelActive(), false, 0, "", 0, -1, nullptr},
        {"ModbusChannelTCP", 100, ZVTestTagType("ModbusChannel"), true, 101, "/drivers/modbus/modbus-tag-channel-tcp.html", 1,
         17, "ChannelActiveData"},
        {"ModbusChannelSerial", 100, ZVTestTagType("ModbusChannel"), true, 102,
         "/drivers/modbus/modbus-tag-channel-serial.html", 1, 17, "ChannelActiveData"},
        {"ModbusDeviceData", 100, MetadataTagPLCDeviceScannedData(), false, 106, "", 0, -1, nullptr},
        {"ModbusDevice", 100, MetadataTagPLCDeviceScanned(), true, 106, "/drivers/modbus/modbus-tag-plc-device.html",
         0x83, 14, "ModbusDeviceData"},
        {"ModbusRegisterBlock", 100, MetadataTagRegisterBlockWord(), true, 103,
         "/drivers/modbus/modbus-tag-register-block.html", 0x83, 15, nullptr},
        {"ModbusAnalog", 100, g_TagAnalogScaled, true, 105, nullptr, 0x200, -1, nullptr},
        {"ModbusDigital", 100, MetadataTagDigital(), true, 104, nullptr, 0x200, -1, nullptr},
        {"ModbusWord", 102, MetadataTagWord(), true, 107, nullptr, 0x200, -1, nullptr},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Name);
        MetadataTagType const& type = ZVTestTagType(row.m_Name);
        EXPECT_EQ(&type.GetModule(), &g_ModbusModule);
        // When the basic comparison fails, the rest of the row is skipped and the loop moves on,
        // so one bad type does not hide the results of the others.
        if (!ZVExpectTagType(type, row.m_Version, row.m_Base, row.m_Driver ? &ModbusDriver() : nullptr,
                             row.m_Description, row.m_Help, row.m_Flags, row.m_Icon))
            continue;
        EXPECT_NE(type.GetDataSource(), nullptr);
        if (row.m_DataType != nullptr) {
            ASSERT_NE(type.GetRuntimeDataType(true), nullptr);
            EXPECT_EQ(type.GetRuntimeDataType(true)->GetTypeName(), row.m_DataType);
        }
    }
    // The accessor functions must return the very objects that the lookup by name finds; a second
    // instance with equal contents would fail here.
    EXPECT_EQ(&MetadataModbusChannelTCP(), &ZVTestTagType("ModbusChannelTCP"));
    EXPECT_EQ(&MetadataModbusChannelSerial(), &ZVTestTagType("ModbusChannelSerial"));
    EXPECT_EQ(&MetadataModbusDevice(), &ZVTestTagType("ModbusDevice"));
    EXPECT_EQ(&ModbusDeviceData(), &ZVTestTagType("ModbusDeviceData"));
    EXPECT_EQ(&MetadataModbusRegisterBlock(), &ZVTestTagType("ModbusRegisterBlock"));
}

// The library registers its types in one order when it loads.
TEST(ModbusRegistration, RegistrationOrder)
{
    std::vector<std::string> names;
    // Searching backwards from position 0 can match only at the start, so rfind works as a prefix
    // test. Together with the module check it leaves out types of other libraries. The vector
    // comparison then covers both the order and the absence of extra types.
    for (MetadataTagType const* type : MetadataTagType::GetTagTypes())
        if (&type->GetModule() == &g_ModbusModule && type->GetTypeName().rfind("Modbus", 0) == 0)
            names.push_back(type->GetTypeName());
    EXPECT_EQ(names, (std::vector<std::string>{"ModbusChannel", "ModbusChannelTCP", "ModbusChannelSerial",
                                               "ModbusAnalog", "ModbusDigital", "ModbusWord", "ModbusDeviceData",
                                               "ModbusDevice", "ModbusRegisterBlock"}));
}

TEST(ModbusRegistration, ConfigurationProperties)
{
    // The rows stand in registration order, which the index lookups at the end of this test and in
    // ConfiguredBlock depend on. Inserting a property before one of those positions means changing
    // the indexes too.
    ExpectProperties(ZVTestTagType("ModbusChannelTCP"), {
                                                   {"Host", 100, 0, 5411, 0x411, "", {}},
                                                   {"Port", 100, 0, 5407, 0x411, "502", {}},
                                                   {"Protocol", 100, 0, 5413, 0x401, "0", {147, 148}},
                                               });
    ExpectProperties(ZVTestTagType("ModbusChannelSerial"),
                     {
                         {"Port", 100, 0, 5407, 0xC11, "", {}},
                         {"Mode", 100, 0, 5401, 0x01000411, "Baud=9600 Parity=N Data=8 Stop=1", {}},
                         {"Protocol", 100, 0, 5413, 0x401, "0", {145, 146}},
                         {"TransmitDelay", 334, 0, 5423, 0x401, "4", {}},
                     });
    // The Poll properties end at version 345 and their CommCheck counterparts begin at 346, so no
    // version has both. The list still contains both sets, interleaved, because it is not filtered
    // by version.
    ExpectProperties(ZVTestTagType("ModbusDevice"),
                     {
                         {"Channel", 100, 114, 5409, 0x211, "", {}},
                         {"Unit", 100, 114, 5412, 0x401, "1", {}},
                         {"WordOrder", 101, 113, 5419, 0x1, "0", {5421, 5420}},
                         {"HasCommand22", 335, 113, 5410, 0x1, "FALSE", {}},
                         {"PollMethod", Range335To345, 115, 5425, 0x1, "0", {120, 121}},
                         {"CommCheckMethod", 346, 115, 5430, 0x1, "0", {120, 121}},
                         {"PollRegisterAddress", Range335To345, 115, 5426, DataAddressEnabledFlags, "", {}},
                         {"CommCheckRegisterAddress", 346, 115, 5431, DataAddressEnabledFlags, "", {}},
                         {"PollRegisterCount", Range335To345, 115, 5427, 0x1, "1", {}},
                         {"CommCheckRegisterCount", 346, 115, 5432, 0x1, "1", {}},
                         {"HasCommand05", 336, 113, 5417, 0x1, "TRUE", {}},
                         {"HasCommand06", 336, 113, 5418, 0x1, "TRUE", {}},
                         {"HasCommand15", 336, 113, 5428, 0x1, "TRUE", {}},
                         {"HasCommand16", 336, 113, 5429, 0x1, "TRUE", {}},
                     });
    ExpectProperties(ZVTestTagType("ModbusDeviceData"), {
                                                   {"ActualPollMethod", 100, 0, 5422, 0xC, "0", {}},
                                                   {"ActualPollAddress", 100, 0, 5424, 0xC, "", {}},
                                               });
    ExpectProperties(ZVTestTagType("ModbusRegisterBlock"), {
                                                      {"ScanInterval", 100, 110, 5404, 0x1, "T#1000ms", {}},
                                                      {"ScanOffset", 100, 110, 5405, 0x1, "T#0ms", {}},
                                                      {"Device", 100, 111, 5406, 0x211, "", {}},
                                                      {"Register", 108, 111, 5408, DataAddressFlags, "", {}},
                                                      {"RegisterCount", 100, 111, 5414, 0x1, "16", {}},
                                                  });
    ExpectProperties(ZVTestTagType("ModbusAnalog"), {
                                               {"AllowControls", 100, 0, 5416, 0x1, "FALSE", {}},
                                               {"RegisterBlock", 100, 0, 5415, 0x211, "", {}},
                                               {"RegisterBlockOffset", 100, 0, 5403, 0x1, "0", {}},
                                           });
    ExpectProperties(ZVTestTagType("ModbusDigital"), {
                                                {"AllowControls", 100, 0, 5416, 0x1, "FALSE", {}},
                                                {"RegisterBlock", 100, 0, 5415, 0x211, "", {}},
                                                {"BitOffset", 100, 0, 5400, 0x1, "0", {}},
                                            });
    ExpectProperties(ZVTestTagType("ModbusWord"), {
                                             {"AllowControls", 102, 0, 5416, 0x1, "FALSE", {}},
                                             {"RegisterBlock", 102, 0, 5415, 0x211, "", {}},
                                             {"RegisterBlockOffset", 102, 0, 5400, 0x1, "0", {}},
                                         });

    // Index 3 is TransmitDelay, which is enabled while Protocol has the value 0, its default.
    CZVObjPropertyType const& transmitDelay = *ZVTestTagType("ModbusChannelSerial").GetProperties()[3];
    EXPECT_EQ(transmitDelay.GetEnableExpression(), "Protocol = 0");
    // Index 4 is RegisterCount, so a block has at least one register.
    CZVObjPropertyType const& count = *ZVTestTagType("ModbusRegisterBlock").GetProperties()[4];
    EXPECT_EQ(ZVTestDefaultText(count.GetMinimumValue()), "1");
    // Index 9 is CommCheckRegisterCount, the entry that applies from version 346; its count must
    // lie between 1 and 8.
    CZVObjPropertyType const& pollCount = *ZVTestTagType("ModbusDevice").GetProperties()[9];
    EXPECT_EQ(ZVTestDefaultText(pollCount.GetMinimumValue()), "1");
    EXPECT_EQ(ZVTestDefaultText(pollCount.GetMaximumValue()), "8");
}

// The tags read their fields at fixed offsets after the kit's part: the
// registered properties must lay out exactly there, at every version.
TEST(ModbusRegistration, FieldsLieWhereTheTagsReadThem)
{
    // One type at one version. Offsets count from the start of the Modbus part, not of the whole
    // configuration, and m_PartSize is the length of that part, so a field added at the end is
    // noticed even if no row names it.
    struct Row {
        char const* m_Type;
        unsigned int m_Version;
        std::vector<std::pair<unsigned int, char const*>> m_Fields;  // (offset in the Modbus part, name)
        unsigned int m_PartSize;
    };
    // The versions are chosen around layout changes. TransmitDelay adds two bytes at 334, taking
    // the serial channel from 17 to 19. The device grows from 10 bytes at 334 to 22 at 335, then
    // to 26 with the four command switches. At 378 the CommCheck fields occupy offsets 11, 12 and
    // 20, exactly where the Poll fields were, so code reading those offsets works for either set.
    std::vector<Row> const rows = {
        {"ModbusChannelTCP", 378, {{0, "Host"}, {8, "Port"}, {16, "Protocol"}}, 17},
        {"ModbusChannelSerial", 333, {{0, "Port"}, {8, "Mode"}, {16, "Protocol"}}, 17},
        {"ModbusChannelSerial", 334, {{0, "Port"}, {8, "Mode"}, {16, "Protocol"}, {17, "TransmitDelay"}}, 19},
        {"ModbusDevice", 334, {{0, "Channel"}, {8, "Unit"}, {9, "WordOrder"}}, 10},
        {"ModbusDevice",
         335,
         {{8, "Unit"},
          {10, "HasCommand22"},
          {11, "PollMethod"},
          {12, "PollRegisterAddress"},
          {20, "PollRegisterCount"}},
         22},
        {"ModbusDevice", 345, {{11, "PollMethod"}, {22, "HasCommand05"}, {25, "HasCommand16"}}, 26},
        {"ModbusDevice",
         378,
         {{11, "CommCheckMethod"},
          {12, "CommCheckRegisterAddress"},
          {20, "CommCheckRegisterCount"},
          {22, "HasCommand05"},
          {23, "HasCommand06"},
          {24, "HasCommand15"},
          {25, "HasCommand16"}},
         26},
        {"ModbusRegisterBlock",
         378,
         {{0, "ScanInterval"}, {8, "ScanOffset"}, {16, "Device"}, {24, "Register"}, {32, "RegisterCount"}},
         34},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.m_Type) + " " + std::to_string(row.m_Version));
        std::string const name = row.m_Type;
        // The Modbus part begins where the kit's part ends, and that depends on the base type:
        // channels follow the active channel's configuration, the device follows the scanned PLC
        // device's, and the register block follows the plain tag's. The kit's part has its own
        // size for each version, hence the version argument.
        unsigned int const start = name.find("Channel") != std::string::npos
                                       ? CBaseTagChannelActive::GetTagChannelActiveConfigSize(row.m_Version)
                                   : name == "ModbusDevice"
                                       ? BaseTagPLCDeviceScanned::GetPLCDeviceScannedConfigSize(row.m_Version)
                                       : GetSizeOfTagBaseConfigStr(row.m_Version);
        ZVExpectConfigurationPart(ZVTestTagType(row.m_Type), row.m_Version, start, row.m_Fields, row.m_PartSize);
    }

    // GetSizes fills both variables on each call, so the device's data size has to be checked
    // before the call for the register block overwrites it.
    unsigned int configurationSize = 0;
    unsigned int dataSize = 0;
    ZVTestTagType("ModbusDevice").GetCreatable()->GetSizes(378, configurationSize, dataSize);
    EXPECT_EQ(dataSize, BaseTagPLCDevice::GetPLCDeviceDataSize() + 11);
    // The size the creatable reports must equal the size computed from the registered data
    // properties; a data field added on one side only breaks this.
    EXPECT_EQ(MetadataTagDataLayout(378, ModbusDeviceData()).GetTotalSize(), dataSize);
    ZVTestTagType("ModbusRegisterBlock").GetCreatable()->GetSizes(378, configurationSize, dataSize);
    // The block reports no fixed data size, as its words form a variable array whose length
    // follows from the configured address and count.
    EXPECT_EQ(dataSize, 0u);
}

// A configured register block: "Register" and "RegisterCount".
class ConfiguredBlock : public CZVObject {
public:
    // Indexes 3 and 4 are Register and RegisterCount in the block's property list. Both properties
    // take this object as their owner, so they are members and live exactly as long as it does.
    ConfiguredBlock(std::string const& address, int count)
        : CZVObject(&MetadataModbusRegisterBlock()),
          m_Register(this, MetadataModbusRegisterBlock().GetProperties()[3], address, false),
          m_Count(this, MetadataModbusRegisterBlock().GetProperties()[4], count)
    {
    }
    CZVObjectType const* GetZVObjectType() const override { return GetConstructedObjectType(); }

private:
    CZVPropertyString m_Register;
    CZVPropertyInt m_Count;
};

TEST(ModbusRegistration, RegisterBlockRuntimeDataCountsWords)
{
    MetadataTagType const* data = MetadataModbusRegisterBlock().GetRuntimeDataType(false);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->IsTypeOf(MetadataTagRegisterBlockWordData()));
    ASSERT_NE(data->GetVariableArray(), nullptr);
    EXPECT_EQ(data->GetVariableArray()->GetMemberName(), "pRegisterBlockData");
    EXPECT_EQ(data->GetVariableArray()->GetElementType(), ET_WORD);
    // The word count is padded to four digits in the type name, so 2 becomes 0002.
    EXPECT_EQ(data->GetVariableArray()->GetDataTypeName(2), "TagRegisterBlock0002WordsData");
    struct Row {
        char const* m_Address;
        int m_Count;
        unsigned int m_Words;
    } const rows[] = {
        {"00001", 20, 2}, {"10001", 16, 1}, {"10001", 17, 2}, {"40001", 20, 20}, {"30001", 1, 1},
    };
    // Bit addresses are packed 16 to a word and rounded up: 16 inputs take one word, 17 take two
    // and 20 coils also take two. Register addresses take one word each, so 20 registers give 20
    // words.
    for (Row const& row : rows) {
        ConfiguredBlock const block(row.m_Address, row.m_Count);
        EXPECT_EQ(data->GetVariableArraySize(block), row.m_Words) << row.m_Address << " x " << row.m_Count;
    }
}

TEST(ModbusRegistration, DeviceCommands)
{
    std::vector<CMetadataTagCommand const*> const& commands = MetadataModbusDevice().GetOwnTagCommands();
    // The count is asserted first because the loop below indexes both commands directly.
    ASSERT_EQ(commands.size(), 2u);
    // The commands differ only in name and in the type of Data: a single BOOL for the bit command,
    // and a composite with WORD elements for the word command, whose element type must therefore
    // be given too.
    struct Row {
        char const* m_Name;
        ElementaryType m_DataType;
        ElementaryType m_ElementType;
    } const rows[] = {{"DirectWriteBit", ET_BOOL, ET_UNDEFINED}, {"DirectWriteWord", ET_COMPOSITE, ET_WORD}};
    for (size_t i = 0; i < 2; ++i) {
        CMetadataTagCommand const& command = *commands[i];
        SCOPED_TRACE(rows[i].m_Name);
        EXPECT_EQ(command.GetName(), rows[i].m_Name);
        EXPECT_EQ(command.GetAccessRight(), 5u);
        EXPECT_EQ(command.GetDisplayId(), 173u);
        ASSERT_EQ(command.GetArguments().size(), 2u);
        // The argument names are C strings, so STREQ compares their text where EXPECT_EQ would
        // compare pointers.
        EXPECT_STREQ(command.GetArguments()[0].m_pName, "Address");
        EXPECT_EQ(command.GetArguments()[0].m_Type, ET_WSTRING);
        EXPECT_STREQ(command.GetArguments()[1].m_pName, "Data");
        EXPECT_EQ(command.GetArguments()[1].m_Type, rows[i].m_DataType);
        EXPECT_EQ(command.GetArguments()[1].m_ElementType, rows[i].m_ElementType);
    }
}

TEST(ModbusRegistration, MessagesSetupGuidesAndRecipes)
{
    CZVLocale const locale;
    // A sample of message ids, some of which other tables here use: 101 describes the TCP channel
    // type, and 5400 and 5432 describe properties. The %s and %d must come back unexpanded, since
    // loading a string does no formatting.
    struct Row {
        unsigned int m_Id;
        char const* m_Text;
    } const rows[] = {
        {101, "Modbus TCP/IP channel"},
        {150, "Modbus protocol"},
        {182, "Modbus TCP Device %s (UnitID %d)"},
        {454, "Cannot write a word to '%s'. The PLC Device does not support function 06 or 16."},
        {5400, "Bit offset within the register block (zero based)."},
        {5432, "When the CommCheckMethod is 'Read Register', the number of registers to read."},
    };
    for (Row const& row : rows) {
        std::string text;
        EXPECT_TRUE(g_ModbusModule.LoadResourceString(locale, row.m_Id, text)) << row.m_Id;
        EXPECT_EQ(text, row.m_Text) << row.m_Id;
    }

    CHelpLinkCollection guides;
    CDriverModbus::EnumerateSetupGuides(locale, guides);
    // Both guides are fetched by index below, so the count has to hold first.
    ASSERT_EQ(guides.GetCount(), 2u);
    EXPECT_EQ(guides.GetHelpLink(0)->m_Link, "/drivers/modbus/modbus-protocol.html");
    EXPECT_EQ(guides.GetHelpLink(0)->m_Title, "Modbus protocol");
    EXPECT_EQ(guides.GetHelpLink(1)->m_Link, "/drivers/modbus/data-address-format.html");
    EXPECT_EQ(guides.GetHelpLink(1)->m_Title, "Modbus data address format");

    ASSERT_EQ(ModbusDriver().GetDetectDeviceRecipeTable(), &g_ModbusDeviceData);
    // The name asked for differs from the name of the model returned, so the lookup falls back on
    // the generic model rather than requiring an exact match.
    DeviceIORecipeModel const& model = g_ModbusDeviceData.FindModel("Any device");
    EXPECT_STREQ(model.m_Name, "Generic Modbus");
    ASSERT_EQ(model.m_Groups.size(), 2u);
    EXPECT_STREQ(model.m_Groups[0].m_StartAddress, "10001");
    EXPECT_STREQ(model.m_Groups[0].m_Recipe, "4 DI");
    EXPECT_STREQ(model.m_Groups[1].m_StartAddress, "40001");
    EXPECT_STREQ(model.m_Groups[1].m_Recipe, "2 Alg");
}

// The two detectors in the order clients list them, each with the setup
// guides, and their protocols.
TEST(ModbusRegistration, AutoDetectCatalogue)
{
    CAutoDetectProtocols protocols;
    ModbusDriver().EnumerateAutoDetectProtocols(CZVLocale(), 25, protocols);
    ASSERT_EQ(protocols.GetDetectors().size(), 2u);
    // The comparison is sensitive to order, so this fixes the sequence of the rates as well as the
    // set: 9600 comes first and 300 last.
    std::vector<uint32_t> const bauds{9600, 4800, 19200, 2400, 38400, 1200, 115200, 600, 300};
    // One expected protocol. RTU and ASCII differ in name and in 8 against 7, which appears both
    // in the frame formats and as the minimum data bits. The TCP row has no baud rates or formats,
    // and its address range is just 1 to 1.
    struct ProtocolRow {
        char const* m_Name;
        int m_Options;
        uint32_t m_From;
        uint32_t m_To;
        std::vector<uint32_t> m_Bauds;
        std::vector<CAutoDetectSerialFrameFormat> m_Formats;
        uint8_t m_DataBits;
        uint16_t m_Port;
    };
    struct Row {
        char const* m_Name;
        char const* m_Help;
        unsigned int m_Type;
        std::vector<ProtocolRow> m_Protocols;
    } const rows[] = {
        {"Modbus Serial",
         "/drivers/modbus/auto-detect-serial.html",
         1,
         {{"Modbus RTU", 15, 1, 247, bauds,
           {CAutoDetectSerialFrameFormat(8, 2, 0), CAutoDetectSerialFrameFormat(8, 1, 0),
            CAutoDetectSerialFrameFormat(8, 0, 2)},
           8, 502},
          {"Modbus ASCII", 15, 1, 247, bauds,
           {CAutoDetectSerialFrameFormat(7, 2, 0), CAutoDetectSerialFrameFormat(7, 1, 0),
            CAutoDetectSerialFrameFormat(7, 0, 2)},
           7, 502}}},
        {"Modbus TCP", "/drivers/modbus/auto-detect-tcp.html", 3, {{"Modbus TCP", 56, 1, 1, {}, {}, 7, 502}}},
    };
    // The iterator moves in step with the rows and is advanced at the end of each pass; a continue
    // added to this loop would pair later rows with the wrong detector.
    auto detector = protocols.GetDetectors().begin();
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Name);
        EXPECT_EQ(detector->m_DriverName, "Modbus");
        EXPECT_EQ(detector->m_DetectorName, row.m_Name);
        EXPECT_EQ(detector->m_HelpPath, row.m_Help);
        EXPECT_EQ(detector->m_CommunicationType, row.m_Type);
        EXPECT_EQ(detector->m_Description, "Scans serial ports for devices supporting the Modbus protocol.");
        ASSERT_EQ(detector->m_SetupHelpLinks.GetCount(), 2u);
        EXPECT_EQ(detector->m_SetupHelpLinks.GetHelpLink(1)->m_Link, "/drivers/modbus/data-address-format.html");
        ASSERT_EQ(detector->m_Protocols.size(), row.m_Protocols.size());
        for (size_t i = 0; i < row.m_Protocols.size(); ++i) {
            ProtocolRow const& expected = row.m_Protocols[i];
            CAutoDetectProtocols::Protocol const& protocol = detector->m_Protocols[i];
            EXPECT_EQ(protocol.m_Name, expected.m_Name);
            EXPECT_EQ(protocol.m_OptionFlags, expected.m_Options);
            EXPECT_EQ(protocol.m_AddressFrom, expected.m_From);
            EXPECT_EQ(protocol.m_AddressTo, expected.m_To);
            // The protocol gives its baud rates as a pointer and a count, so they are copied into
            // a vector to compare length, values and order at once.
            EXPECT_EQ(std::vector<uint32_t>(protocol.m_BaudRates, protocol.m_BaudRates + protocol.m_BaudCount),
                      expected.m_Bauds);
            ASSERT_EQ(protocol.m_FrameFormatCount, expected.m_Formats.size());
            for (size_t f = 0; f < expected.m_Formats.size(); ++f)
                EXPECT_EQ(protocol.m_FrameFormats[f].GetAsInteger(), expected.m_Formats[f].GetAsInteger()) << f;
            EXPECT_EQ(protocol.m_MinimumDataBits, expected.m_DataBits);
            EXPECT_EQ(protocol.m_IPPort, expected.m_Port);
        }
        // Detectors are created by detector name, such as "Modbus TCP". The caller owns a
        // reference to the result and must release it.
        CDetectDevice* detection = ModbusDriver().CreateDeviceDetector(row.m_Name, nullptr);
        EXPECT_NE(detection, nullptr);
        if (detection != nullptr)
            detection->Release();
        ++detector;
    }
    // The driver's own name is not a detector name, so it gives null, as does a null name.
    EXPECT_EQ(ModbusDriver().CreateDeviceDetector("Modbus", nullptr), nullptr);
    EXPECT_EQ(ModbusDriver().CreateDeviceDetector(nullptr, nullptr), nullptr);
}

// I/O tags address the device and the register block in the Modbus scheme.
TEST(ModbusRegistration, IODataSourcesUseTheModbusScheme)
{
    for (MetadataTagType const* type : {&MetadataModbusDevice(), &MetadataModbusRegisterBlock()}) {
        // Both outputs start at 0, which differs from the expected 4 and 2, so a call that
        // returned true without filling them would still fail. The configuration sets no
        // properties, so the result cannot depend on a configured address.
        uint8_t kind = 0;
        uint8_t flags = 0;
        TagConfiguration const configuration = BuildTagConfiguration(MetadataTagMemoryLayout(378, *type), 0, {});
        EXPECT_TRUE(IODataSource::GetIODataSourceAddressMetadata(*type, configuration, kind, flags))
            << type->GetTypeName();
        EXPECT_EQ(kind, 4);
        EXPECT_EQ(flags, 2);
    }
}

} // namespace ZV_TEST_FILE_ID
