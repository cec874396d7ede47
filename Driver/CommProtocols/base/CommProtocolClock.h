#pragma once

// The one place where the link protocols and their ports read the current
// UTC time. Normally the system clock; a test installs a source of its own
// (the driver kit's CTestClock) so that acknowledgement waits, poll periods
// and turnaround delays run without sleeping.
#include "CommProtocolsExport.h"
#include "ZVTimestamp.h"

class COMMPROTOCOLS_API CommProtocolClock {
public:
    using Source = CZVTimestamp (*)();

    // The current UTC time from the installed source.
    static CZVTimestamp UTCNow();
    // Installs a source for every thread; null restores the system clock.
    // Install before the protocols under test run, not while they do.
    static void SetSource(Source source);
};
