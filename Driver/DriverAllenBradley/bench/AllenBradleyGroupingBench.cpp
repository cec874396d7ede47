// Grouping 10,000 I/O tags at scattered N-file words of a data-file PLC into
// block reads (AllenBradleyIODataSourceFile), against the kit's fake device
// grouping the same word offsets in the same run. The counter "ratio" is
// the PLC's grouping time divided by the fake's (goal: at most 1.5);
// "max_words" is the largest read of the plan, which must stay within one
// PCCC part of 41 words.
#include "AllenBradleyTagPLC.h"
#include "AllenBradleyTagTypes.h"
#include "FakePLCDevice.h"
#include "IODataSourceGroupedRegisters.h"
#include "MetadataTagType.h"
#include "RecordingCollection.h"
#include "TagConfiguration.h"
#include "ZVBenchTiming.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

class BenchPLC : public CAllenBradleyTagPLC {
public:
    using CAllenBradleyTagPLC::CAllenBradleyTagPLC;
    IODataSourceGroupedRegisters& GetGroupedSource() { return *GetDeviceIODataSource(); }
};

struct GroupingTags {
    CRecordingCollection collection;
    std::unique_ptr<BenchPLC> plc;
    std::unique_ptr<CFakePLCDevice> fake = CFakePLCDevice::Create(collection, "Bench.Fake");
    std::vector<std::unique_ptr<CFakeIOPoint>> points;

    explicit GroupingTags(int count)
    {
        TagCreationContext context{collection, MetadataAllenBradleyDevice(), "Bench.PLC"};
        plc = std::make_unique<BenchPLC>(context);
        TagConfiguration const configuration = BuildTagConfiguration(
            MetadataTagMemoryLayout(AllenBradleyTagTypes::PLCTypeVersion, MetadataAllenBradleyDevice()), 0,
            {{"DestinationNode", CValue(static_cast<unsigned char>(1))}});
        plc->ChangeConfiguration(TagConfigChangeClientEdit, configuration);
        // Word n of the scattered range is N7:n for the PLC and holding
        // register n + 1 for the fake.
        std::mt19937 random(7);
        std::uniform_int_distribution<int> words(0, 60000);
        for (int i = 0; i < count; ++i) {
            int const word = words(random);
            points.push_back(CFakeIOPoint::Create(collection, "Bench.A" + std::to_string(i), 16));
            points.back()->AttachTo(*plc, "N7:" + std::to_string(word));
            points.push_back(CFakeIOPoint::Create(collection, "Bench.F" + std::to_string(i), 16));
            points.back()->AttachTo(*fake, "4" + std::to_string(100000 + word + 1).substr(1));
        }
    }
};

void GroupScatteredNFileTags(benchmark::State& state)
{
    GroupingTags tags(static_cast<int>(state.range(0)));
    IODataSourceGroupedRegisters& ours = tags.plc->GetGroupedSource();
    IODataSourceGroupedRegisters& fake = tags.fake->GetGroupedSource();
    double plcNs = 0;
    double fakeNs = 0;
    for (auto _ : state) {
        plcNs = ZVBenchTiming::NanosecondsPerCall([&] {
            ours.Regroup();
            benchmark::DoNotOptimize(&ours);
        });
        fakeNs = ZVBenchTiming::NanosecondsPerCall([&] {
            fake.Regroup();
            benchmark::DoNotOptimize(&fake);
        });
    }
    unsigned int maxWords = 0;
    std::vector<std::pair<std::string, unsigned int>> const plan = ours.GetReadPlan();
    for (auto const& read : plan)
        maxWords = std::max(maxWords, read.second);
    state.counters["ratio"] = plcNs / fakeNs;
    state.counters["plc_ns"] = plcNs;
    state.counters["fake_ns"] = fakeNs;
    state.counters["reads"] = static_cast<double>(plan.size());
    state.counters["max_words"] = maxWords;
    if (maxWords > 41)
        state.SkipWithError("a read of the plan exceeds 41 words");
}
BENCHMARK(GroupScatteredNFileTags)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
