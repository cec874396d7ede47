/*
 * Checks that an alarm's state decides which counter goes up and whether its time counts, then
 * pins the saved byte layout. One AddAlarm call feeds both a counter and the latest unacknowledged
 * time, so the table checks the two together. A reset must give back the state of a new object,
 * and a load must rebuild what was saved.
 */
#include "AlarmListSummary.h"
#include "EventAlarmTestSupport.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

TEST(AlarmListSummary, CountsByStateAndLatestUnacknowledgedTime)
{
    struct Case {
        unsigned short m_State;
        uint32_t CAlarmListSummary::*m_pCounter;
        bool m_MovesTime;
    };
    // As the rows use them, the state bits are 1 for enabled, 2 for active and 4 for acknowledged.
    // Without bit 1 the alarm counts as disabled even when bit 2 is set, and the time moves for 1
    // and 3, enabled but unacknowledged.
    Case const cases[] = {
        {0, &CAlarmListSummary::m_Disabled, false},
        {1, &CAlarmListSummary::m_EnabledClearedUnacknowledged, true},
        {2, &CAlarmListSummary::m_Disabled, false},
        {3, &CAlarmListSummary::m_EnabledActiveUnacknowledged, true},
        {5, &CAlarmListSummary::m_EnabledInactiveAcknowledged, false},
        {7, &CAlarmListSummary::m_EnabledActiveAcknowledged, false},
    };
    for (Case const& c : cases) {
        CAlarmListSummary s;
        s.AddAlarm(c.m_State, CZVTimestamp(1000));
        EXPECT_EQ(s.*c.m_pCounter, 1u) << c.m_State;
        EXPECT_EQ(s.m_LatestUnacknowledgedTime.GetValue(), c.m_MovesTime ? 1000 : 0) << c.m_State;
    }
    CAlarmListSummary s;
    s.AddAlarm(3, CZVTimestamp(2000));
    s.AddAlarm(1, CZVTimestamp(1500));   // earlier: the time stays
    EXPECT_EQ(s.m_LatestUnacknowledgedTime.GetValue(), 2000);
    s.ResetAlarmListSummary();
    EXPECT_EQ(s, CAlarmListSummary());
}

TEST(AlarmListSummary, DisabledCountFirstOnTheWire)
{
    CAlarmListSummary s;
    s.m_EnabledActiveUnacknowledged = 1;
    s.m_EnabledClearedUnacknowledged = 2;
    s.m_EnabledActiveAcknowledged = 3;
    s.m_EnabledInactiveAcknowledged = 4;
    s.m_Disabled = 5;
    s.m_LatestUnacknowledgedTime = CZVTimestamp(6);
    Bytes expected;
    // Distinct values expose swapped fields: the disabled count 5 leads although it was set last.
    for (uint32_t v : {5u, 1u, 2u, 3u, 4u})
        PutU32(expected, v);
    PutU64(expected, 6);
    Bytes const bytes = Written([&](auto& out) { s.SaveAlarmListSummary(out); });
    EXPECT_EQ(bytes, expected);
    CAlarmListSummary back;
    back.LoadAlarmListSummary(*ReaderOf(bytes));
    EXPECT_EQ(back, s);
}

}  // namespace ZV_TEST_FILE_ID
