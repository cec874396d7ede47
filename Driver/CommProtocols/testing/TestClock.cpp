// The manual clock behind CommProtocolClock in tests.
#include "TestClock.h"

#include "CommProtocolClock.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// Keeps the test time in one process-wide atomic and makes CommProtocolClock read it through a
// plain function while a CTestClock exists.
std::atomic<long long> g_Now {0};
std::atomic<bool> g_Installed {false};

CZVTimestamp ReadTestClock()
{
    return CZVTimestamp(g_Now.load());
}

CZVTimestamp DefaultStart()
{
    CZVTimestamp start;
    start.SetDate(2024, 1, 1);
    return start;
}

} // namespace

CTestClock::CTestClock() : CTestClock(DefaultStart()) {}

CTestClock::CTestClock(CZVTimestamp start)
{
    if (g_Installed.exchange(true)) {
        std::fprintf(stderr, "CTestClock: only one test clock may exist at a time\n");
        std::abort();
    }
    // Stored before the source is switched, so the first read through it already gets the start
    // time.
    g_Now.store(start.GetValue());
    CommProtocolClock::SetSource(&ReadTestClock);
}

CTestClock::~CTestClock()
{
    // Detached before the flag is cleared; otherwise a clock created in between could lose its
    // source.
    CommProtocolClock::SetSource(nullptr);
    g_Installed.store(false);
}

CZVTimestamp CTestClock::Now() const
{
    return ReadTestClock();
}

void CTestClock::Set(CZVTimestamp now)
{
    g_Now.store(now.GetValue());
}

void CTestClock::AdvanceMilliseconds(long long ms)
{
    g_Now.fetch_add(ms * CZVTimeInterval::Millisecond);
}
