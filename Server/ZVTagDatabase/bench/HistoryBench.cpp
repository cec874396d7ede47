// The event log store and the history reads, each against a plain baseline
// measured in the same run (the counter "ratio" is the baseline's time
// divided by ours: 1.0 means as fast as the baseline).
//
// WriteEvents: batches of 1,000 events (the store caches, writes and flushes
// them) against fwrite of the same 512-byte records into one file with one
// fflush per batch.
// History reads for clients (the same week): a processed average into 168
// hourly intervals and a raw read of every record, against the same
// read-context baseline.
// Trend and value duration: one week of LREAL history at 1 s (604,800
// records) read through the table into an aggregator of 1,000 bins, or into
// a value-duration curve of 1,000 points, against reading the same records
// through a read context and summing their values.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EventLogStore.h"
#include "EventQueue.h"
#include "HisdataAggregator.h"
#include "HistoricDataIndex.h"
#include "HistoricDataReadProcessor.h"
#include "HistoricDataTable.h"
#include "HistoricTableErrorSummary.h"
#include "OpcUAHistoryDetails.h"
#include "PlotDataRequestValueDuration.h"
#include "Value.h"
#include "ValueDurationCalculator.h"
#include "ZVBenchTiming.h"
#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVTestTempDir.h"
#include "ZVTimestamp.h"

namespace {

// Times event writing and four kinds of history read, each next to simpler work on the same data.
// The event benchmark has a store and folder of its own, while the read benchmarks share one table
// that is filled on first use and only read afterwards. In each iteration the measured work runs
// first and alone sets the iteration time; the baseline follows and goes only into the ratio. The
// trend and value duration reads use the same locked loop over the table as the baseline, so their
// ratios show the cost of decoding and aggregating.
constexpr int EventsPerBatch = 1000;
// The event table and the baseline file are emptied after 100 * 1,000 = 100,000 events.
constexpr int BatchesPerReset = 100;
constexpr long long Second = 10000000;
constexpr long long WeekRecords = 7LL * 24 * 3600;
// 2024-03-04 00:00:00 UTC.
constexpr long long WeekStart = 133540272000000000LL;

using ZVBenchTiming::SecondsSince;

// The queue is filled once, before the loop, and handed to the store in each iteration, so making
// the events costs no measured time. Every batch carries the same timestamps, from WeekStart to
// 999 seconds later.
void BM_WriteEvents(benchmark::State& state)
{
    ZVTestTempDir folder;
    CEventLogStore store(ZVFileSystem::GetInstance());
    if (!store.InitialiseEventLogDataStore(CZVFilePath(folder.File("events")), 1000000, nullptr)) {
        state.SkipWithError("no event log folder");
        return;
    }
    CEventQueue queue;
    for (int i = 0; i < EventsPerBatch; ++i)
        queue.AddSimpleEvent(CZVTimestamp(WeekStart + i * Second), 500, 16, "Plant.Area.Pump", "Pump started", 12);
    std::string const baselinePath = folder.File("baseline.bin");
    FILE* baseline = std::fopen(baselinePath.c_str(), "wb");
    if (baseline == nullptr) {
        state.SkipWithError("cannot create the baseline file");
        return;
    }
    double oursSeconds = 0, baselineSeconds = 0;
    int batches = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        store.WriteEvents(queue);
        double const seconds = SecondsSince(start);
        oursSeconds += seconds;
        state.SetIterationTime(seconds);

        start = std::chrono::steady_clock::now();
        // Writes the records held in the queue one by one, as stdio calls of a fixed size; stdio
        // gathers them in its buffer until the flush.
        for (auto const& event : queue.GetEvents())
            std::fwrite(&event.m_Record, 1, sizeof(event.m_Record), baseline);
        std::fflush(baseline);
        baselineSeconds += SecondsSince(start);

        if (++batches == BatchesPerReset) {
            store.GetTable()->DeleteAll();
            // A failed freopen has already closed the old stream, so this path returns without
            // reaching the fclose below.
            if (std::freopen(baselinePath.c_str(), "wb", baseline) == nullptr) {
                state.SkipWithError("cannot reopen the baseline file");
                return;
            }
            batches = 0;
        }
    }
    std::fclose(baseline);
    // The result of a batch is not checked inside the loop; the store's error summary tells at the
    // end whether the timings mean anything.
    if (store.GetErrorSummary().HasError())
        state.SkipWithError("the store reported errors");
    double const records = static_cast<double>(state.iterations()) * EventsPerBatch;
    state.counters["records_per_s"] = records / oursSeconds;
    state.counters["ratio"] = baselineSeconds / oursSeconds;
}

// One week of history at 1 s, written once for all iterations.
class WeekOfHistory {
public:
    // The index is given the address of m_Errors and works in m_Folder, so both must stay declared
    // before m_Index: members are built in that order and destroyed in reverse.
    WeekOfHistory() : m_Index(ZVFileSystem::GetInstance(), &m_Errors, nullptr)
    {
        m_Index.InitialiseHistoricData(CZVFilePath(m_Folder.Path()));
        uint32_t id = 0;
        m_pTable = m_Index.AddHistoricTag("Plant.Flow", ET_LREAL, id);
        std::vector<unsigned char> record;
        for (long long i = 0; i < WeekRecords; ++i) {
            long long const t = WeekStart + i * Second;
            // Values run from 0 to 976 and start again at record 977. Every fiftieth record,
            // starting with record 0, gets quality 64 instead of 192, which makes 604,800 / 50 =
            // 12,096 of them.
            CHistoricDataIndex::HistoricDataRecordFromVQT(ET_LREAL, CValue(static_cast<double>(i % 977)),
                                                          i % 50 == 0 ? 64 : 192, t, record);
            m_pTable->WriteNewRecord(t, record.data());
            // Flushes at records 0, 100,000 and so on up to 600,000, so that the week is not left
            // to one huge flush. The call after the loop writes the last 4,799 records.
            if (i % 100000 == 0)
                m_Index.FlushData();
        }
        m_Index.FlushData();
    }
    // Gives back the table reference while the index still exists, since members are destroyed
    // after this body.
    ~WeekOfHistory() { m_pTable->Release(); }
    CHistoricDataTable& Table() { return *m_pTable; }
    // The exclusive end: the last record lies one second earlier.
    static long long End() { return WeekStart + WeekRecords * Second; }

private:
    ZVTestTempDir m_Folder;
    HistoricTableErrorSummary m_Errors;
    CHistoricDataIndex m_Index;
    CHistoricDataTable* m_pTable = nullptr;
};

WeekOfHistory& Week()
{
    // Built on the first call and kept until the process ends. The benchmarks call this before
    // their loops, so the cost of writing the week never enters a timing, even when the library
    // runs a benchmark function several times to find its iteration count.
    static WeekOfHistory week;
    return week;
}

// Reads every record of the week under the read lock and hands it on.
template <typename Each> long long ReadWeek(CHistoricDataTable& table, Each&& each)
{
    long long n = 0;
    CHistoricTable::ReadContext context;
    // The lock is held from before BeginRead until after EndRead, so the callback runs under it
    // for each record. The callback must therefore not do anything that needs the write lock on
    // this table.
    table.GetLock().LockRead();
    for (bool more = table.BeginRead(WeekStart, WeekOfHistory::End(), context); more;
         more = table.NextRecord(context)) {
        each(context);
        ++n;
    }
    table.EndRead(context);
    table.GetLock().UnLockRead();
    return n;
}

double SumOfWeek(CHistoricDataTable& table)
{
    double sum = 0;
    ReadWeek(table, [&sum](CHistoricTable::ReadContext const& context) {
        double v;
        // Copies the bytes because the value need not be aligned for a double inside the record.
        // Quality is ignored here: all records are summed.
        std::memcpy(&v, context.m_pRecord + CHistoricDataTable::ValueOffset, sizeof(v));
        sum += v;
    });
    return sum;
}

// Goes through the table's element type and a CValue, work that the baseline's plain copy of a
// double avoids.
CValue DecodeValue(CHistoricDataTable const& table, CHistoricTable::ReadContext const& context)
{
    CValue value;
    CHistoricDataIndex::GetValueFromHistoricDataRecord(table.GetElementaryType(), context.m_pRecord,
                                                       table.GetRecordSize(), value);
    return value;
}

void BM_TrendWeekInto1000Bins(benchmark::State& state)
{
    CHistoricDataTable& table = Week().Table();
    double oursSeconds = 0, baselineSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // The bin width is 604,800 s / 1,000 = 604.8 s, a whole number of ticks, so 1,000 bins
        // cover the week with no remainder.
        CHisdataAggregator aggregator(WeekStart, WeekOfHistory::End(), WeekRecords * Second / 1000);
        long long const n = ReadWeek(table, [&](CHistoricTable::ReadContext const& context) {
            CValue value = DecodeValue(table, context);
            // Joins two bytes with the low one first; the shift binds tighter than the or. Bytes
            // 64 and 0 give 64, bytes 0 and 1 give 256.
            unsigned const quality = context.m_pRecord[8] | context.m_pRecord[9] << 8;
            aggregator.AddRecord(context.GetRecordTimestamp(), quality, value,
                                 context.m_pRecord[CHistoricDataTable::ReasonOffset]);
        });
        double const seconds = SecondsSince(start);
        oursSeconds += seconds;
        state.SetIterationTime(seconds);
        benchmark::DoNotOptimize(aggregator.GetAggregateBin(999));
        // Checked after the clock has stopped. A short read or another bin count would make the
        // ratio compare different amounts of work.
        if (n != WeekRecords || aggregator.GetBinCount() != 1000) {
            state.SkipWithError("the week was not read whole");
            break;
        }
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(SumOfWeek(table));
        baselineSeconds += SecondsSince(start);
    }
    state.counters["ratio"] = baselineSeconds / oursSeconds;
}

// Setting up the request, reading the week and computing the curve are all timed. Records are
// passed on without their quality, so those with 64 are added like the others.
void BM_ValueDurationWeek(benchmark::State& state)
{
    CHistoricDataTable& table = Week().Table();
    double oursSeconds = 0, baselineSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        PlotDataRequestValueDuration request(1);
        request.ConfigureRequest("Plant.Flow", CZVTimestamp(WeekStart), CZVTimestamp(WeekOfHistory::End()), 1000);
        request.CalculateResampleIntervalAndAllocateDataPoints();
        ValueDurationCalculator calculator;
        ReadWeek(table, [&](CHistoricTable::ReadContext const& context) {
            CValue value = DecodeValue(table, context);
            calculator.AddHistoricDataRecord(context.GetRecordTimestamp(), value);
        });
        // Runs once all records are added and ReadWeek has released the lock, so the table is not
        // locked during the calculation.
        calculator.CalculateValueDuration(request);
        double const seconds = SecondsSince(start);
        oursSeconds += seconds;
        state.SetIterationTime(seconds);
        benchmark::DoNotOptimize(request.GetPoint(0));

        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(SumOfWeek(table));
        baselineSeconds += SecondsSince(start);
    }
    state.counters["ratio"] = baselineSeconds / oursSeconds;
}

// Runs one history read of the week per iteration against the baseline.
template <typename Read> void RunHistoryRead(benchmark::State& state, Read&& read, size_t expected)
{
    CHistoricDataTable& table = Week().Table();
    double oursSeconds = 0, baselineSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // A new processor for each iteration keeps results from piling up, which the exact count
        // check below relies on. Its construction is part of the measured time.
        HistoricDataReadProcessor processor;
        processor.SetHistoricDataTable(&table);
        read(processor);
        double const seconds = SecondsSince(start);
        oursSeconds += seconds;
        state.SetIterationTime(seconds);
        if (processor.GetResults().size() != expected) {
            state.SkipWithError("unexpected result count");
            break;
        }
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(SumOfWeek(table));
        baselineSeconds += SecondsSince(start);
    }
    state.counters["ratio"] = baselineSeconds / oursSeconds;
}

void BM_ProcessedAverageWeekInto168Hours(benchmark::State& state)
{
    RunHistoryRead(
        state,
        [](HistoricDataReadProcessor& processor) {
            OpcUATypeReadProcessedDetails details;
            details.m_StartTime = WeekStart;
            details.m_EndTime = WeekOfHistory::End();
            // The interval is in milliseconds: 3,600,000 is one hour, and 7 * 24 hours give the
            // 168 results expected.
            details.m_ProcessingInterval = 3600.0 * 1000.0;
            processor.ProcessOpcUARequest(details, HistoricDataReadProcessor::AggregateAverage);
        },
        168);
}

void BM_RawReadWeek(benchmark::State& state)
{
    RunHistoryRead(
        state,
        [](HistoricDataReadProcessor& processor) {
            OpcUATypeReadRawModifiedDetails details;
            details.m_StartTime = WeekStart;
            // One tick before the end of the week. The last record is a whole second before that
            // end, so all 604,800 are still in range.
            details.m_EndTime = WeekOfHistory::End() - 1;
            processor.ProcessOpcUARequest(details);
        },
        static_cast<size_t>(WeekRecords));
}

} // namespace

// Manual time is needed because each iteration also runs the baseline, which the library's own
// clock would count.
BENCHMARK(BM_WriteEvents)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrendWeekInto1000Bins)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValueDurationWeek)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessedAverageWeekInto168Hours)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadWeek)->UseManualTime()->Unit(benchmark::kMillisecond);
