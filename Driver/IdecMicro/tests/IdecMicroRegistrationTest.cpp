// What the plug-in registers when it loads: its driver, tag types,
// properties, commands, sizes, auto-detect protocol and recipes, and the
// upgrade of its legacy data tags.
#include "AutoDetectProtocols.h"
#include "DataAddressRegs.h"
#include "DeviceIORecipeTable.h"
#include "DetectDevice.h"
#include "IdecMicroDriver.h"
#include "IdecMicroLegacyTags.h"
#include "IdecMicroModule.h"
#include "IdecMicroTagChannelSerial.h"
#include "IdecMicroTagPLC.h"
#include "IdecMicroTagRegisterBlock.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "TagUpgradeContext.h"
#include "Value.h"
#include "ZVLocale.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeDataAddress.h"
#include "ZVObject.h"
#include "ZVTestLegacyTagUpgrade.h"
#include "ZVTestTagTypes.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// The exported entry function must return the very object that IdecMicroDriver() gives, so
// addresses are compared, not contents. The ASSERT ends the test before a null or foreign pointer
// is used.
TEST(IdecMicroRegistration, OneDriverTypeIsTheEntry)
{
    CDriverType const* driver = ZVGetDriverType();
    ASSERT_EQ(driver, &IdecMicroDriver());
    EXPECT_EQ(driver->GetDriverName(), "IdecMicro");
    EXPECT_EQ(driver->GetDisplayName(), "Idec Micro");
    EXPECT_EQ(driver->GetOptions(), 1);
    EXPECT_EQ(&driver->GetModule(), &g_IdecMicroModule);
}

// Checks the six tag types by their registered names, each against its version, base type, owning
// driver, text id, help page, flags and icon.
TEST(IdecMicroRegistration, TagTypes)
{
    struct Row {
        char const* name;
        unsigned int version;
        MetadataTagType& base;
        unsigned int description;
        char const* help;
        unsigned int flags;
        int icon;   // -1: not creatable
    };
    // The first three types can be created by a user and have a help page and an icon. The three
    // data tags have neither: their help is null and their icon -1.
    std::vector<Row> const rows = {
        {"IdecMicroChannelSerial", 201, MetadataTagChannelActive(), 102,
         "/drivers/idec-micro/idec-micro-tag-channel-serial.html", 1, 17},
        {"IdecMicroDevice", 201, MetadataTagPLCDeviceWithSetClock(), 103,
         "/drivers/idec-micro/idec-micro-tag-plc.html", 131, 14},
        {"IdecMicroRegisterBlock", 201, MetadataTagRegisterBlockByte(), 104,
         "/drivers/idec-micro/idec-micro-tag-register-block.html", 131, 15},
        {"IdecMicroAnalog", 201, g_TagAnalogScaled, 106, nullptr, 512, -1},
        {"IdecMicroDigital", 100, MetadataTagDigital(), 105, nullptr, 512, -1},
        {"IdecMicroWord", 102, MetadataTagWord(), 107, nullptr, 512, -1},
    };
    for (Row const& row : rows) {
        // The helper's checks fail at the same source line for every row, so the trace adds the
        // type name to the message.
        SCOPED_TRACE(row.name);
        ZVExpectTagType(ZVTestTagType(row.name), row.version, row.base, &IdecMicroDriver(), row.description, row.help,
                        row.flags, row.icon);
    }
}

// The size a creatable type declares is the size of its configuration
// layout: the kit's part and the plug-in's own fields (channel + 16, device
// + 9, block 34).
TEST(IdecMicroRegistration, ConfigurationSizesMatchTheLayouts)
{
    // ownBytes counts only the fields the plug-in adds to the kit's part. A field added to one of
    // these layouts changes the number here as well as the size the type declares.
    struct Row {
        char const* name;
        unsigned int ownBytes;
    };
    // The 201 passed below is the version these three types are registered with in the TagTypes
    // table.
    for (Row const& row : {Row{"IdecMicroChannelSerial", 16}, Row{"IdecMicroDevice", 9},
                           Row{"IdecMicroRegisterBlock", 34}}) {
        SCOPED_TRACE(row.name);
        ZVExpectOwnConfigurationSize(ZVTestTagType(row.name), 201, g_IdecMicroModule, row.ownBytes);
    }
}

// Looks up each property by type and name, then compares version, group, description and default.
// A second pass checks flags, the minimum and the address scheme.
TEST(IdecMicroRegistration, Properties)
{
    // Defaults are compared as text, so one column serves numbers, times, booleans and strings
    // alike. An empty text means the property has no default to show.
    struct Row {
        char const* type;
        char const* name;
        unsigned int version;
        unsigned int group;   // the group's text id; 0: the general group
        unsigned int description;
        char const* defaultValue;
    };
    // The version is the property's target version and follows its type: 201 for most, 100 for the
    // digital tag and 102 for the word tag.
    std::vector<Row> const rows = {
        {"IdecMicroChannelSerial", "Port", 201, 0, 5900, ""},
        {"IdecMicroChannelSerial", "Mode", 201, 0, 5901, "Baud=9600 Parity=E Data=7 Stop=2"},
        {"IdecMicroDevice", "Channel", 201, 0, 5904, ""},
        {"IdecMicroDevice", "Device", 201, 0, 5905, "0"},
        {"IdecMicroRegisterBlock", "ScanInterval", 201, 120, 5906, "T#1000ms"},
        {"IdecMicroRegisterBlock", "ScanOffset", 201, 120, 5907, "T#0ms"},
        {"IdecMicroRegisterBlock", "Device", 201, 121, 5905, ""},
        {"IdecMicroRegisterBlock", "DataAddress", 201, 121, 5908, ""},
        {"IdecMicroRegisterBlock", "ByteCount", 201, 121, 5909, "16"},
        {"IdecMicroAnalog", "AllowControls", 201, 0, 5911, "FALSE"},
        {"IdecMicroAnalog", "RegisterBlock", 201, 0, 5910, ""},
        {"IdecMicroAnalog", "RegisterBlockOffset", 201, 0, 5912, "0"},
        {"IdecMicroDigital", "BitOffset", 100, 0, 5913, "0"},
        {"IdecMicroWord", "RegisterBlockOffset", 102, 0, 5912, "0"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.type) + "." + row.name);
        // Starts as null for each row, so a name that is not registered ends the test at the
        // ASSERT below instead of leaving the property of the row before.
        CZVObjPropertyType const* property = nullptr;
        for (CZVObjPropertyType* candidate : ZVTestTagType(row.type).GetProperties())
            if (candidate->GetName() == row.name)
                property = candidate;
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(property->GetTargetVersion(), row.version);
        // The general group is one shared object and is compared by address. Other groups are
        // known here only by text id, so their pointer is checked for null before it is followed.
        if (row.group == 0) {
            EXPECT_EQ(property->GetGroup(), &g_PropGroupProperties);
        } else {
            ASSERT_NE(property->GetGroup(), nullptr);
            EXPECT_EQ(property->GetGroup()->GetGroupNameResourceId(), row.group);
        }
        EXPECT_EQ(property->GetDescResourceId(), row.description);
        EXPECT_EQ(ZVTestDefaultText(property->GetDefaultValue()), row.defaultValue);
    }
    // The references that name a parent carry 0x200; a block's address is
    // an IDEC address whichever device it names; a block has a byte at least.
    for (auto [type, name] : {std::pair{"IdecMicroDevice", "Channel"}, std::pair{"IdecMicroRegisterBlock", "Device"},
                              std::pair{"IdecMicroWord", "RegisterBlock"}})
        for (CZVObjPropertyType* property : ZVTestTagType(type).GetProperties())
            if (property->GetName() == name)
                EXPECT_NE(property->GetFlags() & 0x200, 0u) << type << "." << name;
    // This loop checks nothing for a name it does not meet. The table above has already required
    // both "ByteCount" and "DataAddress" on this type.
    for (CZVObjPropertyType* property : ZVTestTagType("IdecMicroRegisterBlock").GetProperties()) {
        if (property->GetName() == "ByteCount")
            EXPECT_EQ(property->GetMinimumValue().GetUINT(), 1);
        if (property->GetName() == "DataAddress") {
            // The scheme can be asked only of the data address property class. The cast gives null
            // if the property was registered as another class, and the ASSERT then stops the test.
            auto const* address = dynamic_cast<CZVObjPropertyTypeDataAddress const*>(property);
            ASSERT_NE(address, nullptr);
            // The null argument means no object is given to derive the scheme from, and the answer
            // must still be the IDEC scheme.
            EXPECT_EQ(address->GetDataAddressSchemeType(201, nullptr), DataAddressRegs::AddressSchemeIdec);
        }
    }
}

// The two direct write commands belong to the device type, while the byte array that holds scanned
// data belongs to the register block type.
TEST(IdecMicroRegistration, DirectWriteCommandsAndBlockData)
{
    MetadataTagType const& device = ZVTestTagType("IdecMicroDevice");
    // Indexing by name keeps the test independent of the order in which the commands are
    // registered.
    std::map<std::string, CMetadataTagCommand const*> commands;
    for (CMetadataTagCommand const* command : device.GetOwnTagCommands())
        commands[command->GetName()] = command;
    for (char const* name : {"DirectWriteBit", "DirectWriteByte"}) {
        SCOPED_TRACE(name);
        // Must come before the lookup: operator[] on a missing name would insert a null pointer,
        // which the next line would dereference.
        ASSERT_EQ(commands.count(name), 1u);
        CMetadataTagCommand const& command = *commands[name];
        EXPECT_EQ(command.GetAccessRight(), 5u);
        EXPECT_EQ(command.GetDisplayId(), 203u);
        EXPECT_EQ(command.GetFlags(), 12u);
        ASSERT_EQ(command.GetArguments().size(), 2u);
        EXPECT_STREQ(command.GetArguments()[0].m_pName, "Address");
        EXPECT_EQ(command.GetArguments()[0].m_Type, ET_WSTRING);
    }
    // Both commands take the address as text first and differ only in the value: one BOOL, or an
    // array of BYTE whose length is left to the caller.
    EXPECT_EQ(commands["DirectWriteBit"]->GetArguments()[1].m_Type, ET_BOOL);
    EXPECT_EQ(commands["DirectWriteByte"]->GetArguments()[1].m_Type, ET_COMPOSITE);
    EXPECT_EQ(commands["DirectWriteByte"]->GetArguments()[1].m_ElementType, ET_BYTE);

    // The type name carries the byte count padded to four digits, so a block of 16 bytes gives
    // "TagRegisterBlock0016BytesData".
    MetadataTagType const* data = ZVTestTagType("IdecMicroRegisterBlock").GetRuntimeDataType(false);
    ASSERT_NE(data, nullptr);
    CMetadataTagRuntimeDataType const* array = data->GetVariableArray();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->GetDataTypeName(16), "TagRegisterBlock0016BytesData");
    EXPECT_EQ(array->GetMemberName(), "pRegisterBlockData");
    EXPECT_EQ(array->GetElementType(), ET_BYTE);
}

// Covers both halves of auto-detection: what the driver announces about its protocol, and whether
// it can create the detector under the announced name.
TEST(IdecMicroRegistration, AutoDetectProtocolAndDetector)
{
    CAutoDetectProtocols protocols;
    IdecMicroDriver().EnumerateAutoDetectProtocols(CZVLocale(), 25, protocols);
    // Has to be an ASSERT, because front() on an empty container is undefined.
    ASSERT_EQ(protocols.GetDetectors().size(), 1u);
    auto const& detector = protocols.GetDetectors().front();
    EXPECT_EQ(detector.m_DriverName, "IdecMicro");
    EXPECT_EQ(detector.m_DetectorName, "Idec Micro Serial");
    EXPECT_EQ(detector.m_HelpPath, "/drivers/idec-micro/idec-micro-auto-detect.html");
    EXPECT_EQ(detector.m_CommunicationType, 1u);
    EXPECT_EQ(detector.m_Description,
              "Scans serial ports for Idec Micro PLCs.  Supports Micro3 and MicroSmart PLCs.");
    ASSERT_EQ(detector.m_Protocols.size(), 1u);
    auto const& protocol = detector.m_Protocols[0];
    EXPECT_EQ(protocol.m_Name, "IdecMicro");
    EXPECT_EQ(protocol.m_OptionFlags, 15);
    EXPECT_EQ(protocol.m_AddressFrom, 0u);
    EXPECT_EQ(protocol.m_AddressTo, 31u);
    // The rates are copied into a vector so that order counts as well as content: 9600 has to come
    // first, not the lowest or the highest rate.
    EXPECT_EQ(std::vector<uint32_t>(protocol.m_BaudRates, protocol.m_BaudRates + protocol.m_BaudCount),
              (std::vector<uint32_t>{9600, 4800, 19200, 2400, 1200}));
    // Two data lengths, two parities and two stop bit counts make 2 x 2 x 2 = 8 formats. No format
    // without parity is among them, and the 7-bit ones come first.
    std::vector<std::string> formats;
    for (uint32_t i = 0; i < protocol.m_FrameFormatCount; ++i) {
        char text[CAutoDetectSerialFrameFormat::ModeStringSize];
        protocol.m_FrameFormats[i].GetAbbreviatedModeString(text);
        formats.push_back(text);
    }
    EXPECT_EQ(formats, (std::vector<std::string>{"7E1", "7E2", "7O1", "7O2", "8E1", "8E2", "8O1", "8O2"}));
    EXPECT_EQ(protocol.m_MinimumDataBits, 7);

    // The name selects the detector: a name of another protocol gives null. The created object is
    // given back with Release(), not with delete.
    EXPECT_EQ(IdecMicroDriver().CreateDeviceDetector("Modbus Serial", nullptr), nullptr);
    CDetectDevice* made = IdecMicroDriver().CreateDeviceDetector("Idec Micro Serial", nullptr);
    ASSERT_NE(made, nullptr);
    made->Release();
}

// Models are found by the CPU name the poll reports; a MicroSmart has no
// model of its own and gets the generic one.
TEST(IdecMicroRegistration, RecipeModelOfEachCPUName)
{
    // The lookup gives a model for names it does not know too, so m_Name can be read for "Unknown"
    // without a null check.
    CDeviceIORecipeTable const* table = IdecMicroDriver().GetDetectDeviceRecipeTable();
    ASSERT_NE(table, nullptr);
    std::pair<char const*, char const*> const rows[] = {
        {"Idec Micro3 10 I/O", "Idec Micro3 10"},
        {"Idec Micro3 16 I/O", "Idec Micro3 16"},
        {"Idec Micro3 24 I/O", "Idec Micro3 24"},
        {"Idec MicroSmart 40 I/O", "Generic Idec Micro"},
        {"Unknown", "Generic Idec Micro"},
    };
    for (auto [cpu, model] : rows)
        EXPECT_STREQ(table->FindModel(cpu).m_Name, model) << cpu;
}

// --- legacy upgrade ---------------------------------------------------------------------

DataAddressRegs::AddressSchemeType IdecScheme(unsigned int, CZVObject const*, CZVObject const*)
{
    // The arguments are ignored, so the upgrade helper sees an IDEC address scheme for whatever
    // version and objects it passes.
    return DataAddressRegs::AddressSchemeIdec;
}

ZVTestLegacyUpgradeTypes const& Types()
{
    // Built at the first call and then shared by the upgrade tests, so the helper types are set up
    // once per process.
    static ZVTestLegacyUpgradeTypes const types(g_IdecMicroModule, "IdecTest", "DataAddress", IdecScheme);
    return types;
}

// Each row gives the block's address, the tag's register offset and bit offset, and the generic
// tag type and address that must result.
TEST(IdecMicroLegacyUpgrade, TagsReadTheSameBytesThroughGenericIOTags)
{
    // The offset is added to the operand, so D0010 and 3 give D0013. Bit 20 from X0000 is byte 2,
    // bit 4, written I0024, while bit 17 from D0010 passes the 16 bits of that word and becomes
    // D0011.1. An empty address stays empty instead of turning into a bare offset.
    ZVExpectLegacyUpgrades(Types(), 201, {
        {"Word", UpgradeIdecMicroWord, "D0010", 3, 0, "IODataTagWord", "D0013"},
        {"Digital", UpgradeIdecMicroDigital, "X0000", 0, 20, "IODataTagDigital", "I0024"},
        {"DigitalOnAWord", UpgradeIdecMicroDigital, "D0010", 0, 17, "IODataTagDigital", "D0011.1"},
        {"Analog", UpgradeIdecMicroAnalog, "D0100", 2, 0, "IODataTagAnalog", "D0102"},
        {"NoAddress", UpgradeIdecMicroWord, "", 3, 0, "IODataTagWord", ""},
    });
}

// The analog tag takes its old data type and raw range as its scale; other
// kinds keep theirs.
TEST(IdecMicroLegacyUpgrade, AnalogMovesItsScale)
{
    // The first upgrade function is the one that must move the scale; the word upgrade stands for
    // the kinds that must leave it alone.
    ZVExpectLegacyAnalogScale(Types(), 201, "D0000", UpgradeIdecMicroAnalog, UpgradeIdecMicroWord);
}

} // namespace ZV_TEST_FILE_ID
