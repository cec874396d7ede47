/*
 * Checks which slots a CTimerEntry fires, counts as missed and schedules next, and how it behaves
 * on a running driver task. RecordingTimer is the owner in each test: the entry calls its
 * OnTimeout, which stores the fire for the test to compare. The first two tests pass explicit
 * times to the entry and call ProcessDue themselves, so no task is involved. The last test runs a
 * CDriverTask on a test clock, so its fires are recorded while the test thread waits, and the
 * mutex and condition variable join the two.
 */
#include "ConfigurationLock.h"
#include "DriverTask.h"
#include "TestTaskClock.h"
#include "TimerEntry.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace ZV_TEST_FILE_ID {

// Year and month are fixed at December 2026, so the cases name only the day and the time. An
// invalid time is reported as a test failure, but the call still returns.
CZVTimestamp At(unsigned day, unsigned hour, unsigned minute, unsigned second, unsigned ms)
{
    CZVTimestamp t;
    EXPECT_TRUE(t.SetDateAndHHMMSSFFF(2026, 12, day, hour, minute, second, ms));
    return t;
}

// Filled by position in OnTimeout, so the order of the members matters.
struct Fire {
    CZVTimestamp m_Slot;
    int m_Reason;
    bool m_OnTask;
    bool m_ReadLockHeld;
};

class RecordingTimer : public CTimerBase {
public:
    void OnTimeout(CTimerEntry*, CZVTimestamp const& slotTime, int reason) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Thread and lock ownership can only be observed while the callback runs, so both are
        // stored here and checked later. Without a task both are false.
        m_Fires.push_back({slotTime, reason, m_pTask != nullptr && m_pTask->IsOnTaskThread(),
                           m_pTask != nullptr && m_pTask->GetConfigurationLock().IsHeldByThisThread()});
        m_Changed.notify_all();
    }
    void WaitForFires(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // n counts all fires since construction, not new ones, so a fire that came before the wait
        // began is not lost.
        m_Changed.wait(lock, [&] { return m_Fires.size() >= n; });
    }
    // Returns a copy taken under the mutex, so the caller can look through it while further fires
    // arrive.
    std::vector<Fire> Fires()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Fires;
    }

    // Stays null where the test drives the entry itself; otherwise set before the task starts.
    CDriverTask* m_pTask = nullptr;

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<Fire> m_Fires;
};

// The timer is configured at `start`; the task next looks at it at `now`.
TEST(TimerEntry, SlotsAndMissedEvents)
{
    constexpr int64_t Hour = 3600000;
    CZVTimestamp const never(CZVTimestamp::Never);
    struct Case {
        char const* m_What;
        int64_t m_IntervalMs;
        int64_t m_OffsetMs;
        CZVTimestamp m_Start;
        CZVTimestamp m_Now;
        CZVTimestamp m_FiredSlot; // Never: does not fire
        uint32_t m_Missed;
        CZVTimestamp m_Next;
    };
    // In the late case the slots at seconds 1, 2, 3 and 4 are due by 10:00:04.500: 4 fires, the
    // other three are missed and 5 is next. The offset 4500000 is 75 minutes, one interval plus
    // 15, hence the same slots as 900000. The offset of -15 minutes puts slots at 10:45 and 11:45,
    // so at 11:50 one fires and one is missed.
    Case const cases[] = {
        {"on time", 1000, 0, At(13, 10, 0, 0, 300), At(13, 10, 0, 1, 0), At(13, 10, 0, 1, 0), 0, At(13, 10, 0, 2, 0)},
        {"not yet due", 1000, 0, At(13, 10, 0, 0, 300), At(13, 10, 0, 0, 999), never, 0, At(13, 10, 0, 1, 0)},
        {"started on a slot waits for the next", 1000, 0, At(13, 10, 0, 1, 0), At(13, 10, 0, 1, 0), never, 0,
         At(13, 10, 0, 2, 0)},
        {"late: latest due slot once, skipped ones missed", 1000, 0, At(13, 10, 0, 0, 300), At(13, 10, 0, 4, 500),
         At(13, 10, 0, 4, 0), 3, At(13, 10, 0, 5, 0)},
        {"offset within the hour", Hour, 900000, At(13, 10, 0, 0, 0), At(13, 10, 15, 0, 0), At(13, 10, 15, 0, 0), 0,
         At(13, 11, 15, 0, 0)},
        {"offset beyond the interval gives the same slots", Hour, 4500000, At(13, 10, 0, 0, 0),
         At(13, 10, 15, 0, 0), At(13, 10, 15, 0, 0), 0, At(13, 11, 15, 0, 0)},
        {"negative offset counts back from the slot", Hour, -900000, At(13, 10, 0, 0, 0), At(13, 11, 50, 0, 0),
         At(13, 11, 45, 0, 0), 1, At(13, 12, 45, 0, 0)},
        {"a day aligns to UTC midnight", 24 * Hour, 0, At(13, 10, 0, 0, 0), At(14, 0, 0, 0, 0), At(14, 0, 0, 0, 0),
         0, At(15, 0, 0, 0, 0)},
        {"interval 0 disables", 0, 0, At(13, 10, 0, 0, 0), At(14, 0, 0, 0, 0), never, 0, never},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_What);
        RecordingTimer owner;
        CTimerEntry entry(&owner);
        entry.ChangeTimerConfiguration(c.m_IntervalMs, c.m_OffsetMs);
        // Comes after the configuration so that the schedule counts from the case's own start
        // time.
        entry.ScheduleNextTime(c.m_Start);
        bool const fired = entry.ProcessDue(c.m_Now);
        std::vector<Fire> const fires = owner.Fires();
        ASSERT_EQ(fired, !c.m_FiredSlot.IsNever());
        // Must be an ASSERT: the checks below index fires[0].
        ASSERT_EQ(fires.size(), fired ? 1u : 0u);
        if (fired) {
            EXPECT_EQ(fires[0].m_Slot, c.m_FiredSlot);
            EXPECT_EQ(fires[0].m_Reason, TimerReasonScheduled);
        }
        ZVTimerStatus const status = entry.GetTimerState();
        // A late fire is one event however many slots it covers; the skipped ones show only in
        // MissedEvents.
        EXPECT_EQ(status.EventCount, fired ? 1u : 0u);
        EXPECT_EQ(status.MissedEvents, c.m_Missed);
        EXPECT_EQ(entry.GetNextTime(), c.m_Next);
        // The status reports "never" as 0, while the entry itself holds a Never timestamp.
        EXPECT_EQ(status.NextEventTime, c.m_Next.IsNever() ? 0 : c.m_Next.GetVMTimeMS());
    }
}

// Tags apply their configuration again on every change; an unchanged timer
// keeps its due slot, a changed one starts over from now.
TEST(TimerEntry, ReappliedConfigurationKeepsTheSchedule)
{
    RecordingTimer owner;
    CTimerEntry entry(&owner);
    entry.ChangeTimerConfiguration(1000, 0);
    entry.ScheduleNextTime(At(13, 10, 0, 0, 300));
    // The same interval and offset again, through the overload with an enabled flag: the slot at
    // 10:00:01 must still be the one that fires.
    entry.ChangeTimerConfiguration(true, 1000, 0);
    EXPECT_TRUE(entry.ProcessDue(At(13, 10, 0, 1, 500)));
    EXPECT_EQ(owner.Fires().at(0).m_Slot, At(13, 10, 0, 1, 0));
    entry.ChangeTimerConfiguration(2000, 0);
    EXPECT_GT(entry.GetNextTime(), At(13, 10, 0, 1, 500)) << "rescheduled from the system clock's now";
    // Switching off by the flag ends the schedule even though the interval is not 0.
    entry.ChangeTimerConfiguration(false, 2000, 0);
    EXPECT_TRUE(entry.GetNextTime().IsNever());
    EXPECT_EQ(entry.GetTimerState().NextEventTime, 0);
}

TEST(TimerEntry, ManualTriggerFiresOnceAtOnceAndKeepsTheSchedule)
{
    CConfigurationLock lock;
    // The clock starts short of the first slot at 10:00:01, so the two requested fires come before
    // any scheduled one.
    CTestTaskClock clock(At(13, 10, 0, 0, 300));
    CDriverTask task(lock, "Timers", &clock);
    RecordingTimer owner;
    owner.m_pTask = &task;
    CTimerEntry entry(&owner);
    task.AddTimer(&entry);
    entry.ChangeTimerConfiguration(1000, 0);
    ASSERT_TRUE(task.Start());

    entry.DoOnTimeoutNowForManualTrigger();
    // Waiting before the next request fixes the order, so fires[0] and fires[1] can be told apart
    // by reason.
    owner.WaitForFires(1);
    entry.DoOnTimeoutNowForConfigurationChange();
    owner.WaitForFires(2);
    std::vector<Fire> fires = owner.Fires();
    EXPECT_EQ(fires[0].m_Reason, TimerReasonManualTrigger);
    EXPECT_EQ(fires[1].m_Reason, TimerReasonConfigurationChange);
    EXPECT_EQ(fires[0].m_Slot, At(13, 10, 0, 0, 300)) << "the time it was asked for";
    EXPECT_EQ(entry.GetNextTime(), At(13, 10, 0, 1, 0));
    // Requested fires count as events just like scheduled ones.
    EXPECT_EQ(entry.GetTimerState().EventCount, 2u);

    // Scheduled fires come on the task, under the configuration read lock,
    // with the slot time however late the task is.
    clock.Set(At(13, 10, 0, 2, 700));
    // The jump from 0.300 to 2.700 seconds makes the slots at 1 and 2 due together: 2 fires and 1
    // is counted as missed.
    owner.WaitForFires(3);
    // Stopping first makes the list final, so the exact count of three also shows that no extra
    // fire came.
    task.StopAndWait();
    fires = owner.Fires();
    ASSERT_EQ(fires.size(), 3u);
    for (Fire const& fire : fires) {
        EXPECT_TRUE(fire.m_OnTask);
        EXPECT_TRUE(fire.m_ReadLockHeld);
    }
    EXPECT_EQ(fires[2].m_Slot, At(13, 10, 0, 2, 0));
    EXPECT_EQ(fires[2].m_Reason, TimerReasonScheduled);
    EXPECT_EQ(entry.GetTimerState().MissedEvents, 1u);
}

} // namespace ZV_TEST_FILE_ID
