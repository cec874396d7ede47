#pragma once

// The system's monotonic clock (CLOCK_MONOTONIC) in the units of a
// CZVTimestamp (100 ns). It counts from an unspecified start and goes on at
// the same pace whatever is done to the wall clock (set back or forward by
// an operator or a time service), so it measures how long something took
// and when a time-out falls due. A reading is no date: only the difference
// of two readings of the same process means anything; never store one, send
// it or show it as a time of day (CZVTimestamp::UTCNow gives those).
#include "ZVPlatformExport.h"
#include "ZVTimestamp.h"

class ZVPLATFORM_API CZVMonotonicClock {
public:
    static CZVTimestamp Now();
    // Now() as a long long, for the deadlines kept in atomics.
    static long long NowValue() { return Now().GetValue(); }
};
