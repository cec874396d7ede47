/*
 * Checks property sets, which hold groups in order of a number, each group with named properties
 * that carry a value and their own metadata. The helpers build small sets whose groups overlap in
 * one property and differ in another, and the merge and lookup tests depend on that. Merging
 * narrows a filled set to what both sides share, and setting a property reaches both groups that
 * have it. Saving and loading follow version thresholds at set, group and property level, so both
 * sides need the same version.
 */
#include "PropertySet.h"

#include "BinaryInput.h"
#include "CommonModelModule.h"
#include "EventAlarmTestSupport.h"
#include "ZVLocale.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

// Fills in a property of the group and returns a reference to it, so that a caller can go on to
// change it. Metadata is created anew on each call and replaces what the property held before.
CPropertySetGroup::Property& Add(CPropertySetGroup& group, std::string const& name, int value)
{
    CPropertySetGroup::Property& property = group.FindCreateProperty(name);
    property.m_pMetadata = std::make_unique<CPropertyMetadata>();
    property.m_Value = CValue(value);
    property.m_ObjectCount = 1;
    return property;
}

// Makes one group per order number. "Shared" occurs in each group and the "Only" property carries
// the number in its name; both take the number as their value, so a value tells which group it
// came from. For {1, 2}, "Shared" is 1 in group 1 and 2 in group 2.
CPropertySet SetWithGroups(std::initializer_list<int> orders, char const* helpLink = "help/set")
{
    CPropertySet set;
    set.SetHelpLink(helpLink);
    for (int order : orders) {
        CPropertySetGroup& group =
            set.FindCreateGroup(CZVLocale(), order, g_CommonModelModule, CM_MSG_STATE_UNKNOWN, true, false);
        Add(group, "Shared", order);
        Add(group, "Only" + std::to_string(order), order);
    }
    return set;
}

} // namespace

TEST(CPropertySetGroup, CopiesOwnTheirMetadata)
{
    CPropertySetGroup group("General", true, false);
    Add(group, "Speed", 3);
    CPropertySetGroup copy(group);
    ASSERT_NE(copy.FindProperty("Speed"), nullptr);
    // Metadata is held by a unique_ptr, so a copy needs an object of its own; equal pointers would
    // mean two owners and a double delete.
    EXPECT_NE(copy.FindProperty("Speed")->m_pMetadata.get(), group.FindProperty("Speed")->m_pMetadata.get());
    CPropertySetGroup assigned;
    assigned = group;
    EXPECT_EQ(assigned.GetName(), "General");
    EXPECT_NE(assigned.FindProperty("Speed")->m_pMetadata.get(), group.FindProperty("Speed")->m_pMetadata.get());
}

TEST(CPropertySetGroup, PropertyVersionTable)
{
    CPropertySetGroup::Property property;
    property.m_pMetadata = std::make_unique<CPropertyMetadata>();
    property.m_Value = CValue(7);
    property.m_ValuesDiffer = true;
    property.m_LinkStatus = CPropertySetGroup::LinkLocal;
    property.m_ErrorText = "bad";
    property.m_ErrorLog.AppendMessage(COutputLog::LogTypeError, 5, "E", 1);
    struct Row {
        unsigned short m_Version;
        bool m_ErrorLog;
        bool m_ErrorText;
        bool m_LinkStatus;
    };
    Row const rows[] = {
        {13, false, false, false}, {14, true, false, false}, {15, true, true, false},
        {47, true, true, false},   {48, true, true, true},
    };
    // Version 13 has none of the three optional fields and serves as the baseline for the size of
    // the rest.
    Bytes const v13 = Written([&](CBinaryOutput& o) { property.SaveProperty(13, o); });
    for (Row const& row : rows) {
        Bytes const bytes = Written([&](CBinaryOutput& o) { property.SaveProperty(row.m_Version, o); });
        // The metadata grows by its own thresholds; compare past it.
        Bytes const metadata = Written([&](CBinaryOutput& o) { property.m_pMetadata->Save(o, row.m_Version); });
        Bytes const base = Written([&](CBinaryOutput& o) { CPropertyMetadata().Save(o, 13); });
        // Takes off the metadata at this version and then the fixed part of the property, which is
        // the version 13 size less its metadata. What remains is 0 at version 13, 14 with the
        // error log, 18 once "bad" and its length byte are added, and 19 with the link status.
        size_t const tail = bytes.size() - metadata.size() - (v13.size() - base.size());
        EXPECT_EQ(tail, (row.m_ErrorLog ? 4u + 10u : 0u) + (row.m_ErrorText ? 4u : 0u) + (row.m_LinkStatus ? 1u : 0u))
            << row.m_Version;

        CPropertySetGroup::Property back;
        // Both presets show what an older record does to the target: below version 48 the link
        // status is reset to 0, whereas below 15 the error text is left alone.
        back.m_LinkStatus = 1;
        back.m_ErrorText = "kept";
        EXPECT_TRUE(back.LoadProperty(row.m_Version, *ReaderOf(bytes)));
        EXPECT_EQ(back.m_LinkStatus, row.m_LinkStatus ? 2 : 0) << row.m_Version;
        EXPECT_EQ(back.m_ErrorText, row.m_ErrorText ? "bad" : "kept") << row.m_Version;
        EXPECT_EQ(back.m_ErrorLog.GetLogEntries().size(), row.m_ErrorLog ? 1u : 0u) << row.m_Version;
        EXPECT_EQ(back.m_ObjectCount, 1u);
        EXPECT_TRUE(back.m_ValuesDiffer);
        EXPECT_EQ(back.m_Value.GetDINT(), 7);
        ASSERT_NE(back.m_pMetadata, nullptr);
    }
}

TEST(CPropertySetGroup, GroupVersionTable)
{
    // Both flags are the opposite of those in a default group, so a flag that was not loaded shows
    // up as the default.
    CPropertySetGroup group("General", false, true);
    Add(group, "Speed", 3);
    struct Row {
        unsigned short m_Version;
        bool m_ShowExpandedAfterLoad;
        bool m_OrderByIdAfterLoad;
    };
    // Loaded into a default group: show expanded true, order by id false.
    Row const rows[] = {{30, true, false}, {31, false, false}, {52, false, false}, {53, false, true}};
    for (Row const& row : rows) {
        Bytes const bytes = Written([&](CBinaryOutput& o) { group.Save(row.m_Version, o); });
        // Byte 0 is the name length and bytes 1 to 7 are the name. Byte 8 is the show expanded
        // flag from version 31 on; at 30 it is the low byte of the property count, which is 1
        // here.
        EXPECT_EQ(bytes[8], row.m_Version >= 31 ? 0 : 1) << row.m_Version; // after "General"
        CPropertySetGroup back;
        EXPECT_TRUE(back.Load(row.m_Version, *ReaderOf(bytes)));
        EXPECT_EQ(back.IsShowExpanded(), row.m_ShowExpandedAfterLoad) << row.m_Version;
        EXPECT_EQ(back.IsOrderById(), row.m_OrderByIdAfterLoad) << row.m_Version;
        EXPECT_EQ(back.GetName(), "General");
        ASSERT_NE(back.FindProperty("Speed"), nullptr);
    }
}

TEST(CPropertySet, SetVersionTable)
{
    CPropertySet const set = SetWithGroups({1, 4});
    for (unsigned short version : {26, 27}) {
        Bytes const bytes = Written([&](CBinaryOutput& o) { set.Save(version, o); });
        CPropertySet back;
        back.SetHelpLink("old");
        EXPECT_TRUE(back.Load(version, *ReaderOf(bytes)));
        // The help link is stored from version 27 on; at 26 the target keeps the one it had.
        EXPECT_EQ(back.GetHelpLink(), version >= 27 ? "help/set" : "old");
        ASSERT_EQ(back.GetGroups().size(), 2u);
        EXPECT_EQ(back.GetGroups().begin()->first, 1);
        EXPECT_EQ(back.GetGroups().rbegin()->second.GetName(), "Unknown state");
    }
}

TEST(CPropertySet, MergeKeepsWhatBothHold)
{
    CPropertySet set = SetWithGroups({1, 2});
    CPropertySet other = SetWithGroups({2, 3}, "help/other");
    set.Merge(other);
    // Groups 1 and 3 exist on one side only, so just group 2 survives.
    ASSERT_EQ(set.GetGroups().size(), 1u);
    CPropertySetGroup const& group = set.GetGroups().at(2);
    EXPECT_EQ(group.GetProperties().size(), 2u); // "Shared" and "Only2"
    EXPECT_NE(group.FindProperty("Shared"), nullptr);
    EXPECT_EQ(set.GetHelpLink(), "help/set");

    CPropertySet third = SetWithGroups({2});
    // GetGroups gives const access, so the cast is needed to strip group 2 down to "Shared", with
    // a value unlike the set's own.
    CPropertySetGroup& g = const_cast<CPropertySetGroup&>(third.GetGroups().at(2));
    g.Clear();
    Add(g, "Shared", 0);
    set.Merge(third);
    EXPECT_EQ(set.GetGroups().at(2).GetProperties().size(), 1u);
    EXPECT_EQ(set.GetGroups().at(2).FindProperty("Shared")->m_Value.GetDINT(), 2); // own value kept

    // An empty set takes over the other's groups and help link instead of being narrowed to
    // nothing, so a series of merges can begin with a fresh object.
    CPropertySet empty;
    empty.Merge(other);
    EXPECT_EQ(empty.GetHelpLink(), "help/other");
    EXPECT_EQ(empty.GetGroups().size(), 2u);
}

TEST(CPropertySet, FindAndSetProperty)
{
    // Group 5 is added before group 2, to show that the search goes by order number and not by
    // order of insertion.
    CPropertySet set = SetWithGroups({5, 2});
    ASSERT_NE(set.FindProperty("Shared"), nullptr);
    EXPECT_EQ(set.FindProperty("Shared")->m_Value.GetDINT(), 2); // lowest group
    EXPECT_EQ(set.FindProperty("Missing"), nullptr);
    // Writes to both groups, unlike FindProperty, which returns a single match.
    set.SetProperty("Shared", CValue(9));
    EXPECT_EQ(set.GetGroups().at(5).FindProperty("Shared")->m_Value.GetDINT(), 9);
    EXPECT_EQ(set.GetGroups().at(2).FindProperty("Shared")->m_Value.GetDINT(), 9);
    CPropertySetGroup& existing =
        set.FindCreateGroup(CZVLocale(), 5, g_CommonModelModule, CM_MSG_STATE_SINGLE_SERVER, false, true);
    // Group 5 already exists, so the name and flags passed in are ignored and the group comes back
    // as it was.
    EXPECT_EQ(existing.GetName(), "Unknown state");
    EXPECT_TRUE(existing.IsShowExpanded());
    // A null link is ignored, not taken as an empty one.
    set.SetHelpLink(nullptr);
    EXPECT_EQ(set.GetHelpLink(), "help/set");
}

TEST(CPropertySet, Dump)
{
    CPropertySet set;
    CPropertySetGroup& group = set.FindCreateGroup(CZVLocale(), 1, g_CommonModelModule, CM_MSG_STATE_UNKNOWN, true, false);
    Add(group, "Speed", 3).m_LinkStatus = CPropertySetGroup::LinkLinked;
    CPropertySetGroup::Property& reference = Add(group, "Target", 4);
    // Replaces the metadata made by Add. This one is not editable and has an empty tag filter,
    // which explains the Target line in the expected text.
    reference.m_pMetadata = std::make_unique<CPropertyMetadata>(PropertyFieldReference, "", false, 0, "", false);
    // The link status is printed ahead of the value for Speed; Target was given none, so its line
    // goes straight to the value.
    EXPECT_EQ(Printed([&](CTextOutput& o) { set.Dump(o); }),
              "Unknown state\n"
              "\tSpeed: Linked 3 (Value)\n"
              "\tTarget: 4 (Reference:, FeatureFlags 0,Readonly)\n");
}

TEST(CPropertySet, CountsBeyondTheDataAreRefused)
{
    // An empty help link, then a group count with no groups behind it.
    Bytes bytes = {0};
    PutU32(bytes, 0x20000000);
    CPropertySet set;
    EXPECT_THROW(set.Load(27, *ReaderOf(bytes)), CBinaryInput::EOFException);
    // An empty name and the show expanded flag, which version 31 has, then a property count with
    // no data behind it.
    Bytes group = {0, 1};
    PutU32(group, 0x20000000);
    CPropertySetGroup g;
    EXPECT_THROW(g.Load(31, *ReaderOf(group)), CBinaryInput::EOFException);
}

}  // namespace ZV_TEST_FILE_ID
