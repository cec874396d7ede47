/*
 * Follows a report of new alarms from collection to its uses: short notification texts, merging
 * with another report, sorting, binary transfer and printing. Alarms are added one at a time and
 * the last sequence number is set separately, yet both travel together when reports are merged,
 * moved, saved or loaded. Merging and moving empty the report they take from, while loading adds
 * to what is already there.
 */
#include "AlarmNewlyActiveReport.h"

#include "BinaryInput.h"
#include "EventAlarmTestSupport.h"
#include "TagName.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

// Adds one alarm with a graphic name derived from its source. The graphic is passed as a named
// object because AddActiveAlarm takes its content: afterwards the caller's tag name must no longer
// be the one it was given.
void Add(AlarmNewlyActiveReport& report, std::string const& source, std::string const& condition,
         char const* message)
{
    CTagName graphic("Graphics." + source);
    report.AddActiveAlarm(source, condition, message, static_cast<unsigned>(std::strlen(message)), graphic);
    EXPECT_TRUE(graphic.TagName().empty() || graphic.TagName() != "Graphics." + source);
}

} // namespace

TEST(AlarmNewlyActiveReport, NotificationTexts)
{
    struct Case {
        int entries;
        char const* title;
        char const* body;
    };
    // The body names the first alarm added and counts the rest, so three entries give "+ 2 more".
    // The title has separate wordings for none, one and several.
    Case const cases[] = {
        {0, "No alarms on Site1", "No alarms"},
        {1, "New alarm on Site1", "Plant.Tank.Level: High"},
        {3, "3 new alarms on Site1", "Plant.Tank.Level: High\n+ 2 more"},
    };
    for (Case const& c : cases) {
        AlarmNewlyActiveReport report;
        for (int i = 0; i < c.entries; ++i)
            Add(report, i == 0 ? "Plant.Tank" : "Plant.Other" + std::to_string(i), "Level", "High");
        char title[64];
        char body[64];
        report.GetNotificationMessage("Site1", title, sizeof title, body, sizeof body);
        EXPECT_STREQ(title, c.title);
        EXPECT_STREQ(body, c.body);
    }

    AlarmNewlyActiveReport report;
    Add(report, "Plant.Tank", "Level", "High");
    Add(report, "Plant.Pump", "Trip", "Stopped");
    // Texts that don't fit are cut and end in three dots, with the terminator inside the given
    // size. Twelve bytes hold "2 new al" (8), the dots (3) and the zero; sixteen hold 12
    // characters of the body, the dots and the zero.
    char title[12];
    char body[16];
    report.GetNotificationMessage("Site1", title, sizeof title, body, sizeof body);
    EXPECT_STREQ(title, "2 new al...");
    EXPECT_STREQ(body, "Plant.Tank.L...");
}

TEST(AlarmNewlyActiveReport, MergeSortAndMove)
{
    AlarmNewlyActiveReport a;
    AlarmNewlyActiveReport b;
    Add(a, "Plant.Tank", "Lo", "m");
    a.SetLastSequenceNumber(4);
    Add(b, "Plant.Pump", "Trip", "m");
    Add(b, "Plant.Tank", "Hi", "m");
    b.SetLastSequenceNumber(9);
    // Merging drains b into a, and the sequence number ends at 9, the higher of 4 and 9.
    a.MergeActiveAlarms(b);
    EXPECT_FALSE(b.HasNewAlarms());
    EXPECT_EQ(a.GetLastSequenceNumber(), 9u);
    a.SortNewAlarms();
    ASSERT_EQ(a.GetAlarms().size(), 3u);
    // Sorted by source first, then by condition name: Pump before Tank, and within Tank "Hi"
    // before "Lo", though "Lo" was added first.
    EXPECT_EQ(a.GetAlarms()[0].m_Source, "Plant.Pump");
    EXPECT_EQ(a.GetAlarms()[1].m_ConditionName, "Hi");
    EXPECT_EQ(a.GetAlarms()[2].m_ConditionName, "Lo");
    EXPECT_EQ(a.GetAlarms()[0].m_AlarmGraphic, "Graphics.Plant.Pump");

    AlarmNewlyActiveReport moved(std::move(a));
    EXPECT_EQ(moved.GetAlarms().size(), 3u);
    // The moved-from report is read on purpose: a move must leave it empty and its sequence number
    // back at 0.
    EXPECT_FALSE(a.HasNewAlarms());
    EXPECT_EQ(a.GetLastSequenceNumber(), 0u);
}

TEST(AlarmNewlyActiveReport, SaveLoadAppendsAndPrint)
{
    AlarmNewlyActiveReport report;
    Add(report, "Plant.Tank", "Level", "High");
    report.SetLastSequenceNumber(17);
    Bytes const bytes = Written([&](CBinaryOutput& o) { report.SaveNewlyActiveAlarms(60, o); });

    AlarmNewlyActiveReport loaded;
    Add(loaded, "Plant.Old", "X", "y");
    // Loading appends the alarm to the one already held, giving two, but replaces the sequence
    // number with the saved 17.
    loaded.LoadNewlyActiveAlarms(60, *ReaderOf(bytes));
    ASSERT_EQ(loaded.GetAlarms().size(), 2u);
    EXPECT_EQ(loaded.GetLastSequenceNumber(), 17u);

    EXPECT_EQ(Printed([&](CTextOutput& o) { report.PrintNewAlarms(o); }),
              "Count: 1\n"
              "\tSource 'Plant.Tank', Condition 'Level', Message 'High', AlarmGraphic 'Graphics.Plant.Tank'\n"
              "LastSequenceNumber: 17\n");

    Bytes huge;
    // A count of 0x40000000 with no data behind it must be refused.
    PutU32(huge, 0x40000000);
    EXPECT_THROW(loaded.LoadNewlyActiveAlarms(60, *ReaderOf(huge)), std::length_error);
}

}  // namespace ZV_TEST_FILE_ID
