// The event queue's hot paths: AddSimpleEvent from 1, 4 and 8 producer
// threads (each producer drains the queue into a queue of its own every
// DrainEvery events, as the event thread does; small drains keep the freed
// nodes below the C library's heap-trim threshold, so that the figure is the
// queue's and not the cost of giving pages back and faulting them in again),
// and SaveAndClear / Load of a queue of 10,000 events. Reported besides the time: "x_memcpy", the time per
// event (or per queue) divided by that of a plain memcpy of the same bytes
// (one 512-byte record per event), measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "EventQueue.h"
#include "ZVBenchTiming.h"
#include "ZVTimestamp.h"

namespace {

using ZVBenchTiming::NanosecondsPerCall;

constexpr int DrainEvery = 128;
constexpr unsigned QueueEvents = 10000;

// A counter whose value is (elapsed time / units) / baselineNs: kIsRate
// divides by the elapsed time, kInvert turns that into the ratio.
benchmark::Counter RatioTo(double baselineNs, double units)
{
    return benchmark::Counter(baselineNs * 1e-9 * units, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Nanoseconds of a memcpy of `bytes` bytes (timed in batches, so that reading
// the clock does not count).
double MemcpyNanoseconds(size_t bytes)
{
    std::vector<unsigned char> from(bytes, 0x5A);
    std::vector<unsigned char> to(bytes);
    int const batch = bytes < 65536 ? 1000 : 1;
    return NanosecondsPerCall([&] {
               for (int i = 0; i < batch; ++i) {
                   std::memcpy(to.data(), from.data(), bytes);
                   benchmark::DoNotOptimize(to.data());
                   benchmark::ClobberMemory();
               }
           }) /
           batch;
}

CEventQueue g_Shared;
std::string const g_Source = "Plant.Area1.Pump7";
char const g_Message[] = "Pump started by the sequence";

void AddEvent(CEventQueue& queue)
{
    queue.AddSimpleEvent(CZVTimestamp(133549776000000000LL), 500, 3, g_Source, g_Message, sizeof g_Message - 1);
}

void BM_AddSimpleEvent(benchmark::State& state)
{
    CEventQueue mine;
    int sinceDrain = 0;
    for (auto _ : state) {
        AddEvent(g_Shared);
        if (++sinceDrain == DrainEvery) {
            g_Shared.GetAllEvents(mine);
            mine.Clear();
            sinceDrain = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        static double const memcpyNs = MemcpyNanoseconds(sizeof(EventRecord));
        g_Shared.Clear();
        // Wall time per event across all producers against one memcpy.
        state.counters["x_memcpy"] = RatioTo(memcpyNs, static_cast<double>(state.iterations() * state.threads()));
    }
}
BENCHMARK(BM_AddSimpleEvent)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

void FillQueue(CEventQueue& queue)
{
    for (unsigned i = 0; i < QueueEvents; ++i)
        AddEvent(queue);
}

void BM_SaveAndClear10000(benchmark::State& state)
{
    CEventQueue queue;
    for (auto _ : state) {
        state.PauseTiming();
        FillQueue(queue);
        BinaryOutputBuffer out(BinaryStringLength7Bit);
        state.ResumeTiming();
        queue.SaveAndClear(out);
        benchmark::DoNotOptimize(out.GetTotalDataSize());
    }
    double const memcpyNs = MemcpyNanoseconds(QueueEvents * sizeof(EventRecord));
    state.counters["x_memcpy"] = RatioTo(memcpyNs, static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations() * QueueEvents);
}
BENCHMARK(BM_SaveAndClear10000);

void BM_Load10000(benchmark::State& state)
{
    CEventQueue source;
    FillQueue(source);
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    source.SaveAndClear(out);
    std::unique_ptr<unsigned char[]> bytes(out.GetAsByteArray());
    unsigned const length = out.GetTotalDataSize();
    for (auto _ : state) {
        CEventQueue queue;
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.get(), length);
        queue.Load(in);
        benchmark::DoNotOptimize(queue.GetCount());
        state.PauseTiming();
        queue.Clear();
        state.ResumeTiming();
    }
    double const memcpyNs = MemcpyNanoseconds(QueueEvents * sizeof(EventRecord));
    state.counters["x_memcpy"] = RatioTo(memcpyNs, static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations() * QueueEvents);
}
BENCHMARK(BM_Load10000);

} // namespace
