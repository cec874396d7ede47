#pragma once

// A manual clock for protocol tests: while one exists, CommProtocolClock
// reads it instead of the system clock, so a test moves time forward by hand
// and every wait of a protocol (acknowledgements, polls, offline periods,
// turnaround) runs without sleeping. One at a time per process; the
// destructor restores the system clock.
#include "ZVTimestamp.h"

class CTestClock {
public:
    // Starts at 2024-01-01 00:00:00.000 UTC.
    CTestClock();
    explicit CTestClock(CZVTimestamp start);
    ~CTestClock();
    CTestClock(CTestClock const&) = delete;
    CTestClock& operator=(CTestClock const&) = delete;

    CZVTimestamp Now() const;
    void Set(CZVTimestamp now);
    void AdvanceMilliseconds(long long ms);
};
