/*
 * Tests how CTagUpgradeContext reads a legacy tag's register block address and how it writes the
 * analog scale fields. Hand-made object types describe the legacy properties, small CZVObject
 * subclasses hold their values, and a context backed by a map replaces the real tag lookup.
 * SetObject must come first, since it supplies the tag and the full name that the later calls work
 * on.
 */
#include "TagUpgradeContext.h"
#include "DataAddressRegs.h"
#include "DriverKitModule.h"
#include "Value.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeDataAddress.h"
#include "ZVObject.h"
#include "ZVObjectType.h"
#include "ZVPropertyDouble.h"
#include "ZVPropertyInt.h"
#include "ZVPropertyString.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace ZV_TEST_FILE_ID {

// Passed as a callback to the address property type. Its fixed answer makes the block's text parse
// as Modbus, whatever objects are given.
DataAddressRegs::AddressSchemeType ModbusScheme(unsigned int, CZVObject const*, CZVObject const*)
{
    return DataAddressRegs::AddressSchemeModbus;
}

// A legacy analog tag naming a register block, and the block.
struct LegacyTypes {
    // The two object types must be declared before the properties that refer to them, since
    // members are initialised in declaration order. The property names are the keys by which the
    // tests reach the values.
    CZVObjectType block{g_DriverKitModule, "DkLegacyBlock", nullptr, 100};
    CZVObjPropertyTypeDataAddress registerAddress{block, "Register", 100, nullptr, 0, &ModbusScheme, nullptr};
    CZVObjectType analog{g_DriverKitModule, "DkLegacyAnalog", nullptr, 100};
    CZVObjPropertyType reference{analog, "RegisterBlock", 100, nullptr, 0, 0x1, ET_WSTRING};
    CZVObjPropertyType itemType{analog, "IOItemType", 100, nullptr, 0, 0x1, ET_DINT};
    CZVObjPropertyType rawMin{analog, "RawScaleMin", 100, nullptr, 0, 0x1, ET_LREAL};
    CZVObjPropertyType rawMax{analog, "RawScaleMax", 100, nullptr, 0, 0x1, ET_LREAL};
    CZVObjPropertyType conversion{analog, "RawScaleConversion", 100, nullptr, 0, 0x1, ET_DINT};
};

// Built on first use, so the types do not depend on the initialisation order of globals. One
// shared instance lives on for all objects, which are given pointers into it.
LegacyTypes& Types()
{
    static LegacyTypes types;
    return types;
}

// Reports the type given at construction, so Block and Analog need no override of their own.
class Object : public CZVObject {
public:
    explicit Object(CZVObjectType const& type) : CZVObject(&type, "T", "f") {}
    CZVObjectType const* GetZVObjectType() const override { return GetConstructedObjectType(); }
};

struct Block : Object {
    Block() : Object(Types().block), address(this, &Types().registerAddress, false) {}
    CZVPropertyString address;
};

struct Analog : Object {
    Analog()
        : Object(Types().analog), reference(this, &Types().reference, false), itemType(this, &Types().itemType, 0),
          rawMin(this, &Types().rawMin, 0), rawMax(this, &Types().rawMax, 0),
          conversion(this, &Types().conversion, 0)
    {}
    CZVPropertyString reference;
    CZVPropertyInt itemType;
    CZVPropertyDouble rawMin;
    CZVPropertyDouble rawMax;
    CZVPropertyInt conversion;
};

// Keeps plain pointers it does not own, so registered objects must outlive their use. An unknown
// name gives null, which is how a missing block is simulated. ChangeTagType reports success
// without changing anything.
class Context : public CTagUpgradeContext {
public:
    Context() : CTagUpgradeContext("Upgrade", 100, 378) {}
    bool ChangeTagType(std::string const&) override { return true; }
    CZVObject* LookupTag(std::string const& fullName) override
    {
        auto found = m_Tags.find(fullName);
        return found != m_Tags.end() ? found->second : nullptr;
    }
    std::map<std::string, CZVObject*> m_Tags;
};

// The block is found by full name or beside the tag, and its address is
// read in its scheme; a missing block or an address that does not parse
// gives none.
TEST(TagUpgradeContext, RegisterBlockAddressOfALegacyTag)
{
    Block block;
    Analog tag;
    Context context;
    context.m_Tags["Plant.PLC.Block1"] = &block;
    // The tag's full name supplies the parent: "Block1" beside "Plant.PLC.Level" is found as
    // "Plant.PLC.Block1".
    context.SetObject(&tag, "Plant.PLC.Level");
    // Five-digit addresses come back with six digits: in "40010" the leading 4 stays and 0010 is
    // widened to 00010, giving "400010". The third row has a valid address but no block; the
    // fourth has a block but an address that does not parse.
    struct Row {
        char const* m_Reference;
        char const* m_Address;
        char const* m_Expected;   // null: none
    } const rows[] = {
        {"Plant.PLC.Block1", "40010", "400010"},
        {"Block1", "00005", "000005"},
        {"Block9", "40010", nullptr},
        {"Block1", "4x", nullptr},
    };
    for (Row const& row : rows) {
        tag.reference = row.m_Reference;
        block.address = row.m_Address;
        // The caller owns the returned address, so the unique_ptr frees it after each row.
        std::unique_ptr<DataAddressRegs> address(context.GetRegisterBlockDataAddressFromDataTag("RegisterBlock",
                                                                                              "Register"));
        if (row.m_Expected == nullptr) {
            EXPECT_EQ(address, nullptr) << row.m_Reference << " " << row.m_Address;
            continue;
        }
        ASSERT_NE(address, nullptr) << row.m_Reference << " " << row.m_Address;
        char text[32];
        EXPECT_STREQ(address->GetAddress(text), row.m_Expected);
    }
}

TEST(TagUpgradeContext, NewAnalogScaleFromTheLegacyFields)
{
    Analog tag;
    Context context;
    context.SetObject(&tag, "Plant.PLC.Level");
    // Type 4 is stored as the item type, and the range from -100 to 100 is not empty, so the
    // conversion becomes 1.
    context.SetNewAnalogScale(4, -100, 100);
    // The starting values differ from the expected ones, so a read that leaves its output
    // untouched fails the checks.
    unsigned int itemType = 99;
    double minimum = 0;
    double maximum = 0;
    unsigned int conversion = 99;
    tag.GetPropertyValue(378, "IOItemType", itemType);
    tag.GetPropertyValue(378, "RawScaleMin", minimum);
    tag.GetPropertyValue(378, "RawScaleMax", maximum);
    tag.GetPropertyValue(378, "RawScaleConversion", conversion);
    EXPECT_EQ(itemType, 4u);
    EXPECT_EQ(minimum, -100);
    EXPECT_EQ(maximum, 100);
    EXPECT_EQ(conversion, 1u);

    // An unknown data type keeps the item type; an empty range no conversion.
    context.SetNewAnalogScale(42, 5, 5);
    tag.GetPropertyValue(378, "IOItemType", itemType);
    tag.GetPropertyValue(378, "RawScaleConversion", conversion);
    EXPECT_EQ(itemType, 4u);
    EXPECT_EQ(conversion, 0u);
}

} // namespace ZV_TEST_FILE_ID
