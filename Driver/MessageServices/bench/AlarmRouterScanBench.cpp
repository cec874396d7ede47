// One alarm router scan over 10,000 alarm tags of which none changes,
// against a plain walk of the same alarm records (copy each tag's data
// block, decode its records) in the same run; the counter "ratio" is the
// scan's time over the walk's (goal: at most 3).
#include "ConfigurationLock.h"
#include "DriverCore.h"
#include "DriverInstanceCollection.h"
#include "DriverTask.h"
#include "MsgServicesAlarmRouter.h"
#include "TagDataMemoryBlock.h"
#include "TagManager.h"
#include "ZVAlarmData.h"
#include "ZVBenchTiming.h"
#include "ZVTestPluginBench.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <string>

namespace {

constexpr int AlarmTags = 10000;

void BM_RouterScanOf10000Alarms(benchmark::State& state)
{
    zv_plugin_bench::ZVTestPluginBench bench;
    bench.GetDrivers().RegisterDriverType(const_cast<CDriverCore*>(GetDriverCore()));
    if (!bench.LoadPlugin("drv_messaging")) {
        state.SkipWithError("the plug-in did not load");
        return;
    }
    std::string tags = "InternalDigital Source;\nFOLDER Plant;\n";
    for (int i = 0; i < AlarmTags; ++i)
        tags += " AlarmTagDigital A" + std::to_string(i) + " SourceTag:='Source';\n";
    // The router's own timer is off: the benchmark runs its scans.
    tags += "END_FOLDER\nMsgServicesAlarmRouter Router ScanInterval:=T#0s EmailAddress:='ops@example.com' "
            "EmailSMTPConnector:='Mail' AlarmArea1:='Plant';\n";
    if (!bench.Start(tags)) {
        state.SkipWithError("the database did not start");
        return;
    }
    CTagManager& manager = bench.GetDatabase()->GetTagManager();
    CConfigurationReadLock lock(manager.GetConfigurationLock());
    auto* router = dynamic_cast<MsgServicesAlarmRouter*>(manager.FindDriverTag("Router"));
    if (router == nullptr) {
        state.SkipWithError("no router");
        return;
    }
    std::lock_guard<std::recursive_mutex> task(router->GetTask()->GetTaskMutex());
    int64_t now = 0;
    auto scan = [&] { router->Scan(now += 1000); };
    auto walk = [&] {
        unsigned states = 0;
        ZVAlarmData record;
        for (CDriverInstanceCollection::AlarmTagEntry const& entry : *manager.GetAlarmTagsIndexedByTagId()) {
            std::vector<uint8_t> const block = entry.m_pData->GetData();
            for (MetadataTagDataLayout::Alarm const& alarm : entry.m_pLayout->GetAlarmsInOrder())
                if (record.Read(block, alarm.m_Offset))
                    states += record.m_NewState;
        }
        benchmark::DoNotOptimize(states);
    };
    scan();
    if (router->GetForwardStates().size() != AlarmTags) {
        state.SkipWithError("the router does not watch every alarm");
        return;
    }
    double scanNs = 0;
    double walkNs = 0;
    for (auto _ : state) {
        scanNs = ZVBenchTiming::NanosecondsPerCall(scan);
        walkNs = ZVBenchTiming::NanosecondsPerCall(walk);
    }
    state.counters["ratio"] = scanNs / walkNs;
    state.counters["scan_ms"] = scanNs / 1e6;
}

} // namespace

BENCHMARK(BM_RouterScanOf10000Alarms)->Iterations(3)->Unit(benchmark::kMillisecond);
