#pragma once

// A logic clock a test moves: its wall clock and its monotonic clock are set
// apart, so a test sets the wall clock back or forward (as an operator or a
// time service does) while the monotonic clock goes on at its own pace.
#include "VirtualMachineGlobalMem.h"

class LogicTestClock : public CLogicClock {
public:
    // Both clocks at once: the wall clock in logic milliseconds, the
    // monotonic one in milliseconds from any start.
    void Set(long long wallMs, long long monotonicMs)
    {
        m_WallMS = wallMs;
        m_MonotonicMS = monotonicMs;
    }
    long long WallMS() const override { return m_WallMS; }
    long long MonotonicMS() const override { return m_MonotonicMS; }

private:
    long long m_WallMS = 0;
    long long m_MonotonicMS = 0;
};
