// The cost of grouping a device's I/O tags into block reads, against a plain
// sort of their register offsets in the same run: 1,000 and 10,000 tags at
// scattered holding registers, grouped from scratch, and grouped again after
// one tag was added. The counter "ratio" is the grouping time divided by
// the sort's; the goal is at most 5. Both sides are timed in the thread's
// CPU time, the fastest of several windows each, so that other work on a
// loaded machine does not land on one side only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <time.h>

#include "FakePLCDevice.h"
#include "IODataSourceGroupedRegisters.h"
#include "RecordingCollection.h"

namespace {

int64_t ThreadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Thread CPU nanoseconds per call of body: the fastest of `windows` windows
// of at least `least` of CPU time each.
template <typename Body>
double CpuNanosecondsPerCall(Body&& body, int windows = 7,
                             std::chrono::milliseconds least = std::chrono::milliseconds(30))
{
    int64_t const leastNanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(least).count();
    double best = 0;
    for (int window = 0; window < windows; ++window) {
        int calls = 0;
        int64_t const start = ThreadCpuNanoseconds();
        int64_t elapsed = 0;
        do {
            body();
            ++calls;
            elapsed = ThreadCpuNanoseconds() - start;
        } while (elapsed < leastNanoseconds);
        double const perCall = static_cast<double>(elapsed) / calls;
        if (window == 0 || perCall < best)
            best = perCall;
    }
    return best;
}

struct Tags {
    CRecordingCollection collection;
    std::unique_ptr<CFakePLCDevice> device = CFakePLCDevice::Create(collection, "Bench.PLC");
    std::vector<std::unique_ptr<CFakeIOPoint>> points;
    std::vector<uint64_t> offsets;

    explicit Tags(int count)
    {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> registers(1, 65000);
        for (int i = 0; i < count; ++i) {
            int const offset = registers(random);
            offsets.push_back(static_cast<uint64_t>(offset));
            points.push_back(CFakeIOPoint::Create(collection, "Bench.P" + std::to_string(i), 16));
            points.back()->AttachTo(*device, "4" + std::to_string(100000 + offset).substr(1));
        }
    }
    double SortNanoseconds()
    {
        return CpuNanosecondsPerCall([&] {
            std::vector<uint64_t> copy = offsets;
            std::sort(copy.begin(), copy.end());
            benchmark::DoNotOptimize(copy.data());
        });
    }
};

template <typename Body>
void RunAgainstSort(benchmark::State& state, Tags& tags, Body body)
{
    for (auto _ : state)
        body();
    // The two sides in turn, twice, so that a slow spell hits both.
    double ours = CpuNanosecondsPerCall(body);
    double sort = tags.SortNanoseconds();
    ours = std::min(ours, CpuNanosecondsPerCall(body));
    sort = std::min(sort, tags.SortNanoseconds());
    state.counters["ratio"] = ours / sort;
    state.counters["ns_per_call"] = ours;
}

void GroupScatteredTags(benchmark::State& state)
{
    Tags tags(static_cast<int>(state.range(0)));
    IODataSourceGroupedRegisters& source = tags.device->GetGroupedSource();
    RunAgainstSort(state, tags, [&] {
        source.Regroup();
        benchmark::DoNotOptimize(&source);
    });
}
BENCHMARK(GroupScatteredTags)->Arg(1000)->Arg(10000);

void RegroupAfterOneTagAdded(benchmark::State& state)
{
    Tags tags(static_cast<int>(state.range(0)));
    IODataSourceGroupedRegisters& source = tags.device->GetGroupedSource();
    std::unique_ptr<CFakeIOPoint> added = CFakeIOPoint::Create(tags.collection, "Bench.Added", 16);
    RunAgainstSort(state, tags, [&] {
        added->AttachTo(*tags.device, "432100");
        benchmark::DoNotOptimize(source.GetReadPlan().size());
        added->RemoveTagDataPointFromIODataSource();
    });
}
BENCHMARK(RegroupAfterOneTagAdded)->Arg(10000);

} // namespace
