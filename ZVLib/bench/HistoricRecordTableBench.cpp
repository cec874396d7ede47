// Appending records of 16, 64 and 512 bytes through the historic record table
// (WriteNewRecord for each record, then one FlushRecords per 1,000 records),
// each iteration measured against plain buffered writes of the same bytes into
// one file (fwrite per record, one fflush per 1,000). The reported time is the
// table's; the counter "ratio" is the table's rate divided by the baseline's.
// Reading: a 100,000-record time range out of a table of 150,000 records,
// against fread of the same records from the file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "HistoricTable.h"
#include "HistoricTableErrorSummary.h"
#include "ZVBenchTiming.h"
#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVTimestamp.h"

namespace {

constexpr int kRecordsPerFlush = 1000;
// The files are removed (outside the measured time) after this many flushes,
// so that a long run does not fill the disk.
constexpr int kFlushesPerReset = 100;

// A fresh folder that is removed with its contents at the end of the scope. Both benchmarks
// declare it before their Table, so the table is released before its files are removed.
class TempFolder {
public:
    TempFolder()
    {
        char const* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/zvbench-XXXXXX";
        // mkdtemp replaces the six X in place, so the template must be a writable string. With
        // TMPDIR unset or empty the folder lies under /tmp.
        if (mkdtemp(templ.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        m_Path = templ;
    }
    ~TempFolder()
    {
        std::error_code ec;
        // The error_code form reports a failed removal through ec instead of throwing; an
        // exception leaving the destructor would end the program.
        std::filesystem::remove_all(m_Path, ec);
    }
    std::string const& Path() const { return m_Path; }

private:
    std::string m_Path;
};

// A table over a folder, released at the end of the scope.
class Table {
public:
    Table(unsigned recordSize, std::string const& folder)
        : m_pTable(new CHistoricTable(ZVFileSystem::GetInstance(), recordSize, &m_Summary))
    {
        // Takes the reference that the destructor gives back with Release.
        m_pTable->AddRef();
        m_pTable->InitialiseFromPath(CZVFilePath(folder));
    }
    ~Table() { m_pTable->Release(); }
    CHistoricTable* operator->() const { return m_pTable; }
    bool HasError() const { return m_Summary.HasError(); }

private:
    // Must stay declared before m_pTable, so that it is built before the constructor hands its
    // address to the table.
    HistoricTableErrorSummary m_Summary;
    CHistoricTable* m_pTable;
};

long long StartTime()
{
    CZVTimestamp t;
    t.SetDateAndHHMM(2024, 3, 5, 14, 7);
    return t.GetValue();
}

// Writes the time into the first 8 bytes, lowest byte first: 0x0102 is stored as 02 01 and six
// zeros. The record must be at least 8 bytes long; the smallest size registered below is 16.
void SetTimestamp(std::vector<unsigned char>& record, long long t)
{
    for (int i = 0; i < 8; ++i)
        record[i] = static_cast<unsigned char>(static_cast<unsigned long long>(t) >> (8 * i));
}

using ZVBenchTiming::SecondsSince;

void BM_AppendRecords(benchmark::State& state)
{
    unsigned const size = static_cast<unsigned>(state.range(0));
    TempFolder folder;
    Table table(size, folder.Path());
    std::string const baselinePath = folder.Path() + "/baseline.bin";
    FILE* baseline = std::fopen(baselinePath.c_str(), "wb");
    if (baseline == nullptr) {
        state.SkipWithError("cannot create the baseline file");
        return;
    }
    std::vector<unsigned char> record(size, 0x5A);
    long long t = StartTime();
    double tableSeconds = 0, baselineSeconds = 0;
    int flushes = 0;
    for (auto _ : state) {
        // Remembered so that the baseline writes the same timestamps as the table.
        long long const batchStart = t;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRecordsPerFlush; ++i) {
            SetTimestamp(record, t);
            table->WriteNewRecord(t, record.data());
            // One millisecond per record keeps the timestamps of a batch ascending and distinct.
            t += CZVTimeInterval::Millisecond;
        }
        unsigned written = table->FlushRecords(nullptr);
        double seconds = SecondsSince(start);
        tableSeconds += seconds;
        state.SetIterationTime(seconds);

        start = std::chrono::steady_clock::now();
        long long bt = batchStart;
        for (int i = 0; i < kRecordsPerFlush; ++i) {
            SetTimestamp(record, bt);
            std::fwrite(record.data(), 1, size, baseline);
            bt += CZVTimeInterval::Millisecond;
        }
        std::fflush(baseline);
        baselineSeconds += SecondsSince(start);

        if (written != static_cast<unsigned>(kRecordsPerFlush)) {
            state.SkipWithError("records were not written");
            break;
        }
        // By then each side has taken 100 * 1,000 = 100,000 records, which is 51.2 MB at 512 bytes
        // each.
        if (++flushes == kFlushesPerReset) {
            table->DeleteAll();
            // Reopening with "wb" cuts the file to zero length. A failed freopen has already
            // closed the old stream, so the early return must not close it again.
            if (std::freopen(baselinePath.c_str(), "wb", baseline) == nullptr) {
                state.SkipWithError("cannot reopen the baseline file");
                return;
            }
            flushes = 0;
            // The table has just been emptied, so the times can start over.
            t = StartTime();
        }
    }
    std::fclose(baseline);
    double records = static_cast<double>(state.iterations()) * kRecordsPerFlush;
    state.counters["records_per_s"] = records / tableSeconds;
    state.counters["baseline_records_per_s"] = records / baselineSeconds;
    // Both rates share the record count, which cancels out: 2 s for the baseline and 4 s for the
    // table give 0.5, half the baseline's rate.
    state.counters["ratio"] = baselineSeconds / tableSeconds;
    state.SetBytesProcessed(static_cast<int64_t>(records) * size);
}

void BM_ReadRange(benchmark::State& state)
{
    unsigned const size = static_cast<unsigned>(state.range(0));
    int const total = 150000, wanted = 100000;
    TempFolder folder;
    Table table(size, folder.Path());
    std::vector<unsigned char> record(size, 0x5A);
    long long const t0 = StartTime();
    for (int i = 0; i < total; ++i) {
        long long t = t0 + i * CZVTimeInterval::Millisecond;
        SetTimestamp(record, t);
        table->WriteNewRecord(t, record.data());
    }
    table->FlushRecords(nullptr);
    // The middle 100,000 records.
    long long const from = t0 + 25000 * CZVTimeInterval::Millisecond;
    // The end is inclusive: records 25,000 to 124,999 make 100,000, with 25,000 left out on either
    // side.
    long long const to = from + (wanted - 1) * CZVTimeInterval::Millisecond;
    std::string fileName;
    {
        // The first entry is taken as the table's data file. The benchmark itself puts nothing
        // else into this folder, and the baseline needs all records to be in this one file.
        std::filesystem::directory_iterator it(folder.Path());
        fileName = it->path().string();
    }

    CHistoricTable::ReadContext context;
    double tableSeconds = 0, baselineSeconds = 0;
    long long sum = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int n = 0;
        // The read lock is held from before BeginRead until after EndRead, so it also covers each
        // use of m_pRecord.
        table->GetLock().LockRead();
        for (bool ok = table->BeginRead(from, to, context); ok; ok = table->NextRecord(context)) {
            // Touches each record; the sum goes to DoNotOptimize at the end, so the compiler
            // cannot discard it.
            sum += context.m_pRecord[size - 1];
            ++n;
        }
        table->EndRead(context);
        table->GetLock().UnLockRead();
        double seconds = SecondsSince(start);
        tableSeconds += seconds;
        state.SetIterationTime(seconds);
        if (n != wanted) {
            state.SkipWithError("the range did not yield 100,000 records");
            break;
        }

        // Baseline: fread of every record of the file, keeping those in the range.
        start = std::chrono::steady_clock::now();
        FILE* in = std::fopen(fileName.c_str(), "rb");
        if (in == nullptr) {
            state.SkipWithError("cannot open the table's file");
            break;
        }
        std::vector<unsigned char> buffer(size);
        // Reads bare records from offset 0, and a short read, as at the end of the file, ends the
        // loop. It goes through all 150,000 records to keep 100,000.
        while (std::fread(buffer.data(), 1, size, in) == size) {
            long long t = 0;
            // Undoes SetTimestamp from the highest byte down: 02 01 and six zeros become 0x0102
            // again.
            for (int i = 7; i >= 0; --i)
                t = (t << 8) | buffer[i];
            if (t >= from && t <= to)
                sum += buffer[size - 1];
        }
        std::fclose(in);
        baselineSeconds += SecondsSince(start);
    }
    benchmark::DoNotOptimize(sum);
    double records = static_cast<double>(state.iterations()) * wanted;
    state.counters["records_per_s"] = records / tableSeconds;
    state.counters["baseline_records_per_s"] = records / baselineSeconds;
    state.counters["ratio"] = baselineSeconds / tableSeconds;
}

}  // namespace

// Arg is the record size in bytes. Manual time is needed because each iteration also runs the
// baseline, which the normal timer would count in.
BENCHMARK(BM_AppendRecords)->Arg(16)->Arg(64)->Arg(512)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadRange)->Arg(16)->Arg(64)->Arg(512)->UseManualTime()->Unit(benchmark::kMillisecond);
