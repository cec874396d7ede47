#include "ZVMonotonicClock.h"

#include <time.h>

CZVTimestamp CZVMonotonicClock::Now()
{
    timespec ts {};
    // CLOCK_MONOTONIC cannot fail on Linux; a start at 0 keeps the
    // differences right if it ever did.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return CZVTimestamp(static_cast<long long>(ts.tv_sec) * CZVTimeInterval::Second +
                        ts.tv_nsec / (1000000000LL / CZVTimeInterval::Second));
}
