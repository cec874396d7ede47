/*
 * Tests the filter that selects tags and fields by name pattern, required feature bits, field type
 * and access rights. The cases cover matching, splitting a dotted pattern into one filter for each
 * level of a tag tree, the descriptive text, and the saved record. Saving and loading both take a
 * version number, which decides whether the feature bits are part of the record.
 */
#include "TagFilter.h"

#include "EventAlarmTestSupport.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

TEST(CTagFilter, EmptyFilterPassesEverything)
{
    CTagFilter const filter;
    EXPECT_EQ(Printed([&](CTextOutput& o) { filter.ToText(o); }), "None");
    EXPECT_TRUE(filter.TagMatchesFilter("Any.Tag", 0));
    EXPECT_TRUE(filter.FieldMatchesFilter("Value", CTagFieldType(ET_LREAL), 0));
}

TEST(CTagFilter, RequiredFeaturesAndAccessRights)
{
    // The required bits must all be present: 0x5 needs bits 0 and 2, so 0x4 fails for lack of bit
    // 0, while 0x7 passes with a bit to spare.
    CTagFilter const features("", false, 0x5);
    EXPECT_FALSE(features.TagMatchesFilter("Pump", 0x4));
    EXPECT_TRUE(features.TagMatchesFilter("Pump", 0x7));

    // A fourth argument selects the field form of the filter, with type and rights instead of
    // features. A filter for UINT also accepts WORD, but neither LREAL nor a composite of UINT.
    // Each rejected call breaks just one condition: the first lacks right 0x2, the other two have
    // the rights but the wrong type.
    CTagFilter const fields("", false, CTagFieldType(ET_UINT), 0x3);
    EXPECT_TRUE(fields.FieldMatchesFilter("Value", CTagFieldType(ET_WORD), 0x7));
    EXPECT_FALSE(fields.FieldMatchesFilter("Value", CTagFieldType(ET_WORD), 0x1));
    EXPECT_FALSE(fields.FieldMatchesFilter("Value", CTagFieldType(ET_LREAL), 0x3));
    EXPECT_FALSE(fields.FieldMatchesFilter("Value", CTagFieldType(ET_COMPOSITE, ET_UINT), 0x3));
}

TEST(CTagFilter, PatternMatches)
{
    struct Case {
        char const* m_pPattern;
        bool m_Exact;
        char const* m_pName;
        bool m_Matches;
    };
    // Without the exact flag, case is ignored, so "Pump?" accepts "pump1"; with it, the same pair
    // fails. '#' does not accept the letter A, '[AB]' takes one of the listed letters, and '*'
    // also matches an empty name.
    Case const cases[] = {
        {"Pump?", false, "pump1", true},
        {"Pump?", true, "pump1", false},
        {"Pump#", false, "PumpA", false},
        {"[AB]*", false, "Boiler", true},
        {"[AB", false, "A", false}, // malformed: never matches
        {"*", false, "", true},
    };
    for (Case const& c : cases) {
        CTagFilter const filter(c.m_pPattern, c.m_Exact);
        EXPECT_EQ(filter.StringMatchesFilter(c.m_pName), c.m_Matches) << c.m_pPattern << " " << c.m_pName;
        // With no features required, matching a tag comes down to the name pattern, so both calls
        // must agree.
        EXPECT_EQ(filter.TagMatchesFilter(c.m_pName, 0), c.m_Matches) << c.m_pPattern;
    }
}

// Each call compares one level's name with the pattern up to the first dot and leaves the rest to
// the child. "Plant1" fits "Plant*", so the child gets "Pump?" along with the parent's features
// and exact flag; "Area1" does not fit, and the call returns false.
TEST(CTagFilter, ExtractSubFilterLevelByLevel)
{
    CTagFilter const parent("Plant*.Pump?", true, 0x2);
    CTagFilter child;
    EXPECT_TRUE(child.ExtractSubFilter("Plant1", parent));
    EXPECT_EQ(child.GetPattern(), "Pump?");
    EXPECT_EQ(child.GetRequiredFeatures(), 0x2u);
    EXPECT_TRUE(child.IsExact());
    CTagFilter other;
    EXPECT_FALSE(other.ExtractSubFilter("Area1", parent));

    CTagFilter leaf;
    EXPECT_TRUE(leaf.ExtractSubFilter("Pump7", child));
    EXPECT_EQ(leaf.GetPattern(), ""); // everything below passes
    EXPECT_FALSE(leaf.ExtractSubFilter("Valve7", child));
    // A parent without a pattern lets any name through at this level.
    EXPECT_TRUE(leaf.ExtractSubFilter("Anything", CTagFilter()));
}

TEST(CTagFilter, ToTextListsTheSettings)
{
    struct Case {
        CTagFilter m_Filter;
        char const* m_pText;
    };
    // Only settings that are in effect are listed, joined by commas. The exact flag changes the
    // wording of the name part, and features are printed in hexadecimal.
    Case const cases[] = {
        {CTagFilter("P*", false), "Name matches 'P*'"},
        {CTagFilter("P*", true, 0x1A), "Name exactly matches 'P*', RequiredTagFeatures = 0x1A"},
        {CTagFilter("", false, CTagFieldType(ET_COMPOSITE, ET_REAL), 3), "Type = Array of REAL, AccessRights = 3"},
        {CTagFilter("", false, 0x10), "RequiredTagFeatures = 0x10"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Printed([&](CTextOutput& o) { c.m_Filter.ToText(o); }), c.m_pText);
}

TEST(CTagFilter, VersionTable)
{
    // Format byte, "Pump*", exact, field type record, rights; then features.
    CTagFilter const filter("Pump*", true, CTagFieldType(ET_DINT), 2);
    CTagFilter withFeatures("Pump*", true, 0x30);
    struct Row {
        unsigned short m_Version;
        bool m_Features;
        uint32_t m_FeaturesAfterLoad;
    };
    // Feature bits are part of the record from version 10 on. In version 9 they are neither
    // written nor read, so the loading filter keeps the 0x99 it had before.
    Row const rows[] = {{9, false, 0x99}, {10, true, 0x30}, {64, true, 0x30}};
    for (Row const& row : rows) {
        Bytes const bytes = Written([&](CBinaryOutput& o) { withFeatures.SaveFilter(row.m_Version, o); });
        // The size is 12 bytes: format byte 1, pattern 6 (a length byte and five characters),
        // exact flag 1, field type 3, rights 1. Versions with features add 4, giving 16. The field
        // type and rights are written even though this filter sets neither.
        EXPECT_EQ(bytes.size(), 1u + 6 + 1 + 3 + 1 + (row.m_Features ? 4 : 0)) << row.m_Version;
        EXPECT_EQ(bytes[0], 1);
        CTagFilter back("", false, 0x99);
        back.LoadFilter(row.m_Version, *ReaderOf(bytes));
        EXPECT_EQ(back.GetRequiredFeatures(), row.m_FeaturesAfterLoad) << row.m_Version;
        EXPECT_EQ(back.GetPattern(), "Pump*");
        EXPECT_TRUE(back.IsExact());
    }
    // The rows above use a filter without field type or rights, so those two values are checked
    // here with a second one.
    Bytes const typed = Written([&](CBinaryOutput& o) { filter.SaveFilter(10, o); });
    CTagFilter back;
    back.LoadFilter(10, *ReaderOf(typed));
    EXPECT_EQ(back.GetFieldType().GetRawFieldType(), ET_DINT);
    EXPECT_EQ(back.GetAccessRights(), 2);
}

TEST(CTagFilter, PatternLongerThan254IsRefused)
{
    for (unsigned length : {254u, 255u}) {
        // Building and saving accept both lengths; the limit of 254 is enforced on loading, where
        // 255 must raise length_error.
        Bytes const bytes =
            Written([&](CBinaryOutput& o) { CTagFilter(std::string(length, 'x'), false).SaveFilter(10, o); });
        CTagFilter back;
        if (length == 254)
            EXPECT_NO_THROW(back.LoadFilter(10, *ReaderOf(bytes)));
        else
            EXPECT_THROW(back.LoadFilter(10, *ReaderOf(bytes)), std::length_error);
    }
}

}  // namespace ZV_TEST_FILE_ID
