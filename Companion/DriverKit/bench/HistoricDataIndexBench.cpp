// Flushing the history index: 10,000 cached values per pass spread over 100
// tags (FlushData writes each table's records to its files), against
// fwrite of the same records into one open file per tag with one fflush per
// file and pass. The counter "ratio" is the baseline's time divided by ours.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "HistoricDataIndex.h"
#include "HistoricDataTable.h"
#include "HistoricTableErrorSummary.h"
#include "Value.h"
#include "ZVBenchTiming.h"
#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVTestTempDir.h"

namespace {

constexpr int Tags = 100;
constexpr int ValuesPerTag = 100;
constexpr int PassesPerReset = 50;
constexpr long long Second = 10000000;
// 2024-03-04 00:00:00 UTC.
constexpr long long Start = 133540272000000000LL;

using ZVBenchTiming::SecondsSince;

void BM_FlushTenThousandValues(benchmark::State& state)
{
    ZVTestTempDir folder;
    std::filesystem::create_directory(folder.Path() + "/index");
    std::filesystem::create_directory(folder.Path() + "/baseline");
    HistoricTableErrorSummary errors;
    CHistoricDataIndex index(ZVFileSystem::GetInstance(), &errors, nullptr);
    index.InitialiseHistoricData(CZVFilePath(folder.Path() + "/index"));
    std::vector<CHistoricDataTable*> tables;
    std::vector<FILE*> files;
    for (int i = 0; i < Tags; ++i) {
        uint32_t id = 0;
        tables.push_back(index.AddHistoricTag("Plant.Tag" + std::to_string(i), ET_LREAL, id));
        files.push_back(std::fopen((folder.Path() + "/baseline/" + std::to_string(i)).c_str(), "wb"));
        if (tables.back() == nullptr || files.back() == nullptr) {
            state.SkipWithError("cannot set up the tags");
            return;
        }
    }
    std::vector<unsigned char> record;
    long long t = Start;
    double oursSeconds = 0, baselineSeconds = 0;
    int passes = 0;
    for (auto _ : state) {
        // The values cached since the last pass (not measured: the tags'
        // own work).
        long long const passStart = t;
        for (int v = 0; v < ValuesPerTag; ++v, t += Second / 10)
            for (auto* table : tables) {
                CHistoricDataIndex::HistoricDataRecordFromVQT(ET_LREAL, CValue(static_cast<double>(v)), 192, t,
                                                              record);
                table->WriteNewRecord(t, record.data());
            }
        auto start = std::chrono::steady_clock::now();
        unsigned const written = index.FlushData();
        double const seconds = SecondsSince(start);
        oursSeconds += seconds;
        state.SetIterationTime(seconds);

        // The same records, made before the baseline's clock starts.
        std::vector<std::vector<unsigned char>> records;
        long long bt = passStart;
        for (int v = 0; v < ValuesPerTag; ++v, bt += Second / 10) {
            CHistoricDataIndex::HistoricDataRecordFromVQT(ET_LREAL, CValue(static_cast<double>(v)), 192, bt, record);
            records.push_back(record);
        }
        start = std::chrono::steady_clock::now();
        for (FILE* file : files) {
            for (auto const& r : records)
                std::fwrite(r.data(), 1, r.size(), file);
            std::fflush(file);
        }
        baselineSeconds += SecondsSince(start);
        if (written != static_cast<unsigned>(Tags * ValuesPerTag)) {
            state.SkipWithError("records were not written");
            break;
        }
        if (++passes == PassesPerReset) {
            for (auto* table : tables)
                table->DeleteAll();
            passes = 0;
            t = Start;
        }
    }
    for (auto* table : tables)
        table->Release();
    for (FILE* file : files)
        std::fclose(file);
    state.counters["ratio"] = baselineSeconds / oursSeconds;
}

} // namespace

BENCHMARK(BM_FlushTenThousandValues)->UseManualTime()->Unit(benchmark::kMicrosecond);
