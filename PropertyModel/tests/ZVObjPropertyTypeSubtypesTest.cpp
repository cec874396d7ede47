/*
 * Exercises the specialised property types: option lookup and the option limit of enumerations,
 * the flags, defaults and editor fields that each subtype sets up, and how a data address finds
 * its addressing scheme. The first tests read property types directly, without an object. The last
 * one needs objects as well: the address type reads the device property of a point, resolves its
 * text to an object and passes that object to a callback, which records what it saw in file-level
 * variables. Those variables are set again before each check, so that a stale value cannot pass
 * for a new one.
 */
#include "ZVObjPropertyTypeColourValue.h"
#include "ZVObjPropertyTypeDataAddress.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVObjPropertyTypeFileName.h"
#include "ZVObjPropertyTypeNamedItemRef.h"
#include "ZVObjPropertyTypePassword.h"
#include "ZVObjPropertyTypeRef.h"

#include "PropertyMetadata.h"
#include "ZVLocale.h"
#include "ZVObjectTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace objecttest;

// Lookups work in both directions between option text and zero-based index. Both report failure by
// leaving the caller's output alone, so a caller must give it a sensible value beforehand.
TEST(CZVObjPropertyTypeEnum, OptionLookups)
{
    PumpTypes types;
    CZVLocale const locale;
    CZVObjPropertyTypeEnum const& mode = types.mode;

    int index = -1;
    // The option text is "Running", so this match shows that letter case is ignored.
    EXPECT_TRUE(mode.LookupOptionIndex(locale, "RUNNING", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(mode.LookupOptionIndex(locale, "Paused", index));
    // Still 1 from the lookup before: a text that matches no option does not reset the index.
    EXPECT_EQ(index, 1);

    struct Row {
        int index;
        char const* text;
    } const rows[] = {{-1, "kept"}, {0, "Stopped"}, {1, "Running"}, {2, "kept"}};
    for (Row const& row : rows) {
        // Set again for each row, so that "kept" after the call means nothing was written. With
        // two options the valid indices are 0 and 1; both -1 and 2 fall outside and leave the
        // text.
        std::string text = "kept";
        mode.LookupOptionString(locale, row.index, text);
        EXPECT_EQ(text, row.text) << row.index;
    }

    std::unique_ptr<CPropertyMetadata> const metadata = mode.GetPropertyMetadata(locale, 378, nullptr);
    EXPECT_EQ(metadata->GetFieldType(), PropertyFieldEnumeration);
    // Ends the test if the count is wrong, since the lines below read option 1.
    ASSERT_EQ(metadata->GetOptionCount(), 2);
    std::string option;
    EXPECT_TRUE(metadata->GetEnumOptionString(1, option));
    EXPECT_EQ(option, "Running");
}

// More than 32 options is refused before the property type registers.
TEST(CZVObjPropertyTypeEnum, MoreThan32OptionsThrow)
{
    CZVObjectType type(g_PumpModule, "Valve", nullptr, 100);
    // The option count 33 is followed by the ids 1 to 33, one more than the limit.
    EXPECT_THROW(CZVObjPropertyTypeEnum(type, "Big", 100, nullptr, 1, 0x1, ET_DINT, 33, 1u, 2u, 3u, 4u, 5u, 6u, 7u,
                                        8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u, 21u, 22u, 23u,
                                        24u, 25u, 26u, 27u, 28u, 29u, 30u, 31u, 32u, 33u),
                 std::length_error);
    // The object type lists pointers to its properties. Had the constructor registered before it
    // threw, the list would keep a pointer to an object that was never completed.
    EXPECT_TRUE(type.GetProperties().empty());
    // Exactly 32 options is still accepted, so the limit is inclusive.
    CZVObjPropertyTypeEnum const full(type, "Full", 100, nullptr, 1, 0x1, ET_DINT, 32, 1u, 2u, 3u, 4u, 5u, 6u, 7u,
                                      8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u, 21u, 22u, 23u,
                                      24u, 25u, 26u, 27u, 28u, 29u, 30u, 31u, 32u);
    EXPECT_EQ(full.GetOptionCount(), 32);
    // The ids keep the order in which they were passed: the last of 32 sits at index 31.
    EXPECT_EQ(full.GetOptionIds()[31], 32u);
}

// Flags, default and editor field type of each subtype.
TEST(CZVObjPropertyTypeSubtypes, FlagsDefaultsAndFieldTypes)
{
    CZVObjectType type(g_PumpModule, "Valve", nullptr, 100);
    CZVObjPropertyTypeEnum const enumeration(type, "State", 100, nullptr, 1, 0x2, CValue(short(1)), 1, MsgRunning);
    // This form takes no flags; the type supplies 0x04000411 itself. The form with an enable
    // expression below ends up with 0x04000011, the same value without bit 0x400.
    CZVObjPropertyTypeDataAddress const address(type, "Address", 100, nullptr, 1, nullptr, nullptr);
    CZVObjPropertyTypeDataAddress const addressEnabled(type, "Address2", 100, nullptr, 1, "Enabled", nullptr,
                                                       nullptr);
    CZVObjPropertyTypeColourValue const colour(type, "Colour", 100, nullptr, 1, 0x1, "Red");
    CZVObjPropertyTypeColourValue const colourHelp(type, "Colour2", 100, nullptr, 1, "help/c", 0x0, "#fff");
    CZVObjPropertyTypePassword const password(type, "Password", 100, nullptr, 1, 0x1);
    CZVObjPropertyTypePassword const passwordEnabled(type, "Password2", 100, nullptr, 1, 0x1, "Enabled");
    CZVObjPropertyTypeNamedItemRef const item(type, "Item", 100, nullptr, 1, 0x2);
    CZVObjPropertyTypeFileName const file(type, "File", 100, nullptr, 1, 0x1, "Logic files", "st");

    // Expected results after construction. Where flags were passed, the colour, password and item
    // types add 0x10 to them (0x2 becomes 0x12 for the item), while the enumeration and the file
    // name keep theirs as given.
    struct Row {
        CZVObjPropertyType const* type;
        unsigned int flags;
        ElementaryType defaultType;
        char const* defaultText;
        PropertyFieldType fieldType;
        char const* enableExpression;
    } const rows[] = {
        {&enumeration, 0x2, ET_INT, nullptr, PropertyFieldEnumeration, ""},
        {&address, 0x04000411, ET_STRING, "", PropertyFieldDataAddress, ""},
        {&addressEnabled, 0x04000011, ET_STRING, "", PropertyFieldDataAddress, "Enabled"},
        {&colour, 0x11, ET_WSTRING, "Red", PropertyFieldColourValue, ""},
        {&colourHelp, 0x10, ET_WSTRING, "#fff", PropertyFieldColourValue, ""},
        {&password, 0x11, ET_WSTRING, "", PropertyFieldPassword, ""},
        {&passwordEnabled, 0x11, ET_WSTRING, "", PropertyFieldPassword, "Enabled"},
        {&item, 0x12, ET_WSTRING, "", PropertyFieldMultiLineText, ""},
        {&file, 0x1, ET_WSTRING, "", PropertyFieldValue, ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.type->GetName());
        EXPECT_EQ(row.type->GetFlags(), row.flags);
        EXPECT_EQ(row.type->GetElementaryType(), row.defaultType);
        // A null text marks the enumeration, whose default is a number; it is checked by value
        // after the loop instead.
        if (row.defaultText != nullptr) {
            std::string text = "?";
            row.type->GetDefaultValue().GetStringValue(text);
            EXPECT_EQ(text, row.defaultText);
        }
        std::unique_ptr<CPropertyMetadata> const m = row.type->GetPropertyMetadata(CZVLocale(), 378, nullptr);
        EXPECT_EQ(m->GetFieldType(), row.fieldType);
        EXPECT_EQ(m->GetEnableExpression(), row.enableExpression);
        EXPECT_EQ(m->IsEditable(), (row.flags & 0x1) != 0);
    }
    EXPECT_EQ(colourHelp.GetHelpUrl(), std::string("help/c"));
    EXPECT_EQ(enumeration.GetDefaultValue().GetINT(), 1);
    // The validation type is the top byte of the flags: 0x04000411 shifted right by 24 bits gives
    // 4.
    EXPECT_EQ(address.GetValidationType(), 4);
    EXPECT_EQ(file.GetFirstText(), "Logic files");
    EXPECT_EQ(file.GetSecondText(), "st");
}

// The scheme callback sees the device that the object's device reference
// names, or null.
int g_SchemeCalls = 0;
CZVObject const* g_SchemeDevice = nullptr;
CZVObject const* g_SchemeObject = nullptr;

// Answers with a different scheme for a device than for null, so the scheme returned to the caller
// shows which case was taken, independently of the recorded pointers.
DataAddressRegs::AddressSchemeType SchemeOfDevice(unsigned int /*version*/, CZVObject const* object,
                                                  CZVObject const* device)
{
    ++g_SchemeCalls;
    g_SchemeObject = object;
    g_SchemeDevice = device;
    return device != nullptr ? DataAddressRegs::AddressSchemeSiemensS7 : DataAddressRegs::AddressSchemeModbus;
}

// Members are built in the order of declaration, and that order matters: type comes first because
// the others register with it, and device comes before address, which is given a pointer to it.
// The plain address has the same callback but no device property.
struct PointTypes {
    CZVObjectType type{g_PumpModule, "Point", nullptr, 100};
    CZVObjPropertyTypeRef device{type, "Device", 100, nullptr, 1, 0x1, "Device"};
    CZVObjPropertyTypeDataAddress address{type, "Address", 100, nullptr, 2, &SchemeOfDevice, &device};
    CZVObjPropertyTypeDataAddress plain{type, "Plain", 100, nullptr, 3, &SchemeOfDevice, nullptr};
};

// An object with just the device property. Its text is the name that the address type resolves to
// another object.
class Point : public TestObject {
public:
    explicit Point(PointTypes const& t) : TestObject(t.type), device(this, &t.device, false) {}
    CZVPropertyString device;
};

TEST(CZVObjPropertyTypeDataAddress, SchemeFromTheDeviceReference)
{
    // Declared before the objects, and so destroyed after them, because they are given references
    // and pointers into it.
    PointTypes types;
    Point point(types);
    // Serves as the device. Its own type does not matter here, since the callback tests the
    // pointer only for null.
    Point plc(types);
    point.m_References["PLC1"] = &plc;

    // The plain row has a device name that would resolve, yet expects null because its type has no
    // device property to read. "PLC9" is not among the references, so a name that resolves to
    // nothing also ends in null.
    struct Row {
        CZVObjPropertyTypeDataAddress const* type;
        char const* device;
        CZVObject const* expectedDevice;
        DataAddressRegs::AddressSchemeType scheme;
    } const rows[] = {
        {&types.plain, "PLC1", nullptr, DataAddressRegs::AddressSchemeModbus},
        {&types.address, "", nullptr, DataAddressRegs::AddressSchemeModbus},
        {&types.address, "PLC9", nullptr, DataAddressRegs::AddressSchemeModbus},
        {&types.address, "PLC1", &plc, DataAddressRegs::AddressSchemeSiemensS7},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.type->GetName()) + " " + row.device);
        point.device = row.device;
        g_SchemeCalls = 0;
        // A marker that is not null, so that rows expecting a null device fail if the callback
        // never stored one.
        g_SchemeDevice = reinterpret_cast<CZVObject const*>(1);
        EXPECT_EQ(row.type->GetDataAddressSchemeType(378, &point), row.scheme);
        // Checked before the metadata is requested, because that request needs the scheme as well
        // and may add a call.
        EXPECT_EQ(g_SchemeCalls, 1);
        EXPECT_EQ(g_SchemeObject, &point);
        EXPECT_EQ(g_SchemeDevice, row.expectedDevice);
        std::unique_ptr<CPropertyMetadata> const m = row.type->GetPropertyMetadata(CZVLocale(), 378, &point);
        EXPECT_EQ(m->GetFieldType(), PropertyFieldDataAddress);
        EXPECT_EQ(m->GetDataAddressSchemeType(), row.scheme);
    }
    // Without an object, or on an object without the device property, there
    // is no device.
    EXPECT_EQ(types.address.GetDataAddressSchemeType(378, nullptr), DataAddressRegs::AddressSchemeModbus);
    // The last row of the table left the device pointer at plc, so null here shows that the
    // callback ran even without an object.
    EXPECT_EQ(g_SchemeDevice, nullptr);
    PumpTypes pumpTypes;
    Pump pump(pumpTypes);
    pump.m_References[""] = &plc;
    // Preset to a real object for the same reason: only a call that passes null can clear it.
    g_SchemeDevice = &plc;
    EXPECT_EQ(types.address.GetDataAddressSchemeType(378, &pump), DataAddressRegs::AddressSchemeModbus);
    EXPECT_EQ(g_SchemeDevice, nullptr);
}

}  // namespace ZV_TEST_FILE_ID
