// 10,000 I/O tag addresses that name their object resolved against a device
// list of 5,000 objects: the list built, every address resolved, then a new
// list arriving (built again) and every address resolved again. The baseline
// does the same number of inserts and look-ups on a plain std::map from name
// to identifier in the same run. The counter "ratio" is the resolving time
// divided by the baseline's; goal: at most 3.
#include "BACnetDeviceObjects.h"
#include "BACnetIODataSource.h"
#include "DataAddressBACnet.h"
#include "TextInputZVString.h"
#include "ZVBenchTiming.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned int BenchObjectCount = 5000;
constexpr unsigned int BenchTagCount = 10000;

std::string BenchObjectName(unsigned int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "Zone %05u Temp", index);
    return name;
}

void BM_ResolveTagsByObjectNameAgainstStdMap(benchmark::State& state)
{
    std::vector<std::string> names;
    for (unsigned int i = 0; i < BenchObjectCount; ++i)
        names.push_back(BenchObjectName(i));
    // Each tag names one object (every object twice), parsed once as the
    // tag's address is.
    std::vector<std::unique_ptr<DataAddressBACnet>> addresses;
    std::vector<std::string> tagNames;
    for (unsigned int i = 0; i < BenchTagCount; ++i) {
        unsigned int const object = (i * 7919) % BenchObjectCount;
        std::string const text = "'" + names[object] + "'.Present_Value";
        auto address = std::make_unique<DataAddressBACnet>();
        TextInputZVString in(text.c_str(), "IOItemName");
        address->ParseAddress(in);
        addresses.push_back(std::move(address));
        tagNames.push_back(names[object]);
    }
    std::vector<BACnetIODataPointTag> tags(BenchTagCount);
    size_t resolved = 0;

    auto resolveWithList = [&] {
        resolved = 0;
        for (unsigned int round = 0; round < 2; ++round) {
            BACnetDeviceObjects objects;
            for (unsigned int i = 0; i < BenchObjectCount; ++i)
                objects.AddObject(BACnetDeviceObjects::MakeObjectIdentifier(i % 3, i + round), names[i]);
            for (unsigned int i = 0; i < BenchTagCount; ++i) {
                tags[i].SetFromDataPoint(addresses[i].get(), objects);
                resolved += tags[i].GetErrorCode() == BACnetIODataPointTag::ErrorNone ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(resolved);
    };
    auto plainMap = [&] {
        size_t found = 0;
        for (unsigned int round = 0; round < 2; ++round) {
            std::map<std::string, uint32_t> byName;
            for (unsigned int i = 0; i < BenchObjectCount; ++i)
                byName.emplace(names[i], BACnetDeviceObjects::MakeObjectIdentifier(i % 3, i + round));
            for (unsigned int i = 0; i < BenchTagCount; ++i)
                found += byName.count(tagNames[i]);
        }
        benchmark::DoNotOptimize(found);
    };
    double resolveNs = 0;
    double mapNs = 0;
    for (auto _ : state) {
        resolveNs = ZVBenchTiming::NanosecondsPerCall(resolveWithList);
        mapNs = ZVBenchTiming::NanosecondsPerCall(plainMap);
    }
    if (resolved != 2 * BenchTagCount)
        state.SkipWithError("not every address was resolved");
    state.counters["ratio"] = resolveNs / mapNs;
    state.counters["resolve_ns"] = resolveNs;
    state.counters["map_ns"] = mapNs;
}
BENCHMARK(BM_ResolveTagsByObjectNameAgainstStdMap)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
