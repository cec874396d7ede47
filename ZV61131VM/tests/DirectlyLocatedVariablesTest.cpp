// The type description a host gives with a tag address.
#include <gtest/gtest.h>

#include "DirectlyLocatedVariables.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Checks how DirectlyLocatedType turns a host's type, element type and byte size into the stored
// type, length and reference flag. Each case passes its inputs to SetTypeInfo on a fresh object,
// and ExpectType compares the outcome with an Expected record. The last test covers the defaults
// and the generic string setting.
struct Expected {
    bool hostFlag;
    ElementaryType type, elementType;
    unsigned length;
    bool reference;
};

void ExpectType(DirectlyLocatedType const& t, Expected const& e)
{
    // EXPECT rather than ASSERT, so one wrong field does not hide the others.
    EXPECT_EQ(t.m_HostFlag, e.hostFlag);
    EXPECT_EQ(t.m_Type, e.type);
    EXPECT_EQ(t.m_ElementType, e.elementType);
    EXPECT_EQ(t.m_Length, e.length);
    EXPECT_EQ(t.m_Reference, e.reference);
}

}  // namespace

TEST(DirectlyLocatedVariablesTest, SetTypeInfo)
{
    // For strings the length is in characters: 84 bytes give 82 for STRING (84 - 2) and 40 for
    // WSTRING ((84 - 4) / 2). A pointer to a string becomes that string type with length 254 and
    // the reference flag set, although false was passed. Other types get length 1 whatever their
    // size.
    struct Case {
        bool hostFlag;
        ElementaryType type, elementType;
        unsigned size;
        bool reference;
        Expected expected;
    } const cases[] = {
        {true, ET_WSTRING, ET_UNDEFINED, 84, false, {true, ET_WSTRING, ET_UNDEFINED, 40, false}},
        {false, ET_STRING, ET_UNDEFINED, 84, true, {false, ET_STRING, ET_UNDEFINED, 82, true}},
        {false, ET_POINTER, ET_WSTRING, 8, false, {false, ET_WSTRING, ET_UNDEFINED, 254, true}},
        {true, ET_POINTER, ET_STRING, 8, false, {true, ET_STRING, ET_UNDEFINED, 254, true}},
        {false, ET_POINTER, ET_DINT, 8, false, {false, ET_POINTER, ET_DINT, 1, false}},
        {false, ET_LREAL, ET_UNDEFINED, 8, false, {false, ET_LREAL, ET_UNDEFINED, 1, false}},
        {false, ET_COMPOSITE, ET_INT, 20, true, {false, ET_COMPOSITE, ET_INT, 1, true}},
        // Sizes too small for the length word give no characters rather than a huge length.
        {false, ET_STRING, ET_UNDEFINED, 1, true, {false, ET_STRING, ET_UNDEFINED, 0, true}},
        {false, ET_WSTRING, ET_UNDEFINED, 3, true, {false, ET_WSTRING, ET_UNDEFINED, 0, true}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.size);
        DirectlyLocatedType t;
        t.SetTypeInfo(c.hostFlag, c.type, c.elementType, c.size, c.reference);
        ExpectType(t, c.expected);
    }
}

TEST(DirectlyLocatedVariablesTest, DefaultsAndGenericString)
{
    DirectlyLocatedType t;
    ExpectType(t, {false, ET_UNDEFINED, ET_UNDEFINED, 1, true});
    // Moves the flag, type, element type and reference away from the values expected below, so the
    // next call must set them itself.
    t.SetTypeInfo(true, ET_DINT, ET_BOOL, 4, false);
    t.SetGenericReadOnlyString(ET_WSTRING);
    ExpectType(t, {false, ET_WSTRING, ET_UNDEFINED, 254, true});
}

}  // namespace ZV_TEST_FILE_ID
