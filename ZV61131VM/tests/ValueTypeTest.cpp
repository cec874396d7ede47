// Type codes: names, lookup, prefixes, categories, ranges and promotion.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "ValueType.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// Checks both forms of the name and the size, for assigned codes and for unassigned ones. The long
// and the short name differ in four rows: TIME, TIME_OF_DAY, DATE and DATE_AND_TIME. A size of 0
// does not mark a code as unknown, because strings, composites and the generic ANY types report 0
// as well.
TEST(ValueTypeTest, NamesAndSizes)
{
    struct Case {
        ElementaryType m_Type;
        char const* m_pLong;
        char const* m_pShort;
        unsigned m_Size;
    };
    // The codes 28, 40, 55 and 0xFFFFFFFF belong to no type and must still give a printable name
    // and size 0. A lookup that used the code as a table index without a bounds check would read
    // outside its table here.
    Case const cases[] = {
        {ET_UNDEFINED, "Undefined", "Undefined", 0},
        {ET_BOOL, "BOOL", "BOOL", 1},
        {ET_WORD, "WORD", "WORD", 2},
        {ET_REAL, "REAL", "REAL", 4},
        {ET_LWORD, "LWORD", "LWORD", 8},
        {ET_TIME, "TIME", "T", 8},
        {ET_TIME_OF_DAY, "TIME_OF_DAY", "TOD", 4},
        {ET_DATE, "DATE", "D", 4},
        {ET_DATE_AND_TIME, "DATE_AND_TIME", "DT", 8},
        {ET_STRING, "STRING", "STRING", 0},
        {ET_WSTRING, "WSTRING", "WSTRING", 0},
        {ET_POINTER, "POINTER", "POINTER", 8},
        {ET_COMPOSITE, "COMPOSITE", "COMPOSITE", 0},
        {ET_COMPOSITE_STRING, "COMPOSITE_STRING", "COMPOSITE_STRING", 0},
        {ET_CHAR, "CHAR", "CHAR", 1},
        {ET_WCHAR, "WCHAR", "WCHAR", 2},
        {ET_TYPE, "TYPE", "TYPE", 3},
        {ET_ANY_INT, "ANY_INT", "ANY_INT", 0},
        {ET_ANY, "ANY", "ANY", 0},
        {static_cast<ElementaryType>(28), "Unknown", "Unknown", 0},
        {static_cast<ElementaryType>(40), "Unknown", "Unknown", 0},
        {static_cast<ElementaryType>(55), "Unknown", "Unknown", 0},
        {static_cast<ElementaryType>(0xFFFFFFFFu), "Unknown", "Unknown", 0},
    };
    for (Case const& c : cases) {
        CValueType const t(c.m_Type);
        EXPECT_STREQ(t.GetTypeName(false), c.m_pLong) << c.m_Type;
        EXPECT_STREQ(t.GetTypeName(true), c.m_pShort) << c.m_Type;
        EXPECT_EQ(t.GetSize(), c.m_Size) << c.m_Type;
    }
}

// Pins the row order of the static type table, so adding or moving a row means changing the name
// list here too. An alias row directly follows the row with its long name, as T follows TIME and
// DT follows DATE_AND_TIME.
TEST(ValueTypeTest, TypeTableRowsInOrder)
{
    // An ASSERT and not an EXPECT, because the loop below uses the table's count to index names.
    // With a larger count and no early return it would read past the 28 names.
    ASSERT_EQ(CValueType::m_TypeInformationCount, 28u);
    char const* const names[] = {"BOOL", "SINT", "USINT", "BYTE", "INT", "UINT", "WORD", "DINT", "UDINT", "DWORD",
                                 "LINT", "ULINT", "LWORD", "TIME", "T", "REAL", "LREAL", "TIME_OF_DAY", "TOD",
                                 "DATE", "D", "DATE_AND_TIME", "DT", "STRING", "WSTRING", "POINTER", "CHAR", "WCHAR"};
    for (unsigned i = 0; i < CValueType::m_TypeInformationCount; ++i) {
        CValueType::TypeInformation const& row = CValueType::m_TypeInformation[i];
        EXPECT_STREQ(row.m_pName, names[i]);
        std::string const name = row.m_pName;
        // The four short names double as rows of their own, which is what lets a lookup accept
        // both T and TIME for one type. The flag also selects the argument of GetTypeName below,
        // so a row and its type must agree in both directions.
        bool const alias = name == "T" || name == "TOD" || name == "D" || name == "DT";
        EXPECT_EQ(row.m_bAlias, alias) << name;
        // A row's long name is its type's name; an alias is its short name.
        EXPECT_STREQ(CValueType(row.m_Type).GetTypeName(alias), row.m_pName);
    }
}

// The lookup ignores case but needs the whole name: DIN, DINTX and INT with a trailing space all
// fail. Generic names and COMPOSITE give ET_UNDEFINED, the same answer as for the text
// "Undefined". TYPE is found although the rows checked in TypeTableRowsInOrder have no such name,
// so the lookup has to treat it apart from them.
TEST(ValueTypeTest, FindType)
{
    struct Case {
        char const* m_pName;
        ElementaryType m_Expected;
    };
    Case const cases[] = {
        {"tod", ET_TIME_OF_DAY},
        {"Type", ET_TYPE},
        {"TYPE", ET_TYPE},
        {"ANY_INT", ET_UNDEFINED},
        {"dInT", ET_DINT},
        {"t", ET_TIME},
        {"Date_And_Time", ET_DATE_AND_TIME},
        {"wchar", ET_WCHAR},
        {"COMPOSITE", ET_UNDEFINED},
        {"Undefined", ET_UNDEFINED},
        {"", ET_UNDEFINED},
        {"DIN", ET_UNDEFINED},
        {"DINTX", ET_UNDEFINED},
        {"INT ", ET_UNDEFINED},
    };
    for (Case const& c : cases)
        EXPECT_EQ(CValueType::FindType(c.m_pName), c.m_Expected) << c.m_pName;
}

// A prefix is a type name in any case, directly followed by '#'. Just the first one is taken:
// int#16#FF gives INT and leaves 16#FF, whose own '#' belongs to the number base. Nothing has to
// follow the prefix, as LREAL# shows. TYPE# is refused although FindType knows the name TYPE.
TEST(ValueTypeTest, ParseTypePrefix)
{
    struct Case {
        char const* m_pText;
        ElementaryType m_Expected;   // Undefined: no prefix taken
        char const* m_pRest;
    };
    Case const cases[] = {
        {"dt#2020-01-01-00:00:00", ET_DATE_AND_TIME, "2020-01-01-00:00:00"},
        {"T#5s", ET_TIME, "5s"},
        {"TIME#5s", ET_TIME, "5s"},
        {"DATE_AND_TIME#2020-01-01-00:00", ET_DATE_AND_TIME, "2020-01-01-00:00"},
        {"d#2020-01-01", ET_DATE, "2020-01-01"},
        {"TOD#10:00", ET_TIME_OF_DAY, "10:00"},
        {"int#16#FF", ET_INT, "16#FF"},
        {"WString#\"x\"", ET_WSTRING, "\"x\""},
        {"LREAL#", ET_LREAL, ""},
        {"TIME", ET_UNDEFINED, "TIME"},
        {"TIME_#1", ET_UNDEFINED, "TIME_#1"},
        {"TYPE#DINT", ET_UNDEFINED, "TYPE#DINT"},
        {"#5", ET_UNDEFINED, "#5"},
        {"", ET_UNDEFINED, ""},
    };
    for (Case const& c : cases) {
        CValueType t;
        char const* text = c.m_pText;
        // The pointer is passed by reference and moved behind the '#' when a prefix fits. When
        // none fits it has to stay where it was, so that the caller can parse the same text in
        // another way.
        t.ParseTypePrefix(text);
        EXPECT_EQ(t.GetType(), c.m_Expected) << c.m_pText;
        EXPECT_STREQ(text, c.m_pRest) << c.m_pText;
    }

    // A type is left as it is when no prefix fits.
    CValueType t(ET_REAL);
    char const* text = "5.0";
    t.ParseTypePrefix(text);
    EXPECT_EQ(t.GetType(), ET_REAL);
}

// The narrower sibling of ParseTypePrefix: it takes the prefixes of the two string and the two
// character types. INT#5 is therefore left whole here, while the general method would take INT#
// from it. The quotes are not looked at and remain in the rest.
TEST(ValueTypeTest, ParseStringTypePrefix)
{
    struct Case {
        char const* m_pText;
        ElementaryType m_Expected;
        char const* m_pRest;
    };
    Case const cases[] = {
        {"WSTRING#\"a\"", ET_WSTRING, "\"a\""},
        {"string#'a'", ET_STRING, "'a'"},
        {"Char#'a'", ET_CHAR, "'a'"},
        {"WCHAR#\"a\"", ET_WCHAR, "\"a\""},
        {"INT#5", ET_UNDEFINED, "INT#5"},
        {"STRING'a'", ET_UNDEFINED, "STRING'a'"},
        {"'a'", ET_UNDEFINED, "'a'"},
    };
    for (Case const& c : cases) {
        CValueType t;
        char const* text = c.m_pText;
        t.ParseStringTypePrefix(text);
        EXPECT_EQ(t.GetType(), c.m_Expected) << c.m_pText;
        EXPECT_STREQ(text, c.m_pRest) << c.m_pText;
    }
}

// The borders between categories are what matters here. TIME is a magnitude but not a number, bit
// strings are integral but not ANY_INT, and CHAR belongs to ANY_CHARS but not to ANY_STRING.
// ET_UNDEFINED counts as elementary, so membership in ANY_ELEMENTARY does not prove that a value
// has a type.
TEST(ValueTypeTest, IsTypeOfCategories)
{
    struct Case {
        ElementaryType m_Type;
        ElementaryType m_Category;
        bool m_Expected;
    };
    Case const cases[] = {
        {ET_UNDEFINED, ET_ANY_ELEMENTARY, true},
        {ET_CHAR, ET_ANY_ELEMENTARY, true},
        {ET_WSTRING, ET_ANY_ELEMENTARY, true},
        {ET_POINTER, ET_ANY_ELEMENTARY, false},
        {ET_COMPOSITE_STRING, ET_ANY_ELEMENTARY, false},
        {ET_TYPE, ET_ANY_ELEMENTARY, false},
        {ET_TIME, ET_ANY_MAGNITUDE, true},
        {ET_TIME_OF_DAY, ET_ANY_MAGNITUDE, false},
        {ET_LREAL, ET_ANY_MAGNITUDE, true},
        {ET_BYTE, ET_ANY_MAGNITUDE, false},
        {ET_ULINT, ET_ANY_NUM, true},
        {ET_TIME, ET_ANY_NUM, false},
        {ET_REAL, ET_ANY_REAL, true},
        {ET_DINT, ET_ANY_REAL, false},
        {ET_UDINT, ET_ANY_INT, true},
        {ET_DWORD, ET_ANY_INT, false},
        {ET_LINT, ET_ANY_SIGNED, true},
        {ET_USINT, ET_ANY_SIGNED, false},
        {ET_UINT, ET_ANY_UNSIGNED, true},
        {ET_WORD, ET_ANY_UNSIGNED, false},
        {ET_BOOL, ET_ANY_BIT, true},
        {ET_LWORD, ET_ANY_BIT, true},
        {ET_USINT, ET_ANY_BIT, false},
        {ET_BOOL, ET_ANY_INTEGRAL, true},
        {ET_SINT, ET_ANY_INTEGRAL, true},
        {ET_REAL, ET_ANY_INTEGRAL, false},
        {ET_WCHAR, ET_ANY_CHARS, true},
        {ET_STRING, ET_ANY_CHARS, true},
        {ET_COMPOSITE_STRING, ET_ANY_STRING, false},
        {ET_CHAR, ET_ANY_STRING, false},
        {ET_CHAR, ET_ANY_CHAR, true},
        {ET_DATE_AND_TIME, ET_ANY_DATE, true},
        {ET_TIME, ET_ANY_DATE, false},
        {ET_TYPE, ET_ANY, true},
        {ET_COMPOSITE, ET_ANY, true},
        // Plain codes match only themselves.
        {ET_INT, ET_INT, true},
        {ET_INT, ET_DINT, false},
        {ET_INT, static_cast<ElementaryType>(40), false},
        {ET_ANY_INT, ET_ANY_INT, true},
    };
    for (Case const& c : cases)
        EXPECT_EQ(CValueType(c.m_Type).IsTypeOf(c.m_Category), c.m_Expected) << c.m_Type << " in " << c.m_Category;
}

// Equal size does not make types equal for these predicates: CHAR has 1 byte like SINT and BYTE,
// yet it is no byte integer, and WCHAR is no word integer. A type prefix is required for the
// character, time and date types in the list, but not for STRING.
TEST(ValueTypeTest, SmallPredicates)
{
    struct Case {
        ElementaryType m_Type;
        bool m_Byte, m_Word, m_Prefix;
    };
    Case const cases[] = {
        {ET_SINT, true, false, false},     {ET_BYTE, true, false, false},  {ET_CHAR, false, false, true},
        {ET_WORD, false, true, false},     {ET_INT, false, true, false},   {ET_WCHAR, false, false, true},
        {ET_TIME, false, false, true},     {ET_DATE, false, false, true},  {ET_TIME_OF_DAY, false, false, true},
        {ET_DATE_AND_TIME, false, false, true}, {ET_STRING, false, false, false}, {ET_DINT, false, false, false},
    };
    for (Case const& c : cases) {
        CValueType const t(c.m_Type);
        EXPECT_EQ(t.IsByteInteger(), c.m_Byte) << c.m_Type;
        EXPECT_EQ(t.IsWordInteger(), c.m_Word) << c.m_Type;
        EXPECT_EQ(t.RequiresTypePrefix(), c.m_Prefix) << c.m_Type;
    }
    // A default-constructed type is the undefined one; the prefix tests above rely on that when
    // they expect ET_UNDEFINED after a failed parse. TYPE matches ET_ANY in IsTypeOf but is not
    // generic itself.
    EXPECT_TRUE(CValueType().IsUndefined());
    EXPECT_TRUE(CValueType(ET_BOOL).IsDefined());
    EXPECT_TRUE(CValueType(ET_ANY).IsGeneric());
    EXPECT_FALSE(CValueType(ET_TYPE).IsGeneric());
}

// Sign and magnitude are passed apart, so a signed type needs two limits that differ by one. For
// SINT, 128 is refused without the minus sign and accepted with it, because -128 exists and +128
// does not.
TEST(ValueTypeTest, ValueInRangeByMagnitude)
{
    struct Case {
        ElementaryType m_Type;
        bool m_Negative;
        unsigned long long m_Magnitude;
        bool m_Expected;
    };
    Case const cases[] = {
        {ET_SINT, false, 127, true},
        {ET_SINT, false, 128, false},
        {ET_SINT, true, 128, true},
        {ET_SINT, true, 129, false},
        {ET_INT, false, 32767, true},
        {ET_INT, false, 32768, false},
        {ET_INT, true, 32768, true},
        {ET_INT, true, 32769, false},
        {ET_DINT, false, 0x7FFFFFFF, true},
        {ET_DINT, false, 0x80000000, false},
        {ET_DINT, true, 0x80000000, true},
        {ET_DINT, true, 0x80000001, false},
        {ET_USINT, false, 255, true},
        {ET_BYTE, false, 256, false},
        {ET_USINT, true, 1, false},
        {ET_UINT, false, 65535, true},
        {ET_WORD, false, 65536, false},
        {ET_UDINT, false, 0xFFFFFFFF, true},
        {ET_DWORD, false, 0x100000000, false},
        {ET_UDINT, true, 1, false},
        // A minus sign is refused by the unsigned types whatever follows it.
        {ET_UDINT, true, 0, false},
        // The 64-bit types, and every non-integer type, accept everything.
        {ET_ULINT, true, 1, true},
        {ET_LINT, false, ULLONG_MAX, true},
        {ET_LWORD, true, ULLONG_MAX, true},
        {ET_REAL, true, ULLONG_MAX, true},
        {ET_STRING, false, 5, true},
    };
    for (Case const& c : cases)
        EXPECT_EQ(CValueType(c.m_Type).ValueInRange(c.m_Negative, c.m_Magnitude), c.m_Expected)
            << c.m_Type << (c.m_Negative ? " -" : " ") << c.m_Magnitude;
}

// The overload for a signed value has to agree with the one for sign and magnitude. LLONG_MIN is
// the hard input: its magnitude, 2 to the power 63, does not fit into a long long, so plain
// negation would overflow. USINT must refuse it, while the 64-bit types accept it.
TEST(ValueTypeTest, ValueInRangeOfSignedValue)
{
    struct Case {
        ElementaryType m_Type;
        long long m_Value;
        bool m_Expected;
    };
    Case const cases[] = {
        {ET_SINT, -128, true},          {ET_SINT, -129, false},      {ET_SINT, 127, true},
        {ET_DINT, INT_MIN, true},       {ET_DINT, INT_MIN - 1LL, false}, {ET_UDINT, -1, false},
        {ET_LINT, LLONG_MIN, true},     {ET_ULINT, LLONG_MIN, true}, {ET_USINT, LLONG_MIN, false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(CValueType(c.m_Type).ValueInRange(c.m_Value), c.m_Expected) << c.m_Type << " " << c.m_Value;
}

// Each type maps to one of a smaller set. A bit string becomes the unsigned integer of its width,
// as WORD becomes UINT, and the date types become DATE_AND_TIME. TIME, POINTER and even the
// undefined type end up as WSTRING, so the result is defined for any row listed here.
TEST(ValueTypeTest, CanonicalVarType)
{
    struct Case {
        ElementaryType m_Type;
        ElementaryType m_Expected;
    };
    Case const cases[] = {
        {ET_BOOL, ET_BOOL},
        {ET_SINT, ET_SINT},
        {ET_ULINT, ET_ULINT},
        {ET_REAL, ET_REAL},
        {ET_LREAL, ET_LREAL},
        {ET_BYTE, ET_USINT},
        {ET_WORD, ET_UINT},
        {ET_DWORD, ET_UDINT},
        {ET_LWORD, ET_ULINT},
        {ET_DATE, ET_DATE_AND_TIME},
        {ET_TIME_OF_DAY, ET_DATE_AND_TIME},
        {ET_DATE_AND_TIME, ET_DATE_AND_TIME},
        {ET_TIME, ET_WSTRING},
        {ET_STRING, ET_WSTRING},
        {ET_CHAR, ET_WSTRING},
        {ET_POINTER, ET_WSTRING},
        {ET_UNDEFINED, ET_WSTRING},
    };
    for (Case const& c : cases)
        EXPECT_EQ(CValueType(c.m_Type).GetCanonicalVarType(), c.m_Expected) << c.m_Type;
}

TEST(ValueTypeTest, PromotionFollowsPrecedence)
{
    // The documented promotion order, lowest first.
    ElementaryType const order[] = {ET_UNDEFINED, ET_BOOL, ET_SINT, ET_USINT, ET_BYTE, ET_CHAR, ET_INT, ET_UINT,
                                    ET_WORD, ET_WCHAR, ET_DINT, ET_UDINT, ET_DWORD, ET_LINT, ET_ULINT, ET_LWORD,
                                    ET_REAL, ET_LREAL, ET_TIME, ET_TIME_OF_DAY, ET_DATE, ET_DATE_AND_TIME,
                                    ET_STRING, ET_WSTRING, ET_POINTER, ET_COMPOSITE, ET_COMPOSITE_STRING};
    // Comparing neighbours is enough to prove the whole order, since less-than carries over from
    // pair to pair. The comparison is strict, so two types of the list may not share a rank. The
    // table is indexed by type code, not by position in this list.
    for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i)
        EXPECT_LT(CValueType::TypePrecedence[order[i - 1]], CValueType::TypePrecedence[order[i]]) << order[i];

    struct Case {
        ElementaryType m_Left, m_Right, m_Expected;
    };
    Case const cases[] = {
        {ET_INT, ET_REAL, ET_REAL},
        {ET_REAL, ET_INT, ET_REAL},
        {ET_BYTE, ET_CHAR, ET_CHAR},
        {ET_WCHAR, ET_WORD, ET_WCHAR},
        {ET_DINT, ET_STRING, ET_STRING},
        {ET_INT, ET_INT, ET_INT},
        // TYPE and unassigned codes take no part.
        {ET_INT, ET_TYPE, ET_INT},
        {ET_TYPE, ET_INT, ET_TYPE},
        {ET_INT, ET_ANY, ET_INT},
    };
    for (Case const& c : cases) {
        // The left type is changed in place and the right one is just read. BYTE with CHAR gives
        // CHAR, since CHAR ranks directly above BYTE. TYPE stays TYPE when it is on the left and
        // changes nothing when it is on the right.
        CValueType t(c.m_Left);
        t.PromoteType(CValueType(c.m_Right));
        EXPECT_EQ(t.GetType(), c.m_Expected) << c.m_Left << " with " << c.m_Right;
    }
}

}  // namespace ZV_TEST_FILE_ID
