/*
 * Checks which events CAlarmFilter lets through and how it narrows, saves, loads and prints its
 * settings. An event passes when its type bit, severity, category and source all fit, and an empty
 * list of categories, sources or areas sets no limit. Some tests also follow the changed flag,
 * which is clear on a new or freshly loaded filter and set once categories have been given.
 */
#include "AlarmFilter.h"

#include "BinaryInput.h"
#include "EventAlarmTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

// Copied into a vector so that one comparison covers the count, the names and their order.
std::vector<std::string> Elements(CArrayOfWString const& array)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < array.GetCount(); ++i)
        out.push_back(array.GetAt(i));
    return out;
}

} // namespace

// The default type mask is 7 and both ends of the severity range belong to it: 1 and 1000 pass, 0
// and 1001 do not. Type bit 8 lies outside the mask and fails even with a severity of 500.
TEST(CAlarmFilter, DefaultAcceptsEveryTypeAndSeverityOneToThousand)
{
    CAlarmFilter filter;
    struct Case { unsigned typeBit; unsigned short severity; bool expected; };
    Case const cases[] = {
        {1, 1, true}, {2, 500, true}, {4, 1000, true}, {4, 0, false}, {1, 1001, false}, {8, 500, false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(filter.EventMatchesFilter(c.typeBit, "Any.Source", 77, c.severity), c.expected)
            << c.typeBit << " " << c.severity;
    EXPECT_TRUE(filter.IsAllALarms());
    EXPECT_TRUE(filter.IncludesSimpleOrTrackingEvents());
    EXPECT_FALSE(filter.IsChanged());
}

TEST(CAlarmFilter, CategoriesSourcesAndAreas)
{
    struct Case {
        char const* what;
        std::vector<unsigned> categories;
        std::vector<char const*> sources;
        std::vector<char const*> areas;
        char const* source;
        unsigned category;
        bool expected;
    };
    // An area is compared with the leading parts of the source that end before a dot: for A.B.C
    // these are A and A.B. The whole source is not among them, so area A.B fails for source A.B,
    // and a source without a dot fails for area A. Patterns ignore letter case, as plant.* accepts
    // Plant.Tank and a.? accepts the leading part A.B.
    Case const cases[] = {
        {"category listed", {3, 5}, {}, {}, "A", 5, true},
        {"category not listed", {3, 5}, {}, {}, "A", 4, false},
        {"source pattern", {}, {"plant.*"}, {}, "Plant.Tank", 1, true},
        {"source not matched", {}, {"plant.*"}, {}, "Other.Tank", 1, false},
        {"area is a leading part", {}, {}, {"A.B"}, "A.B.C", 1, true},
        {"area is the whole source", {}, {}, {"A.B"}, "A.B", 1, false},
        {"shortest leading part", {}, {}, {"A"}, "A.B.C", 1, true},
        {"empty area matches all", {}, {}, {""}, "X", 1, true},
        {"area pattern", {}, {}, {"a.?"}, "A.B.C", 1, true},
        {"no dot", {}, {}, {"A"}, "A", 1, false},
    };
    for (Case const& c : cases) {
        CAlarmFilter filter;
        // A case without entries passes a count of 0, together with a data() pointer that may be
        // null.
        filter.SetEventCategories(static_cast<unsigned>(c.categories.size()), c.categories.data());
        filter.SetSourceNames(static_cast<unsigned>(c.sources.size()), c.sources.data());
        filter.SetAreaNames(static_cast<unsigned>(c.areas.size()), c.areas.data());
        EXPECT_EQ(filter.EventMatchesFilter(4, c.source, c.category, 500), c.expected) << c.what;
    }
}

// Limiting the categories leaves IsAllALarms true, while an area, a narrower severity range or a
// type mask without bit 4 makes it false. Code that relies on the result must therefore check
// categories on its own.
TEST(CAlarmFilter, IsAllAlarmsIgnoresCategoriesOnly)
{
    unsigned const categories[] = {1};
    char const* const names[] = {"x"};
    CAlarmFilter filter;
    filter.SetEventCategories(1, categories);
    EXPECT_TRUE(filter.IsAllALarms());
    EXPECT_TRUE(filter.IsChanged());

    CAlarmFilter areas;
    areas.SetAreaNames(1, names);
    EXPECT_FALSE(areas.IsAllALarms());
    CAlarmFilter range;
    range.SetSeverityRange(1, 999);
    EXPECT_FALSE(range.IsAllALarms());
    CAlarmFilter events;
    // Mask 3 drops type bit 4, and the filter no longer covers all alarms. Mask 4 drops bits 1 and
    // 2 instead, which makes IncludesSimpleOrTrackingEvents false. Reset then brings back the
    // default settings.
    events.SetEventTypeMask(3);
    EXPECT_FALSE(events.IsAllALarms());
    events.SetEventTypeMask(4);
    EXPECT_FALSE(events.IncludesSimpleOrTrackingEvents());
    events.Reset();
    EXPECT_TRUE(events.IsAllALarms());
}

TEST(CAlarmFilter, ExtractSubFilter)
{
    char const* const sources[] = {"Plant.A", "Other.B", "plant"};
    char const* const areas[] = {"Elsewhere"};
    CAlarmFilter filter;
    filter.SetSeverityRange(10, 20);
    filter.SetSourceNames(3, sources);

    CAlarmFilter sub;
    EXPECT_TRUE(sub.ExtractSubFilter("Plant", filter));
    // Other.B does not belong to Plant and is dropped. Plant.A stays without its leading part, and
    // plant is kept too although its letter case differs, so two entries remain.
    EXPECT_EQ(Elements(sub.GetSourceNames()), (std::vector<std::string>{"A", ""}));
    EXPECT_FALSE(sub.GetAreaNames().IsNotEmpty());
    EXPECT_EQ(sub.GetMinimumSeverity(), 10);
    EXPECT_TRUE(sub.IsChanged());

    filter.SetAreaNames(1, areas);
    // The setters above left the filter marked as changed. With the flag cleared and an area that
    // does not fit Plant, extraction returns false, and sub, which was marked as changed before,
    // ends up unmarked.
    filter.SetChanged(false);
    EXPECT_FALSE(sub.ExtractSubFilter("Plant", filter));
    EXPECT_FALSE(sub.IsChanged());
}

TEST(CAlarmFilter, SaveLoadAndPrint)
{
    unsigned const categories[] = {2, 3};
    char const* const sources[] = {"Plant.*"};
    char const* const areas[] = {"A", "B"};
    CAlarmFilter filter;
    filter.SetSeverityRange(5, 900);
    filter.SetEventTypeMask(6);
    filter.SetEventCategories(2, categories);
    // The sources get one entry while categories and areas get two, so a count of 1 at offset 8
    // can belong only to the sources.
    filter.SetSourceNames(1, sources);
    filter.SetAreaNames(2, areas);

    Bytes const bytes = Written([&](CBinaryOutput& o) { filter.SaveFilter(o); });
    // The stream opens with the u32 type mask at offset 0 and the two u16 severity limits at 4 and
    // 6; the lists start at 8.
    EXPECT_EQ(GetU32(bytes, 0), 6u);
    EXPECT_EQ(GetU16(bytes, 4), 5);
    EXPECT_EQ(GetU16(bytes, 6), 900);
    EXPECT_EQ(GetU32(bytes, 8), 1u); // the source names come first

    CAlarmFilter loaded;
    loaded.LoadFilter(*ReaderOf(bytes));
    // Filling a filter from a stream does not count as a change.
    EXPECT_FALSE(loaded.IsChanged());
    char const* const expected = "Severity 5-900, EventTypeMask 6, EventCategories [2 3], SourceNames ['Plant.*'], "
                                 "AreaNames ['A' 'B']";
    EXPECT_EQ(Printed([&](CTextOutput& o) { loaded.PrintFilter(o); }), expected);
    EXPECT_EQ(Printed([&](CTextOutput& o) { CAlarmFilter().PrintFilter(o); }),
              "Severity 1-1000, EventTypeMask 7, EventCategories [], SourceNames [], AreaNames []");
}

}  // namespace ZV_TEST_FILE_ID
