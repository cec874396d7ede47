// The protocols' clock seam.
#include "CommProtocolClock.h"

#include "ZVMonotonicClock.h"

#include <atomic>

namespace {

std::atomic<CommProtocolClock::Source> g_Source {nullptr};

} // namespace

CZVTimestamp CommProtocolClock::UTCNow()
{
    // The pointer is read once into a local, so a SetSource on another thread between the null
    // test and the call cannot make the call go through null.
    Source const source = g_Source.load(std::memory_order_acquire);
    return source != nullptr ? source() : CZVMonotonicClock::Now();
}

CZVTimestamp CommProtocolClock::DueOn(CZVTimestamp const& when, CZVTimestamp const& otherNow)
{
    // Carries over the remaining wait, not the reading: with when 500, this clock at 480 and
    // otherNow 9000, the result is 9020.
    return CZVTimestamp(otherNow.GetValue() + (when.GetValue() - UTCNow().GetValue()));
}

void CommProtocolClock::SetSource(Source source)
{
    g_Source.store(source, std::memory_order_release);
}
