// The event log under sustained writes, as clients that write tags hard make
// it: the event thread hands the store 2,500 events every pass (10,000
// events/s), their times 0.1 ms apart, and lets it house-keep every 120th
// pass. The record limit is the argument (5,000: 256 KiB files; 100,000:
// 1 MiB files).
//
// Counters, each against the limit's nominal size (limit x 512 bytes)
// measured in the same run:
//   disk_ratio  the most the event folder held after a pass
//   rss_ratio   the growth of this process's resident memory from the
//               point where the limit was first reached to the end
//   peak_rss_ratio  the same for the most it was resident meanwhile
// and events_per_s. The store keeps both near 1 and 0: the folder within
// the limit and a quarter of it (or one file), memory that does not grow
// with the events written.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "EventLogStore.h"
#include "EventQueue.h"
#include "ZVBenchTiming.h"
#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVTestTempDir.h"
#include "ZVTimestamp.h"

namespace {

constexpr int EventsPerPass = 2500;
constexpr long long EventSpacing = 1000;   // 0.1 ms
constexpr uint32_t HouseKeepEveryPasses = 120;
// 2024-03-04 00:00:00 UTC.
constexpr long long Start = 133540272000000000LL;

using ZVBenchTiming::SecondsSince;

unsigned long long FolderBytes(std::string const& folder)
{
    unsigned long long bytes = 0;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            bytes += entry.file_size();
    return bytes;
}

// A figure of /proc/self/status in bytes: "VmRSS:" (resident now) or
// "VmHWM:" (the most resident since the peak was last reset).
unsigned long long StatusBytes(std::string const& name)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name, 0) == 0)
            return std::strtoull(line.c_str() + name.size(), nullptr, 10) * 1024;
    return 0;
}

void ResetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_SustainedEventLogWrites(benchmark::State& state)
{
    auto const limit = static_cast<uint32_t>(state.range(0));
    ZVTestTempDir dir;
    std::string const folder = dir.File("events");
    CEventLogStore store(ZVFileSystem::GetInstance());
    if (!store.InitialiseEventLogDataStore(CZVFilePath(folder), limit, nullptr)) {
        state.SkipWithError("no event log folder");
        return;
    }
    long long t = Start;
    uint32_t passes = 0;
    auto pass = [&] {
        CEventQueue events;
        for (int i = 0; i < EventsPerPass; ++i)
            events.AddSimpleEvent(CZVTimestamp(t += EventSpacing), 100, 19, "Plant.Area.T17",
                                  "Write new tag value 1234.000.", 29);
        auto const start = std::chrono::steady_clock::now();
        store.WriteEvents(events);
        if (++passes % HouseKeepEveryPasses == 0)
            store.HouseKeepFileSizes();
        return SecondsSince(start);
    };
    // Up to the limit first: what the limit itself needs is not growth.
    while (static_cast<unsigned long long>(passes) * EventsPerPass < 2ull * limit)
        pass();
    unsigned long long const residentAtLimit = StatusBytes("VmRSS:");
    ResetPeakResident();
    unsigned long long mostOnDisk = 0;
    double seconds = 0;
    for (auto _ : state) {
        double const passSeconds = pass();
        seconds += passSeconds;
        state.SetIterationTime(passSeconds);
        mostOnDisk = std::max(mostOnDisk, FolderBytes(folder));
    }
    if (store.GetErrorSummary().HasError())
        state.SkipWithError("the store reported errors");
    double const nominal = static_cast<double>(limit) * CEventLogStore::RecordSize;
    auto growth = [&](unsigned long long bytes) {
        return bytes > residentAtLimit ? static_cast<double>(bytes - residentAtLimit) / nominal : 0.0;
    };
    state.counters["disk_ratio"] = static_cast<double>(mostOnDisk) / nominal;
    state.counters["rss_ratio"] = growth(StatusBytes("VmRSS:"));
    state.counters["peak_rss_ratio"] = growth(StatusBytes("VmHWM:"));
    state.counters["events_per_s"] = static_cast<double>(state.iterations()) * EventsPerPass / seconds;
}

}  // namespace

// 600 passes: 1,500,000 events, 150 s of event time (the housekeeping of
// the 120th, 240th, ... pass meets files of earlier minutes).
BENCHMARK(BM_SustainedEventLogWrites)
    ->Arg(5000)
    ->Arg(100000)
    ->Iterations(600)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
