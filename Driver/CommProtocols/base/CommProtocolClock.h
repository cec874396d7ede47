#pragma once

// The one place where the link protocols and their ports read the time
// their waits are measured on. Normally the system's monotonic clock, so a
// wall clock set back or forward moves no time-out, poll period or delay
// (the driver task keeps the due times handed to it on the same clock); a
// test installs a source of its own (the driver kit's CTestClock) so that
// acknowledgement waits, poll periods and turnaround delays run without
// sleeping. Only differences of two readings mean anything: no time of day.
#include "CommProtocolsExport.h"
#include "ZVTimestamp.h"

class COMMPROTOCOLS_API CommProtocolClock {
public:
    using Source = CZVTimestamp (*)();

    // The current reading of the installed source.
    static CZVTimestamp UTCNow();
    // What another clock will read when this one reaches `when`, given that
    // clock's reading now: carries a protocol's due time onto, say, a driver
    // task's monotonic clock, which keeps the same wait.
    static CZVTimestamp DueOn(CZVTimestamp const& when, CZVTimestamp const& otherNow);
    // Installs a source for every thread; null restores the system clock.
    // Install before the protocols under test run, not while they do.
    static void SetSource(Source source);
};
