// The cost of grouping a device's I/O tags into block reads, against a plain
// sort of their register offsets in the same run: 1,000 and 10,000 tags at
// scattered holding registers, grouped from scratch, and grouped again after
// one tag was added. The counter "ratio" is the grouping time divided by
// the sort's; the goal is at most 5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FakePLCDevice.h"
#include "IODataSourceGroupedRegisters.h"
#include "RecordingCollection.h"
#include "ZVBenchTiming.h"

namespace {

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
        return ZVBenchTiming::NanosecondsPerCall(
            [&] {
                std::vector<uint64_t> copy = offsets;
                std::sort(copy.begin(), copy.end());
                benchmark::DoNotOptimize(copy.data());
            },
            std::chrono::milliseconds(200));
    }
};

template <typename Body>
void RunAgainstSort(benchmark::State& state, Tags& tags, Body body)
{
    using Clock = std::chrono::steady_clock;
    int calls = 0;
    auto const start = Clock::now();
    for (auto _ : state) {
        body();
        ++calls;
    }
    double const ours = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / std::max(calls, 1);
    state.counters["ratio"] = ours / tags.SortNanoseconds();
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
