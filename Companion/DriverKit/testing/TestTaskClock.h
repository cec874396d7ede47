#pragma once

// A driver-task clock for tests: its time moves only when the test sets it,
// and every task that reads it is woken then.
#include "DriverTaskClock.h"

#include <atomic>

class CTestTaskClock : public CDriverTaskClock {
public:
    explicit CTestTaskClock(CZVTimestamp start) : m_Now(start.GetValue()) {}

    CZVTimestamp Now() const override { return CZVTimestamp(m_Now.load()); }
    bool IsRealTime() const override { return false; }

    void Set(CZVTimestamp now)
    {
        m_Now = now.GetValue();
        NotifyTimeChanged();
    }
    void AdvanceMs(long long ms) { Set(CZVTimestamp(m_Now.load() + ms * CZVTimeInterval::Millisecond)); }

private:
    std::atomic<long long> m_Now;
};
