/*
 * Checks a list of menu entries that is built step by step, saved in two record layouts and
 * printed. An entry is added first, and the setters that follow fill in that newest entry. The
 * older layout carries only the SQL views behind a count, while the newer one carries the entries
 * with their types and ends with a marker byte. One shared builder supplies the entries that most
 * of the checks start from.
 */
#include "TagShowMenuList.h"

#include "CommonModelModule.h"
#include "EventAlarmTestSupport.h"
#include "ZVLocale.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

// The order of calls matters: a setter moved above its AddShowMenuEntry would change the previous
// entry, or nothing if the list is still empty.
CTagShowMenuList ViewAndAlarmList()
{
    CTagShowMenuList list;
    list.AddShowMenuEntry(CTagShowMenuList::MenuEntrySqlView);
    list.SetMenuEntryText(CZVLocale(), g_CommonModelModule, CM_MSG_STATE_UNKNOWN);
    // The trailing 12 fills the placeholder in the message, giving "Tag reference offset '12' is
    // invalid." as the title.
    list.SetTitle(CZVLocale(), g_CommonModelModule, CM_MSG_TAG_REFERENCE_OFFSET_INVALID, 12);
    list.SetSql("SELECT * FROM %s", "Pumps");
    list.SetAutoUpdate(true);
    list.AddShowMenuEntry(CTagShowMenuList::MenuEntryAlarmList);
    list.SetMenuEntryText(CZVLocale(), g_CommonModelModule, CM_MSG_STATE_SINGLE_SERVER);
    list.SetAlarmList("Plant.Area", true);
    return list;
}

} // namespace

TEST(CTagShowMenuList, SettersActOnTheLastEntry)
{
    CTagShowMenuList const list = ViewAndAlarmList();
    ASSERT_EQ(list.GetEntries().size(), 2u);
    EXPECT_EQ(list.GetEntries()[0].m_Title, "Tag reference offset '12' is invalid.");
    EXPECT_EQ(list.GetEntries()[0].m_Sql, "SELECT * FROM Pumps");
    EXPECT_EQ(list.GetEntries()[1].m_AlarmListName, "Plant.Area");
    // The alarm list name was set after the second entry was added, so the first one must still be
    // blank.
    EXPECT_EQ(list.GetEntries()[0].m_AlarmListName, "");

    CTagShowMenuList empty;
    empty.SetSql("ignored"); // no entry: nothing to set
    EXPECT_TRUE(empty.IsEmpty());

    CTagShowMenuList longSql;
    longSql.AddShowMenuEntry(CTagShowMenuList::MenuEntrySqlView);
    // The long text goes in through "%s" because SetSql treats its first argument as a format. Of
    // the 5000 characters 4092 are kept and "..." follows, 4095 in all, which is one below
    // MaxSqlBytes.
    longSql.SetSql("%s", std::string(5000, 'x').c_str());
    EXPECT_EQ(longSql.GetEntries()[0].m_Sql.size(), CTagShowMenuList::MaxSqlBytes - 1);
    EXPECT_EQ(longSql.GetEntries()[0].m_Sql.substr(4092), "...");
}

TEST(CTagShowMenuList, VersionTable)
{
    CTagShowMenuList list = ViewAndAlarmList();
    list.AddShowMenuEntry(CTagShowMenuList::MenuEntryTagFile);
    list.SetTagFileName("Plant.Report", "csv");

    // Version 14: count of SQL views, then title, text, SQL, auto update.
    Bytes const v14 = Written([&](CBinaryOutput& o) { list.SaveShowMenuList(14, o); });
    // Only one of the three entries is an SQL view, so the count is 1; the alarm list and the tag
    // file are left out at this version.
    EXPECT_EQ(GetU32(v14, 0), 1u);
    // The byte after the four-byte count is the length of the title, which has 37 characters.
    EXPECT_EQ(v14[4], 37); // the title first
    CTagShowMenuList old;
    old.LoadShowMenuList(14, *ReaderOf(v14));
    ASSERT_EQ(old.GetEntries().size(), 1u);
    EXPECT_EQ(old.GetEntries()[0].m_Type, CTagShowMenuList::MenuEntrySqlView);
    EXPECT_EQ(old.GetEntries()[0].m_Text, "Unknown state");
    EXPECT_TRUE(old.GetEntries()[0].m_AutoUpdate);

    // Version 15: every entry, typed, ending with 255.
    Bytes const v15 = Written([&](CBinaryOutput& o) { list.SaveShowMenuList(15, o); });
    // Version 15 has no count. The first byte is already the type of the first entry, 0 for an SQL
    // view.
    EXPECT_EQ(v15.front(), 0);
    EXPECT_EQ(v15.back(), 255);
    CTagShowMenuList back;
    back.AddShowMenuEntry(CTagShowMenuList::MenuEntryTagFile); // cleared by the load
    back.LoadShowMenuList(15, *ReaderOf(v15));
    ASSERT_EQ(back.GetEntries().size(), 3u);
    EXPECT_TRUE(back.GetEntries()[1].m_AlarmListIsFolder);
    EXPECT_EQ(back.GetEntries()[2].m_TagFileSecond, "csv");

    // An empty list is still one byte long, because the end marker is written even without
    // entries.
    EXPECT_EQ(Written([&](CBinaryOutput& o) { CTagShowMenuList().SaveShowMenuList(15, o); }), Bytes{255});
}

TEST(CTagShowMenuList, ReaderStopsAtAnyTypeFrom255)
{
    // Type 3 brings only a text here, one character long. The 255 is consumed as the end marker
    // and the 9 stays unread, so the reader stands at position 4.
    Bytes const bytes = {3, 1, 'x', 255, 9};
    CTagShowMenuList list;
    auto reader = ReaderOf(bytes);
    list.LoadShowMenuList(15, *reader);
    ASSERT_EQ(list.GetEntries().size(), 1u);
    EXPECT_EQ(list.GetEntries()[0].m_Type, 3u);
    EXPECT_EQ(reader->Tell(), 4u);
}

TEST(CTagShowMenuList, Print)
{
    CTagShowMenuList list = ViewAndAlarmList();
    list.AddShowMenuEntry(CTagShowMenuList::MenuEntryAlarmList);
    list.SetMenuEntryText(CZVLocale(), g_CommonModelModule, CM_MSG_STATE_UNKNOWN);
    list.SetAlarmList("Plant.Pump", false);
    list.AddShowMenuEntry(CTagShowMenuList::MenuEntryTagFile);
    list.SetTagFileName("Plant.Report", "csv");
    // The boolean given to SetAlarmList chooses between Folder and Tag. The last entry never had a
    // text set, so its line starts with the blank before the bracket.
    EXPECT_EQ(Printed([&](CTextOutput& o) { list.PrintShowMenuList(o); }),
              "Unknown state ( \"Tag reference offset '12' is invalid.\", AutoUpdate )\n"
              "Server running in standalone mode ( Folder \"Plant.Area\" )\n"
              "Unknown state ( Tag \"Plant.Pump\" )\n"
              " ( \"Plant.Report:csv\" )\n");
}

}  // namespace ZV_TEST_FILE_ID
