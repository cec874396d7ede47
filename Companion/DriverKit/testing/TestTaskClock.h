#pragma once

// A driver-task clock for tests: its time moves only when the test sets it,
// and every task that reads it is woken then. Set and AdvanceMs move the
// time of day and the monotonic reading together; StepWallMs moves the time
// of day alone, as an operator setting the system clock does.
#include "DriverTaskClock.h"

#include <atomic>

class CTestTaskClock : public CDriverTaskClock {
public:
    explicit CTestTaskClock(CZVTimestamp start) : m_Now(start.GetValue()), m_Monotonic(start.GetValue()) {}

    CZVTimestamp Now() const override { return CZVTimestamp(m_Now.load()); }
    CZVTimestamp MonotonicNow() const override { return CZVTimestamp(m_Monotonic.load()); }
    bool IsRealTime() const override { return false; }

    void Set(CZVTimestamp now)
    {
        m_Monotonic += now.GetValue() - m_Now.load();
        m_Now = now.GetValue();
        NotifyTimeChanged();
    }
    void AdvanceMs(long long ms) { Set(CZVTimestamp(m_Now.load() + ms * CZVTimeInterval::Millisecond)); }
    void StepWallMs(long long ms)
    {
        m_Now += ms * CZVTimeInterval::Millisecond;
        NotifyTimeChanged();
    }

private:
    std::atomic<long long> m_Now;
    std::atomic<long long> m_Monotonic;
};
