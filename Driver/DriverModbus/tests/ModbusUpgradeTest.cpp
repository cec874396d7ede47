#include "DriverModbus.h"
#include "ModbusLegacyTags.h"
#include "ModbusModule.h"
#include "ModbusTagPLCDevice.h"
#include "ModbusTagRegisterBlock.h"
#include "MetadataTagType.h"
#include "TagUpgradeContext.h"
#include "ZVObjPropertyType.h"
#include "ZVObject.h"
#include "ZVObjectType.h"
#include "ZVProperty.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

namespace {

// A property holding any value, as the tag database's configuration
// objects do.
class ValueProperty : public CZVProperty {
public:
    ValueProperty(CZVObject* object, CZVObjPropertyType const* type, CValue value)
        : CZVProperty(object, type), m_Value(std::move(value))
    {
    }
    void GetValue(CValue& value) const override { value = m_Value; }
    void GetTextValue(std::string& text) const override { m_Value.GetStringValue(text); }
    int SetPropertyValue(CValue const& value, CErrorLog&) override
    {
        m_Value = value;
        return 3;
    }

private:
    CValue m_Value;
};

// An object of a type with some properties set.
class Object : public CZVObject {
public:
    Object(CZVObjectType const& type, std::map<std::string, CValue> const& values) : CZVObject(&type)
    {
        for (CZVObjectType const* level = &type; level != nullptr; level = level->GetBaseClass())
            for (CZVObjPropertyType const* property : level->GetProperties()) {
                auto const found = values.find(property->GetName());
                CValue const value = found != values.end() ? found->second : property->GetDefaultValue();
                m_Properties.push_back(std::make_unique<ValueProperty>(this, property, value));
            }
    }
    CZVObjectType const* GetZVObjectType() const override { return GetConstructedObjectType(); }

    std::string Text(char const* name) const
    {
        std::string text;
        GetPropertyValue(CurrentVersion, name, text);
        return text;
    }
    double Number(char const* name) const
    {
        double value = -1;
        GetPropertyValue(CurrentVersion, name, value);
        return value;
    }

private:
    std::vector<std::unique_ptr<ValueProperty>> m_Properties;
};

// The generic I/O tag a legacy tag becomes, and a legacy analog tag as old
// configurations stored it (with its raw data type and range).
struct TestTypes {
    CZVObjectType m_IOTag{g_ModbusModule, "MbTestIODataTag", nullptr, 100};
    CZVObjPropertyType m_Source{m_IOTag, "IODataSource", 100, nullptr, 0, 0x1, CValue("", ET_WSTRING)};
    CZVObjPropertyType m_Item{m_IOTag, "IOItemName", 100, nullptr, 0, 0x1, CValue("", ET_WSTRING)};
    CZVObjPropertyType m_ItemType{m_IOTag, "IOItemType", 100, nullptr, 0, 0x1, ET_DINT};
    CZVObjPropertyType m_RawMin{m_IOTag, "RawScaleMin", 100, nullptr, 0, 0x1, ET_LREAL};
    CZVObjPropertyType m_RawMax{m_IOTag, "RawScaleMax", 100, nullptr, 0, 0x1, ET_LREAL};
    CZVObjPropertyType m_Conversion{m_IOTag, "RawScaleConversion", 100, nullptr, 0, 0x1, ET_DINT};

    CZVObjectType m_OldAnalog{g_ModbusModule, "MbTestOldAnalog", nullptr, 100, MetadataModbusAnalog()};
    CZVObjPropertyType m_DataType{m_OldAnalog, "DataType", 100, nullptr, 0, 0x1, ET_DINT};
    CZVObjPropertyType m_RawMinScale{m_OldAnalog, "RawMinScale", 100, nullptr, 0, 0x1, ET_LREAL};
    CZVObjPropertyType m_RawMaxScale{m_OldAnalog, "RawMaxScale", 100, nullptr, 0, 0x1, ET_LREAL};
};

TestTypes& Types()
{
    static TestTypes types;
    return types;
}

// The tag tree of the upgrade: the blocks by full name; a changed type puts
// a new I/O tag in the old one's place.
class Context : public CTagUpgradeContext {
public:
    Context(unsigned int oldVersion, unsigned int newVersion) : CTagUpgradeContext("Upgrade", oldVersion, newVersion)
    {
    }
    bool ChangeTagType(std::string const& typeName) override
    {
        m_NewType = typeName;
        m_pNew = std::make_unique<Object>(Types().m_IOTag, std::map<std::string, CValue>{});
        SetObject(m_pNew.get(), GetFullName());
        return true;
    }
    CZVObject* LookupTag(std::string const& fullName) override
    {
        auto const found = m_Tags.find(fullName);
        return found != m_Tags.end() ? found->second : nullptr;
    }

    std::map<std::string, CZVObject*> m_Tags;
    std::string m_NewType;
    std::unique_ptr<Object> m_pNew;
};

CValue Text(char const* text)
{
    return CValue(text, ET_WSTRING);
}

} // namespace

// A device stored before 346 keeps its poll settings under the new names;
// a newer one is not touched.
TEST(ModbusUpgrade, DevicePollSettingsMoveToTheCommunicationCheck)
{
    Object device(MetadataModbusDevice(), {{"PollMethod", CValue(static_cast<unsigned char>(1))},
                                           {"PollRegisterAddress", CValue("40010", ET_STRING)},
                                           {"PollRegisterCount", CValue(static_cast<unsigned short>(4))}});
    Context context(345, 378);
    context.SetObject(&device, "Plant.PLC");
    MetadataModbusDevice().ChangeTagVersion(context);
    EXPECT_EQ(device.Number("CommCheckMethod"), 1);
    EXPECT_EQ(device.Text("CommCheckRegisterAddress"), "40010");
    EXPECT_EQ(device.Number("CommCheckRegisterCount"), 4);

    Object newer(MetadataModbusDevice(), {{"PollMethod", CValue(static_cast<unsigned char>(1))},
                                          {"PollRegisterAddress", CValue("40010", ET_STRING)}});
    Context later(346, 378);
    later.SetObject(&newer, "Plant.PLC2");
    MetadataModbusDevice().ChangeTagVersion(later);
    EXPECT_EQ(newer.Number("CommCheckMethod"), 0);
    EXPECT_EQ(newer.Text("CommCheckRegisterAddress"), "");
}

// A legacy data tag becomes the generic I/O tag reading the same item
// through its register block.
TEST(ModbusUpgrade, LegacyDataTagsBecomeIODataTags)
{
    struct Row {
        char const* m_What;
        MetadataTagType const& m_Type;
        CZVObjectType const& m_ObjectType;
        std::map<std::string, CValue> m_Values;
        char const* m_BlockAddress;
        char const* m_NewType;
        char const* m_Item;
    };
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
        Object block(MetadataModbusRegisterBlock(), {{"Register", CValue(row.m_BlockAddress, ET_STRING)}});
        Object tag(row.m_ObjectType, row.m_Values);
        Context context(300, 378);
        context.m_Tags["Plant.PLC.Block"] = &block;
        context.SetObject(&tag, "Plant.PLC.Tag");
        row.m_Type.ChangeTagVersion(context);
        EXPECT_EQ(context.m_NewType, row.m_NewType);
        ASSERT_NE(context.m_pNew, nullptr);
        EXPECT_EQ(context.m_pNew->Text("IOItemName"), row.m_Item);
        std::string source;
        row.m_Values.at("RegisterBlock").GetStringValue(source);
        EXPECT_EQ(context.m_pNew->Text("IODataSource"), source);
    }
}

// The analog scale comes from the old raw data type and range.
TEST(ModbusUpgrade, LegacyAnalogKeepsItsScale)
{
    Object block(MetadataModbusRegisterBlock(), {{"Register", CValue("40001", ET_STRING)}});
    Object tag(Types().m_OldAnalog, {{"RegisterBlock", Text("Block")},
                                     {"RegisterBlockOffset", CValue(3)},
                                     {"DataType", CValue(4)},
                                     {"RawMinScale", CValue(-100.0)},
                                     {"RawMaxScale", CValue(100.0)}});
    Context context(300, 378);
    context.m_Tags["Plant.PLC.Block"] = &block;
    context.SetObject(&tag, "Plant.PLC.Level");
    MetadataModbusAnalog().ChangeTagVersion(context);
    ASSERT_NE(context.m_pNew, nullptr);
    EXPECT_EQ(context.m_pNew->Number("IOItemType"), 4);
    EXPECT_EQ(context.m_pNew->Number("RawScaleMin"), -100);
    EXPECT_EQ(context.m_pNew->Number("RawScaleMax"), 100);
    EXPECT_EQ(context.m_pNew->Number("RawScaleConversion"), 1);
}

} // namespace ZV_TEST_FILE_ID
