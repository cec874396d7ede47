#pragma once

// Periodic timers of run-time tags. A CTimerEntry belongs to a CTimerBase
// (usually the tag itself) and fires on the driver task it is added to
// (CDriverTask::AddTimer), under the configuration read lock and the task's
// mutex like every task callback.
//
// Slots are k * interval + (offset mod interval) on the CZVTimestamp axis
// (100-ns units since 1601-01-01 UTC), so a 24-hour timer fires at UTC
// midnight and offsets 900,000 and 4,500,000 ms give the same hourly slots.
// An interval of 0 (or less) disables the timer. OnTimeout receives the slot
// time, not the time the task got round to it. A task that comes late fires
// once, for the latest slot that is due, and counts the slots it skipped as
// missed events.
//
// The counters and the next time may be read from any thread.
#include "DriverKitExport.h"
#include "ZVTimerStatus.h"
#include "ZVTimestamp.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class CDriverTask;
class CTimerEntry;

// Why OnTimeout runs.
enum TimerReason : int {
    TimerReasonScheduled = 0,
    TimerReasonManualTrigger = 1,
    TimerReasonConfigurationChange = 2,
};

class DRIVERKIT_API CTimerBase {
public:
    // The entry was added to a running task (or its task started).
    virtual void OnStart(CTimerEntry* entry);
    // A slot is due (slotTime), or a fire was asked for now (the time then).
    virtual void OnTimeout(CTimerEntry* entry, CZVTimestamp const& slotTime, int reason) = 0;

protected:
    ~CTimerBase() = default;
};

class DRIVERKIT_API CTimerEntry {
public:
    // Longest interval: ten years; longer ones are cut to it.
    static constexpr int64_t MaxIntervalMs = 10LL * 366 * 24 * 3600 * 1000;

    explicit CTimerEntry(CTimerBase* owner);
    // Leaves the task it was added to.
    ~CTimerEntry();
    CTimerEntry(CTimerEntry const&) = delete;
    CTimerEntry& operator=(CTimerEntry const&) = delete;

    // Enabled when periodMs > 0. Schedules the next slot from now, unless the
    // configuration is the one the entry already runs with.
    void ChangeTimerConfiguration(int64_t periodMs, int64_t offsetMs);
    void ChangeTimerConfiguration(bool enabled, int64_t intervalMs, int64_t offsetMs);

    // Fires once at once (reason 1 or 2) on the entry's task: inline when
    // called on it or when the entry has no running task, else queued. Counts
    // one event; the schedule stays as it is.
    void DoOnTimeoutNowForManualTrigger();
    void DoOnTimeoutNowForConfigurationChange();

    // For owners that fire outside OnTimeout (a command that runs the tag's
    // work now) or that detect an overrun themselves.
    void IncrementEventCount();
    void IncrementMissedEventCount(uint32_t count = 1);
    // The next slot after now (the task's clock, else the system's); Never
    // when disabled.
    void ScheduleNextTime();
    void ScheduleNextTime(CZVTimestamp const& now);

    // EventCount, MissedEvents and NextEventTime (tag-data ms; 0 when
    // disabled): the 16-byte timer record of the tag's data block.
    ZVTimerStatus GetTimerState() const;
    CZVTimestamp GetNextTime() const;
    bool IsEnabled() const;
    CTimerBase* GetOwner() const { return m_pOwner; }

    // Called by the task with its clock's time: when the next slot is due,
    // fires for the latest due slot, adds the skipped slots to the missed
    // events and schedules the slot after it. True when it fired.
    bool ProcessDue(CZVTimestamp const& now);

    // The first slot strictly after now, and the last slot at or before it,
    // for an interval above 0.
    static CZVTimestamp NextSlotAfter(int64_t intervalMs, int64_t offsetMs, CZVTimestamp const& now);
    static CZVTimestamp LatestSlotAtOrBefore(int64_t intervalMs, int64_t offsetMs, CZVTimestamp const& now);

private:
    friend class CDriverTask;
    void FireNow(int reason);
    // On the task when it runs (queued from other threads), else inline.
    void FireNowOnTask(int reason);
    CZVTimestamp ClockNow() const;

    CTimerBase* m_pOwner;
    // Set by CDriverTask::AddTimer/RemoveTimer.
    std::atomic<CDriverTask*> m_pTask{nullptr};

    mutable std::mutex m_StateMutex;
    bool m_bEnabled = false;
    int64_t m_IntervalMs = 0;
    int64_t m_OffsetMs = 0;
    CZVTimestamp m_Next{CZVTimestamp::Never};
    uint32_t m_EventCount = 0;
    uint32_t m_MissedEvents = 0;
};
