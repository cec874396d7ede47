// Static analog values of 10,000 points, each feeding two I/O tags, stored in
// an outstation's point table (lock, map, the tags' values) against
// inserting the same keys into a plain std::map in the same run, reported
// in the counter "ratio" (the table's time divided by the map's; goal: at
// most 5).
#include "DNP3IODataSource.h"
#include "DNP3TagOutstation.h"
#include "FakePLCDevice.h"
#include "RecordingCollection.h"
#include "Value.h"
#include "ZVBenchTiming.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t Points = 10000;

// An I/O tag that takes the pushed value as its own.
class ValuePoint : public CFakeIOPoint {
public:
    using CFakeIOPoint::CFakeIOPoint;
    void PushVQT(bool writerTime, CValue const& value, uint16_t quality, CZVTimestamp const& time) override
    {
        SetVQT(writerTime, static_cast<uint64_t>(value.GetDINT()), quality, time);
    }
};

void BM_UpdateStaticValueAgainstMapInsert(benchmark::State& state)
{
    CRecordingCollection collection;
    std::unique_ptr<CFakeIOPoint> prototype = CFakeIOPoint::Create(collection, "Prototype", 64);
    TagCreationContext context{collection, MetadataDNP3TagDevice(), "O10"};
    DNP3TagOutstation outstation(context);
    std::vector<std::unique_ptr<ValuePoint>> tags;
    tags.reserve(2 * Points);
    for (uint32_t i = 0; i < 2 * Points; ++i) {
        TagCreationContext pointContext{collection, prototype->GetMetadataTagType(), "P" + std::to_string(i)};
        tags.push_back(std::make_unique<ValuePoint>(pointContext, 64));
        tags.back()->AttachTo(outstation, "AI " + std::to_string(i / 2));
    }
    DNP3IODataSource& source = outstation.GetDNP3DataSource();
    int32_t round = 0;
    auto update = [&] {
        ++round;
        for (uint32_t i = 0; i < Points; ++i)
            source.UpdateStaticValue(30, i, CValue(static_cast<int>(i) + round), 192);
    };
    auto insert = [&] {
        std::map<std::pair<uint32_t, uint32_t>, CValue> plain;
        for (uint32_t i = 0; i < Points; ++i)
            plain[{3, i}] = CValue(static_cast<int>(i) + round);
        benchmark::DoNotOptimize(plain.size());
    };
    double tableNs = 0;
    double mapNs = 0;
    for (auto _ : state) {
        tableNs = ZVBenchTiming::NanosecondsPerCall(update);
        mapNs = ZVBenchTiming::NanosecondsPerCall(insert);
    }
    state.counters["table_ns_per_point"] = tableNs / Points;
    state.counters["map_ns_per_point"] = mapNs / Points;
    state.counters["ratio"] = tableNs / mapNs;
    for (auto& tag : tags)
        tag->RemoveTagDataPointFromIODataSource();
}

BENCHMARK(BM_UpdateStaticValueAgainstMapInsert)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
