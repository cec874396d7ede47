// The historian's flush against a plain baseline measured in the same run
// (the counter "ratio" is the baseline's time divided by ours: 1.0 means as
// fast as the baseline).
//
// Each pass caches 10,000 LREAL values (100 tags of 100 values) and times the
// flush that writes them to the tags' history files, against fwrite of the
// same records into one file with one fflush per pass.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "HistoricDataIndex.h"
#include "HistoricDataStore.h"
#include "HistoricDataTable.h"
#include "Value.h"
#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVTestTempDir.h"

namespace {

// Times two ways of getting the same bytes to disk, leaving the building and caching of records
// and the emptying of the tables outside both timings. The store, its tables and the baseline file
// live through the whole loop, so files grow from pass to pass until a periodic reset. Both
// timings are summed over the passes, and the ratio comes from these sums.
constexpr int Tags = 100;
constexpr int ValuesPerTag = 100;
// A table grows to at most 50 * 100 = 5,000 records before it is emptied.
constexpr int PassesPerReset = 50;
constexpr long long Second = 10000000;
// 2024-03-04 00:00:00 UTC.
constexpr long long Start = 133540272000000000LL;

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FlushHistoricData(benchmark::State& state)
{
    // Declared before the store, so it is destroyed after it: the store is gone before its folder.
    ZVTestTempDir folder;
    CHistoricDataStore store(ZVFileSystem::GetInstance(), nullptr, nullptr);
    if (!store.InitialiseHistoricDataStore(CZVFilePath(folder.File("history")))) {
        state.SkipWithError("no history folder");
        return;
    }
    std::vector<CHistoricDataTable*> tables;
    for (int t = 0; t < Tags; ++t) {
        uint32_t id = 0;
        tables.push_back(store.GetIndex().AddHistoricTag("Plant.Tag" + std::to_string(t), ET_LREAL, id));
        if (tables.back() == nullptr) {
            state.SkipWithError("cannot add a history tag");
            return;
        }
    }
    std::string const baselinePath = folder.File("baseline.bin");
    FILE* baseline = std::fopen(baselinePath.c_str(), "wb");
    if (baseline == nullptr) {
        state.SkipWithError("cannot create the baseline file");
        return;
    }
    std::vector<unsigned char> record;
    double oursSeconds = 0, baselineSeconds = 0;
    long long pass = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::vector<unsigned char>> records;
        for (int i = 0; i < ValuesPerTag; ++i) {
            // The pass number is not reset when the tables are emptied, so times keep rising: pass
            // 2, value 5 lies 2 * 100 + 5 = 205 seconds after Start.
            long long const time = Start + (pass * ValuesPerTag + i) * Second;
            CHistoricDataIndex::HistoricDataRecordFromVQT(ET_LREAL, CValue(static_cast<double>(i)), 192, time, record);
            for (CHistoricDataTable* table : tables)
                table->WriteNewRecord(time, record.data());
            // Kept so that the baseline writes exactly the bytes the tables were given.
            records.push_back(record);
        }
        state.ResumeTiming();

        auto start = std::chrono::steady_clock::now();
        store.FlushHistoricDataNow();
        double const seconds = SecondsSince(start);
        oursSeconds += seconds;
        // Only the flush counts as the iteration's time; the baseline shows up in the ratio alone.
        state.SetIterationTime(seconds);

        start = std::chrono::steady_clock::now();
        for (int t = 0; t < Tags; ++t)
            for (auto const& r : records)
                std::fwrite(r.data(), 1, r.size(), baseline);
        std::fflush(baseline);
        baselineSeconds += SecondsSince(start);

        if (++pass % PassesPerReset == 0) {
            for (CHistoricDataTable* table : tables)
                table->DeleteAll();
            // Mode "wb" cuts the file to zero length, so the baseline starts over together with
            // the tables.
            if (std::freopen(baselinePath.c_str(), "wb", baseline) == nullptr) {
                state.SkipWithError("cannot reopen the baseline file");
                break;
            }
        }
    }
    std::fclose(baseline);
    for (CHistoricDataTable* table : tables)
        table->Release();
    // The loop does not look at the outcome of a flush, so errors gathered by the store are
    // checked here, before the figures are reported.
    if (store.GetErrorSummary().HasError())
        state.SkipWithError("the store reported errors");
    state.counters["values_per_s"] = static_cast<double>(state.iterations()) * Tags * ValuesPerTag / oursSeconds;
    state.counters["ratio"] = baselineSeconds / oursSeconds;
}

} // namespace

BENCHMARK(BM_FlushHistoricData)->UseManualTime()->Unit(benchmark::kMillisecond);
