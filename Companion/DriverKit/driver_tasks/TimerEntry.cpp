/*
 * Places timer events on a fixed grid, whole multiples of the interval shifted by the offset, and
 * calls the owner when a slot is reached. A configuration change computes the next slot and
 * reports it to the task; ProcessDue then fires the latest slot reached and moves on to the
 * following one. Immediate fires go through FireNowOnTask and leave the schedule as it is.
 * Counters and schedule share m_StateMutex, which is released before the owner or the task is
 * called.
 */
#include "TimerEntry.h"

#include "DriverTask.h"
#include "DriverTaskClock.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int64_t TicksPerMs = CZVTimeInterval::Millisecond;

// Floor division for a positive divisor.
int64_t FloorDiv(int64_t a, int64_t b)
{
    // Division truncates toward zero, so negative values with a remainder need one less: -7 / 5
    // gives -1, corrected to -2.
    int64_t q = a / b;
    if ((a % b) != 0 && a < 0)
        --q;
    return q;
}

int64_t IntervalTicks(int64_t intervalMs)
{
    // The cap comes before the multiplication, so an oversized interval is shortened instead of
    // being scaled as it stands.
    return std::min(intervalMs, CTimerEntry::MaxIntervalMs) * TicksPerMs;
}

// offset mod interval, in ticks, in 0..interval-1.
int64_t PhaseTicks(int64_t intervalTicks, int64_t offsetMs)
{
    // The offset is reduced while still in milliseconds, which keeps a large one from overflowing
    // when scaled. With a 1000 ms interval, 2300 becomes 300 and -300 becomes 700.
    int64_t const offsetTicks = (offsetMs % (intervalTicks / TicksPerMs)) * TicksPerMs;
    return offsetTicks < 0 ? offsetTicks + intervalTicks : offsetTicks;
}

} // namespace

void CTimerBase::OnStart(CTimerEntry*) {}

CTimerEntry::CTimerEntry(CTimerBase* owner) : m_pOwner(owner) {}

CTimerEntry::~CTimerEntry()
{
    if (CDriverTask* task = m_pTask.load())
        task->RemoveTimer(this);
}

// The interval must be positive, since it is a divisor here. With interval 1000 ms and offset 300
// ms, a time of 5200 ms gives 4300, while 5300 is itself a slot and is returned unchanged.
CZVTimestamp CTimerEntry::LatestSlotAtOrBefore(int64_t intervalMs, int64_t offsetMs, CZVTimestamp const& now)
{
    int64_t const interval = IntervalTicks(intervalMs);
    int64_t const phase = PhaseTicks(interval, offsetMs);
    // now - phase cannot overflow for timestamps in the calendar range.
    return CZVTimestamp(FloorDiv(now.GetValue() - phase, interval) * interval + phase);
}

CZVTimestamp CTimerEntry::NextSlotAfter(int64_t intervalMs, int64_t offsetMs, CZVTimestamp const& now)
{
    int64_t const latest = LatestSlotAtOrBefore(intervalMs, offsetMs, now).GetValue();
    int64_t const interval = IntervalTicks(intervalMs);
    // Tests for overflow before adding; a slot beyond the range becomes Never. The result is
    // strictly later than now, so a time exactly on a slot yields the following one.
    if (latest > std::numeric_limits<int64_t>::max() - interval)
        return CZVTimestamp(CZVTimestamp::Never);
    return CZVTimestamp(latest + interval);
}

CZVTimestamp CTimerEntry::ClockNow() const
{
    CDriverTask* task = m_pTask.load();
    return task != nullptr ? task->GetClock().Now() : CDriverTaskClock::GetSystemClock().Now();
}

void CTimerEntry::ChangeTimerConfiguration(int64_t periodMs, int64_t offsetMs)
{
    ChangeTimerConfiguration(periodMs > 0, periodMs, offsetMs);
}

void CTimerEntry::ChangeTimerConfiguration(bool enabled, int64_t intervalMs, int64_t offsetMs)
{
    {
        std::lock_guard<std::mutex> lock(m_StateMutex);
        bool const on = enabled && intervalMs > 0;
        // The same configuration again (a tag re-reads it on every change)
        // keeps the schedule, so a slot that is due still fires.
        if (on && m_bEnabled && intervalMs == m_IntervalMs && offsetMs == m_OffsetMs && !m_Next.IsNever())
            return;
        m_bEnabled = on;
        m_IntervalMs = intervalMs;
        m_OffsetMs = offsetMs;
    }
    // Called after the block has released m_StateMutex, because ScheduleNextTime locks it again.
    ScheduleNextTime();
}

void CTimerEntry::ScheduleNextTime()
{
    ScheduleNextTime(ClockNow());
}

void CTimerEntry::ScheduleNextTime(CZVTimestamp const& now)
{
    CZVTimestamp next;
    {
        std::lock_guard<std::mutex> lock(m_StateMutex);
        m_Next = m_bEnabled ? NextSlotAfter(m_IntervalMs, m_OffsetMs, now) : CZVTimestamp(CZVTimestamp::Never);
        next = m_Next;
    }
    if (CDriverTask* task = m_pTask.load())
        task->NoteTimerScheduled(next);
}

bool CTimerEntry::ProcessDue(CZVTimestamp const& now)
{
    CZVTimestamp slot;
    {
        std::lock_guard<std::mutex> lock(m_StateMutex);
        if (!m_bEnabled || m_Next > now)
            return false;
        // A late pass fires once, for the newest slot. With interval 1000 ms, offset 0, m_Next at
        // 3000 and now at 5200, the slot is 5000, two are counted as missed (3000 and 4000) and
        // m_Next becomes 6000.
        slot = LatestSlotAtOrBefore(m_IntervalMs, m_OffsetMs, now);
        int64_t const interval = IntervalTicks(m_IntervalMs);
        // Slots from the scheduled one up to the one before the latest.
        int64_t const skipped = slot > m_Next ? (slot.GetValue() - m_Next.GetValue()) / interval : 0;
        uint64_t const missed = static_cast<uint64_t>(m_MissedEvents) + static_cast<uint64_t>(skipped);
        m_MissedEvents = static_cast<uint32_t>(std::min<uint64_t>(missed, UINT32_MAX));
        ++m_EventCount;
        m_Next = NextSlotAfter(m_IntervalMs, m_OffsetMs, slot);
    }
    // The schedule has already advanced and the mutex is free, so the owner may read or
    // reconfigure this timer from its callback.
    m_pOwner->OnTimeout(this, slot, TimerReasonScheduled);
    return true;
}

void CTimerEntry::FireNow(int reason)
{
    IncrementEventCount();
    m_pOwner->OnTimeout(this, ClockNow(), reason);
}

void CTimerEntry::FireNowOnTask(int reason)
{
    CDriverTask* task = m_pTask.load();
    // Without a running task the timeout runs on the calling thread. When it is queued instead,
    // this returns before the owner has been called.
    if (task == nullptr || !task->RunOnTaskOrInline([this, reason] { FireNow(reason); }))
        FireNow(reason);
}

void CTimerEntry::DoOnTimeoutNowForManualTrigger()
{
    FireNowOnTask(TimerReasonManualTrigger);
}

void CTimerEntry::DoOnTimeoutNowForConfigurationChange()
{
    FireNowOnTask(TimerReasonConfigurationChange);
}

void CTimerEntry::IncrementEventCount()
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    ++m_EventCount;
}

void CTimerEntry::IncrementMissedEventCount(uint32_t count)
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    // Added in 64 bits and capped, so the count stays at its maximum instead of wrapping to a
    // small number.
    uint64_t const missed = static_cast<uint64_t>(m_MissedEvents) + count;
    m_MissedEvents = static_cast<uint32_t>(std::min<uint64_t>(missed, UINT32_MAX));
}

ZVTimerStatus CTimerEntry::GetTimerState() const
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    ZVTimerStatus status;
    status.EventCount = m_EventCount;
    status.MissedEvents = m_MissedEvents;
    // Zero stands for no scheduled event, either disabled or without a next slot.
    status.NextEventTime = m_bEnabled && !m_Next.IsNever() ? m_Next.GetVMTimeMS() : 0;
    return status;
}

CZVTimestamp CTimerEntry::GetNextTime() const
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return m_Next;
}

bool CTimerEntry::IsEnabled() const
{
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return m_bEnabled;
}
