/*
 * Checks when an alarm may be acknowledged and how its summary survives saving, loading, moving
 * and clearing. The permission comes from two stored values, the state and the user's right, so
 * the round trip ends by asking CanAcknowledge again on the loaded copy. The same object then
 * passes through print, move and clear, which makes the order of those steps matter.
 */
#include "AlarmSummary.h"

#include "EventAlarmTestSupport.h"

#include <gtest/gtest.h>

#include <utility>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

TEST(CAlarmSummary, CanAcknowledgeOnlyEnabledUnacknowledgedWithTheRight)
{
    struct Case { unsigned char state; bool right; bool expected; };
    // The right alone is not enough and neither is the state: 3 without the right fails, and so do
    // 7 and 5 (already acknowledged) and 2 and 0 (disabled) with it.
    Case const cases[] = {
        {3, true, true}, {1, true, true}, {3, false, false},
        {7, true, false}, {2, true, false}, {5, true, false}, {0, true, false},
    };
    for (Case const& c : cases) {
        CAlarmSummary summary;
        summary.m_State = c.state;
        summary.m_CanAcknowledge = c.right;
        EXPECT_EQ(summary.CanAcknowledge(), c.expected) << int(c.state) << c.right;
    }
}

TEST(CAlarmSummary, SaveLoadPrintAndClear)
{
    CAlarmSummary summary;
    summary.m_Graphic = "Plant.Graphics.Tank";
    summary.m_State = 3;
    summary.m_Severity = 700;
    summary.m_Message = "Level high";
    summary.m_SubCondition = "HiHi";
    summary.m_ActiveTime = CZVTimestamp(11);
    summary.m_InactiveTime = CZVTimestamp(12);
    summary.m_Cookie = 13;
    summary.m_AcknowledgeTime = CZVTimestamp(14);
    summary.m_Actor = "anna";
    summary.m_Comment = "seen";
    summary.m_CanAcknowledge = true;
    // A nonzero count makes the loss visible: the loaded summary must show 0 here, not 99.
    summary.m_EventCount = 99;

    Bytes const bytes = Written([&](CBinaryOutput& o) { summary.SaveAlarmSummary(o); });
    // The event count is not carried: the record ends with the two flags.
    EXPECT_EQ(bytes[bytes.size() - 2], 1);
    EXPECT_EQ(bytes.back(), 0);
    CAlarmSummary loaded;
    loaded.LoadAlarmSummary(*ReaderOf(bytes));
    EXPECT_EQ(loaded.m_Graphic, summary.m_Graphic);
    EXPECT_EQ(loaded.m_SubCondition, "HiHi");
    EXPECT_EQ(loaded.m_AcknowledgeTime, CZVTimestamp(14));
    EXPECT_EQ(loaded.m_Comment, "seen");
    EXPECT_EQ(loaded.m_EventCount, 0u);
    EXPECT_TRUE(loaded.CanAcknowledge());

    // The printed line is a short form: times, actor, comment and cookie are left out.
    EXPECT_EQ(Printed([&](CTextOutput& o) { loaded.PrintAlarmSummary(o); }),
              "Graphic 'Plant.Graphics.Tank', State 3, Severity 700, Message 'Level high', SubCondition 'HiHi'\n");

    CAlarmSummary moved(std::move(loaded));
    EXPECT_EQ(moved.m_Message, "Level high");
    moved.Clear();
    // A cleared summary has state 5, enabled, inactive and acknowledged, and not 0, which would
    // mean disabled.
    EXPECT_EQ(moved.m_State, 5);
    EXPECT_TRUE(moved.m_Graphic.empty());
    EXPECT_EQ(moved.m_ActiveTime, CZVTimestamp());
    EXPECT_FALSE(moved.m_CanAcknowledge);
}

}  // namespace ZV_TEST_FILE_ID
