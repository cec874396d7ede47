/*
 * Checks how Modbus objects stored by earlier versions are converted when they are loaded. Each
 * test fills a stored object with old property values, places it in an upgrade context that holds
 * the stored and the current version, and calls ChangeTagVersion on the matching metadata type.
 * Device settings are changed in the object itself, while data tags are replaced by a new object
 * that the context hands back. SetObject, and any register block the tag refers to, must be in
 * place before the call.
 */
#include "DriverModbus.h"
#include "ModbusLegacyTags.h"
#include "ModbusModule.h"
#include "ModbusTagPLCDevice.h"
#include "ModbusTagRegisterBlock.h"
#include "MetadataTagType.h"
#include "ZVObjectType.h"
#include "ZVTestUpgradeContext.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

namespace {

// Built on first use rather than during static initialization, so it does not depend on the module
// object of another source file having been constructed earlier. All tests share the one instance.
ZVTestUpgradeTypes& Types()
{
    static ZVTestUpgradeTypes types(g_ModbusModule, "MbTest", MetadataModbusAnalog());
    return types;
}

// Makes a wide string value, the type these tests use for block references. Register addresses are
// given as ET_STRING instead.
CValue Text(char const* text)
{
    return CValue(text, ET_WSTRING);
}

} // namespace

// A device stored before 346 keeps its poll settings under the new names;
// a newer one is not touched.
TEST(ModbusUpgrade, DevicePollSettingsMoveToTheCommunicationCheck)
{
    ZVTestValueObject device(MetadataModbusDevice(), {{"PollMethod", CValue(static_cast<unsigned char>(1))},
                                                      {"PollRegisterAddress", CValue("40010", ET_STRING)},
                                                      {"PollRegisterCount", CValue(static_cast<unsigned short>(4))}});
    // 345 is the last stored version that still gets the conversion; the second half of the test
    // uses 346 to pin the boundary.
    ZVTestUpgradeContext context(Types().m_IOTag, 345, 378);
    context.SetObject(&device, "Plant.PLC");
    MetadataModbusDevice().ChangeTagVersion(context);
    EXPECT_EQ(device.Number("CommCheckMethod"), 1);
    EXPECT_EQ(device.Text("CommCheckRegisterAddress"), "40010");
    EXPECT_EQ(device.Number("CommCheckRegisterCount"), 4);

    ZVTestValueObject newer(MetadataModbusDevice(), {{"PollMethod", CValue(static_cast<unsigned char>(1))},
                                                     {"PollRegisterAddress", CValue("40010", ET_STRING)}});
    ZVTestUpgradeContext later(Types().m_IOTag, 346, 378);
    later.SetObject(&newer, "Plant.PLC2");
    MetadataModbusDevice().ChangeTagVersion(later);
    // The old PollMethod of 1 is present but must not be carried over, so the new property keeps
    // its default.
    EXPECT_EQ(newer.Number("CommCheckMethod"), 0);
    EXPECT_EQ(newer.Text("CommCheckRegisterAddress"), "");
}

// A legacy data tag becomes the generic I/O tag reading the same item
// through its register block.
TEST(ModbusUpgrade, LegacyDataTagsBecomeIODataTags)
{
    // m_Type performs the upgrade and m_ObjectType describes the stored object. They differ only
    // for the analog tag, whose former layout comes from Types().
    struct Row {
        char const* m_What;
        MetadataTagType const& m_Type;
        CZVObjectType const& m_ObjectType;
        std::map<std::string, CValue> m_Values;
        char const* m_BlockAddress;
        char const* m_NewType;
        char const* m_Item;
    };
    // The item is the block address plus the offset. In a coil block the offset counts coils, so
    // 00001 plus 5 is 000006. In a register block a bit offset is divided by 16: 17 is register 1,
    // bit 1, giving 400002.1. Register offsets are added directly, so 30010 plus 2 is 300012.
    std::vector<Row> const rows = {
        {"digital, coil block", MetadataModbusDigital(), MetadataModbusDigital(),
         {{"RegisterBlock", Text("Block")}, {"BitOffset", CValue(5)}}, "00001", "IODataTagDigital", "000006"},
        {"digital, register block", MetadataModbusDigital(), MetadataModbusDigital(),
         {{"RegisterBlock", Text("Block")}, {"BitOffset", CValue(17)}}, "40001", "IODataTagDigital", "400002.1"},
        {"analog, register block", MetadataModbusAnalog(), Types().m_OldAnalog,
         {{"RegisterBlock", Text("Block")}, {"RegisterBlockOffset", CValue(3)}}, "40001", "IODataTagAnalog",
         "400004"},
        {"word, coil block", MetadataModbusWord(), MetadataModbusWord(),
         {{"RegisterBlock", Text("Block")}, {"RegisterBlockOffset", CValue(20)}}, "00001", "IODataTagWord",
         "000021"},
        {"word, input registers", MetadataModbusWord(), MetadataModbusWord(),
         {{"RegisterBlock", Text("Plant.PLC.Block")}, {"RegisterBlockOffset", CValue(2)}}, "30010",
         "IODataTagWord", "300012"},
        {"block without an address", MetadataModbusDigital(), MetadataModbusDigital(),
         {{"RegisterBlock", Text("Block")}, {"BitOffset", CValue(5)}}, "", "IODataTagDigital", ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_What);
        ZVTestValueObject block(MetadataModbusRegisterBlock(),
                                {{"Register", CValue(row.m_BlockAddress, ET_STRING)}});
        ZVTestValueObject tag(row.m_ObjectType, row.m_Values);
        ZVTestUpgradeContext context(Types().m_IOTag, 300, 378);
        // The block is registered under its full name. Rows that say just "Block" therefore also
        // test that the name is resolved relative to the tag's parent, "Plant.PLC".
        context.m_Tags["Plant.PLC.Block"] = &block;
        context.SetObject(&tag, "Plant.PLC.Tag");
        row.m_Type.ChangeTagVersion(context);
        EXPECT_EQ(context.m_NewType, row.m_NewType);
        // An assertion rather than an expectation, because the lines below dereference the new
        // object.
        ASSERT_NE(context.m_pNew, nullptr);
        EXPECT_EQ(context.m_pNew->Text("IOItemName"), row.m_Item);
        std::string source;
        row.m_Values.at("RegisterBlock").GetStringValue(source);
        // The reference is carried over as it was written: a short name stays short even though it
        // was resolved to find the block.
        EXPECT_EQ(context.m_pNew->Text("IODataSource"), source);
    }
}

// The analog scale comes from the old raw data type and range.
TEST(ModbusUpgrade, LegacyAnalogKeepsItsScale)
{
    ZVTestValueObject block(MetadataModbusRegisterBlock(), {{"Register", CValue("40001", ET_STRING)}});
    ZVTestValueObject tag(Types().m_OldAnalog, {{"RegisterBlock", Text("Block")},
                                                {"RegisterBlockOffset", CValue(3)},
                                                {"DataType", CValue(4)},
                                                {"RawMinScale", CValue(-100.0)},
                                                {"RawMaxScale", CValue(100.0)}});
    ZVTestUpgradeContext context(Types().m_IOTag, 300, 378);
    context.m_Tags["Plant.PLC.Block"] = &block;
    context.SetObject(&tag, "Plant.PLC.Level");
    MetadataModbusAnalog().ChangeTagVersion(context);
    ASSERT_NE(context.m_pNew, nullptr);
    // DataType becomes IOItemType with the same number, and the raw limits move to the new scale
    // properties. The old values contain no conversion setting, so RawScaleConversion has to be
    // set by the upgrade.
    EXPECT_EQ(context.m_pNew->Number("IOItemType"), 4);
    EXPECT_EQ(context.m_pNew->Number("RawScaleMin"), -100);
    EXPECT_EQ(context.m_pNew->Number("RawScaleMax"), 100);
    EXPECT_EQ(context.m_pNew->Number("RawScaleConversion"), 1);
}

} // namespace ZV_TEST_FILE_ID
