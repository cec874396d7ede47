// Loopback requests per second through the client library's asynchronous
// link (the application's queue, the link thread, the delivery back on the
// application's thread) against CServerLinkTCP::ProcessRequest on a second
// connection to the same server, both over TLS. Each iteration times one
// batch of each; the counter "ratio" is the synchronous link's time per
// request over the asynchronous link's (above 1: the asynchronous link is
// faster). The asynchronous batch is queued at once; the link still sends
// one request at a time.
#include <benchmark/benchmark.h>

#include <chrono>

#include "../tests/NativeTestSupport.h"
#include "../tests/ServerLinkTestSupport.h"
#include "ServerReqLoopback.h"
#include "ZVBenchTiming.h"
#include "ZVTestAsyncServerLink.h"

namespace {

using namespace zvsvrtest;

constexpr int RequestsPerBatch = 20;

using ZVBenchTiming::SecondsSince;

void BM_AsyncLinkLoopback(benchmark::State& state)
{
    uint32_t const size = static_cast<uint32_t>(state.range(0));
    ServerHarness harness(0);
    ClientApiLink baseline(harness.Port());
    baseline.parameters.SetLogLevel(ServerLinkLogNone);
    baseline.Recreate();
    ZVTestAsyncLink link;
    // The harness's server runs no state manager (state Start, no main state).
    link.Initialise(&baseline.context.tls, nullptr, AsyncServerLink::DefaultMinimumLinkVersion, true);
    if (!harness.started || !baseline.ConnectAndNegotiate() || !link.StartAsyncServerLinkThread() ||
        !link.StartConnection(baseline.parameters) || !link.WaitForState(AsyncServerLink::ConnectionConnected)) {
        state.SkipWithError("no server");
        return;
    }
    double syncSeconds = 0;
    double asyncSeconds = 0;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        for (int i = 0; i < RequestsPerBatch; ++i) {
            if (!baseline.link->LoopbackTest(size)) {
                state.SkipWithError("synchronous link failed");
                return;
            }
        }
        double const sync = SecondsSince(start);
        auto const asyncStart = std::chrono::steady_clock::now();
        size_t const expected = link.m_Completions.size() + RequestsPerBatch;
        for (int i = 0; i < RequestsPerBatch; ++i)
            link.StartRequest(new CServerReqLoopback(size));
        if (!link.WaitForCompletions(expected)) {
            state.SkipWithError("asynchronous link failed");
            return;
        }
        double const async = SecondsSince(asyncStart);
        syncSeconds += sync;
        asyncSeconds += async;
        state.SetIterationTime(async);
    }
    for (auto const& completion : link.m_Completions) {
        if (!completion.m_Error.empty()) {
            state.SkipWithError(completion.m_Error.c_str());
            return;
        }
    }
    double const requests = static_cast<double>(state.iterations()) * RequestsPerBatch;
    state.counters["ratio"] = asyncSeconds > 0 ? syncSeconds / asyncSeconds : 0;
    state.counters["sync_ns"] = syncSeconds * 1e9 / requests;
    state.counters["async_ns"] = asyncSeconds * 1e9 / requests;
    state.counters["requests/s"] = asyncSeconds > 0 ? requests / asyncSeconds : 0;
}
BENCHMARK(BM_AsyncLinkLoopback)->Arg(64)->Arg(4096)->UseManualTime()->Iterations(100);

} // namespace
