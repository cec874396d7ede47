// Requests per second of the native protocol on one link, each measured
// against a baseline in the same run, reported in the counter "ratio" (the
// link's rate divided by the baseline's):
//   - Loopback of 64 B and 4 KB, plain and TLS, against a raw TCP ping-pong
//     of the same frame bytes through a blocking echo thread, timed in
//     alternating batches (goal for plain: a ratio of at least 0.8);
//   - events per second through the event thread (queue, flush) against
//     writing the same queue into the event-log store directly;
//   - synchronous Loopback of 64 B and 4 KB through the client library's
//     CServerLinkTCP, plain and TLS, against the test framing client on the
//     same server, timed in alternating batches.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../tests/NativeTestSupport.h"
#include "../tests/ServerLinkTestSupport.h"
#include "EventLogStore.h"
#include "EventQueue.h"
#include "EventThread.h"
#include "ServerReqNegotiateVersion.h"
#include "ZVBenchTiming.h"
#include "ZVFileSystem.h"

namespace {

using namespace zvsvrtest;

// The baseline peer: one blocking thread that echoes whatever arrives.
class RawEcho {
public:
    RawEcho()
    {
        m_Listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_Listener, 4))
            return;
        socklen_t length = sizeof address;
        getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_Port = ntohs(address.sin_port);
        m_Thread = std::thread([this] {
            int s = accept(m_Listener, nullptr, nullptr);
            if (s < 0)
                return;
            int one = 1;
            setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            char buffer[8192];
            for (;;) {
                ssize_t n = recv(s, buffer, sizeof buffer, 0);
                if (n <= 0 || send(s, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n)
                    break;
            }
            close(s);
        });
    }
    ~RawEcho()
    {
        shutdown(m_Listener, SHUT_RDWR);
        close(m_Listener);
        if (m_Thread.joinable())
            m_Thread.join();
    }
    unsigned short Port() const { return m_Port; }

private:
    int m_Listener = -1;
    unsigned short m_Port = 0;
    std::thread m_Thread;
};

// Round trips timed per batch. Batches of the baseline and of the link
// alternate, so a busy machine slows both alike; the medians of the batches
// give the ratio.
constexpr int RoundTripsPerBatch = 20;

double MedianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    auto const middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Each iteration times one batch of the baseline and one of the link (the
// link's time per round trip is the iteration's time); then the medians of
// both and their ratio (baseline over link) become the counters. A batch
// gives a negative time when it failed, which ends the run with that side's
// error.
template <typename Baseline, typename Link>
void RunAlternatingBatches(benchmark::State& state, char const* baselineName, bool tls, Baseline baseline,
                           char const* baselineError, Link link, char const* linkError)
{
    std::vector<double> baselineNs;
    std::vector<double> linkNs;
    for (auto _ : state) {
        double const baselineBatch = baseline();
        double const linkBatch = link();
        if (baselineBatch < 0 || linkBatch < 0) {
            state.SkipWithError(baselineBatch < 0 ? baselineError : linkError);
            return;
        }
        baselineNs.push_back(baselineBatch);
        linkNs.push_back(linkBatch);
        state.SetIterationTime(linkBatch * 1e-9);
    }
    double const linkMedian = MedianOf(linkNs);
    state.counters["ratio"] = linkMedian > 0 ? MedianOf(baselineNs) / linkMedian : 0;
    state.counters[baselineName] = MedianOf(baselineNs);
    state.counters["link_ns"] = linkMedian;
    state.SetLabel(tls ? "TLS" : "plain");
}

// Nanoseconds per round trip of one batch, or a negative value when a reply
// failed to arrive or differs from what was sent.
double TimeBatch(FramingClient& client, Bytes const& frame, Bytes& back)
{
    auto const start = std::chrono::steady_clock::now();
    for (int i = 0; i < RoundTripsPerBatch; ++i) {
        if (!client.SendRaw(frame) || client.Read(back.data(), back.size()) != ReadStatus::Ok)
            return -1;
    }
    double const ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    return back == frame ? ns / RoundTripsPerBatch : -1;
}

void BM_Loopback(benchmark::State& state)
{
    size_t const size = static_cast<size_t>(state.range(0));
    bool const tls = state.range(1) != 0;
    RawEcho echo;
    FramingClient raw;
    ServerHarness harness(0);
    FramingClient client;
    if (!raw.Connect(echo.Port())) {
        state.SkipWithError("no echo peer");
        return;
    }
    if (!harness.started || !client.Connect(harness.Port()) ||
        !client.SendRequest(1, 1, NegotiateBody(69, tls))) {
        state.SkipWithError("no server");
        return;
    }
    Frame reply;
    client.ReadFrame(reply);
    if (tls && !client.StartTls()) {
        state.SkipWithError("no TLS");
        return;
    }
    // The reply to a Loopback is the request frame itself, so both sides of
    // the comparison move the same bytes and the client does the same work.
    Bytes const frame = EncodeFrame(2, 3, Bytes(size, 0x5A));
    Bytes back(frame.size());
    RunAlternatingBatches(
        state, "raw_ns", tls, [&] { return TimeBatch(raw, frame, back); }, "echo peer failed",
        [&] { return TimeBatch(client, frame, back); }, "no reply, or the reply differs");
}
// Each iteration times one batch on the link (its time per round trip is
// reported) and one of the baseline.
BENCHMARK(BM_Loopback)
    ->Args({64, 0})
    ->Args({4096, 0})
    ->Args({64, 1})
    ->Args({4096, 1})
    ->UseManualTime()
    ->Iterations(250);

void BM_EventThread(benchmark::State& state)
{
    constexpr int Events = 1000;
    ZVTestTempDir dir;
    COutputLogNull log;
    CDriverManager drivers;
    CEventLogStore store(ZVFileSystem::GetInstance());
    store.InitialiseEventLogDataStore(CZVFilePath(dir.File("events")), 100000, &log);
    auto const queueEvents = [&] {
        for (int i = 0; i < Events; ++i)
            drivers.LogSimpleEvent(500, 16, "Velmarck SCADA", "Service started", 15);
    };
    double const baselineNs = ZVBenchTiming::NanosecondsPerCall(
        [&] {
            queueEvents();
            CEventQueue events;
            drivers.GetEventLogQueue().GetAllEvents(events);
            store.WriteEvents(events);
        },
        std::chrono::milliseconds(300));
    CEventThread thread(log, nullptr, &drivers, &store);
    if (!thread.StartThread(&log)) {
        state.SkipWithError("no thread");
        return;
    }
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        queueEvents();
        thread.FlushEventLogNow();
    }
    double const ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    thread.StopThreadAndWait();
    state.counters["ratio"] = baselineNs / ns;
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * Events,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EventThread)->UseRealTime();

// Negotiate Version without asking for TLS, for the plain runs of the client
// link (the library's own request always asks for it).
class PlainNegotiate : public CServerReqNegotiateVersion {
public:
    PlainNegotiate() : CServerReqNegotiateVersion(CDataFormatSettings(), 0, "bench", 69) {}
    bool SaveRequest(uint16_t, CBinaryOutput& out) override
    {
        Bytes const body = NegotiateBody(69, false);
        return out.Write(body.data(), static_cast<unsigned>(body.size()));
    }
};

// Nanoseconds per Loopback of one batch through the client library's link,
// or a negative value when one failed.
double TimeLinkBatch(CServerLinkTCP& link, uint32_t size)
{
    auto const start = std::chrono::steady_clock::now();
    for (int i = 0; i < RoundTripsPerBatch; ++i) {
        if (!link.LoopbackTest(size))
            return -1;
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
           RoundTripsPerBatch;
}

void BM_ClientLinkLoopback(benchmark::State& state)
{
    uint32_t const size = static_cast<uint32_t>(state.range(0));
    bool const tls = state.range(1) != 0;
    ServerHarness harness(0);
    FramingClient framing;
    ClientApiLink client(harness.Port());
    client.link->SetLogLevel(ServerLinkLogNone);
    Frame reply;
    if (!harness.started || !framing.Connect(harness.Port()) ||
        !framing.SendRequest(1, 1, NegotiateBody(69, tls)) || framing.ReadFrame(reply) != ReadStatus::Ok ||
        (tls && !framing.StartTls())) {
        state.SkipWithError("no server");
        return;
    }
    bool connected;
    if (tls) {
        connected = client.ConnectAndNegotiate();
    } else {
        PlainNegotiate negotiate;
        connected = client.link->CreateTCPSocket() && client.link->Connect() &&
                    client.link->ProcessRequestUntilComplete(&negotiate) &&
                    client.link->ProcessCompletedNegotiateVersionRequest(negotiate);
    }
    if (!connected || (client.link->GetSSL() != nullptr) != tls) {
        state.SkipWithError("the client link did not connect as asked");
        return;
    }
    Bytes const frame = EncodeFrame(2, 3, Bytes(size, 0x5A));
    Bytes back(frame.size());
    RunAlternatingBatches(
        state, "framing_ns", tls, [&] { return TimeBatch(framing, frame, back); }, "framing client failed",
        [&] { return TimeLinkBatch(*client.link, size); }, "client link failed");
}
BENCHMARK(BM_ClientLinkLoopback)
    ->Args({64, 0})
    ->Args({4096, 0})
    ->Args({64, 1})
    ->Args({4096, 1})
    ->UseManualTime()
    ->Iterations(100);

} // namespace
