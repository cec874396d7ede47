// The historic record table's writing: the cache, flushing to the files, what
// a failing file does to the records, and the housekeeping (trim and split).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <list>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "HistoricTableTestSupport.h"
#include "OutputLog.h"
#include "TextOutputString.h"
#include "ZVTestLogText.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using ZVTestLog::LogHas;
using ZVTestLog::Texts;

using namespace historytest;

namespace {

long long const kMinute = CHistoricTable::MinuteUnits;

// The expected bytes of a file holding the given records (timestamp, tag).
std::vector<unsigned char> Contents(unsigned recordSize, std::vector<std::pair<long long, unsigned>> const& records)
{
    std::vector<unsigned char> bytes;
    for (auto const& [t, tag] : records) {
        auto r = MakeRecord(recordSize, t, tag);
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    return bytes;
}

// Files used below: A is the first file of a table that starts in March 2024,
// B the one after it.
long long const kInA = Utc(2024, 3, 5, 14, 7, 31);
long long const kInB = Utc(2024, 4, 20);
std::string const kNameA = "202402281736_202404140552.zvhis";
std::string const kNameB = "202404140552_202405070000.zvhis";

TEST(HistoricTableWrite, FlushAppendsRecordsWithOneOpenAndOneWritePerFile)
{
    ZVTestTempDir dir;
    HistoricTableErrorSummary summary;
    FaultyFileSystem fs;
    unsigned const size = 64;
    ScopedTable table(&fs, size, summary, dir.Path());
    EXPECT_EQ(table->FlushRecords(nullptr), 0u);
    EXPECT_EQ(fs.plan.appendOpens, 0);

    std::vector<std::pair<long long, unsigned>> a, b;
    table->Write(kInA, 0);
    a.push_back({kInA, 0});
    for (unsigned i = 1; i < 100; ++i) {
        long long t = (i % 3 == 0) ? kInB + i * CZVTimeInterval::Second : kInA + i * CZVTimeInterval::Second;
        table->Write(t, i);
        (i % 3 == 0 ? b : a).push_back({t, i});
    }
    EXPECT_EQ(table->FlushRecords(nullptr), 100u);
    EXPECT_EQ(fs.plan.appendOpens, 2);
    EXPECT_EQ(fs.plan.writeCalls, 2);
    EXPECT_EQ(table->CachedCount(), 0u);
    EXPECT_EQ(ReadWholeFile(dir.File(kNameA)), Contents(size, a));
    EXPECT_EQ(ReadWholeFile(dir.File(kNameB)), Contents(size, b));
    EXPECT_EQ(table->m_Files.at(Utc(2024, 4, 14, 5, 52)).m_nRecords, a.size());

    // A record older than one already in the file goes after it: files keep
    // append order, not time order.
    table->Write(kInA - CZVTimeInterval::Day, 500);
    a.push_back({kInA - CZVTimeInterval::Day, 500});
    EXPECT_EQ(table->FlushRecords(nullptr), 1u);
    EXPECT_EQ(ReadWholeFile(dir.File(kNameA)), Contents(size, a));
    EXPECT_EQ(summary.HasError(), false);
}

TEST(HistoricTableWrite, FailedOpenKeepsTheRecordsAndWritesTheOtherFiles)
{
    ZVTestTempDir dir;
    HistoricTableErrorSummary summary;
    FaultyFileSystem fs;
    unsigned const size = 16;
    ScopedTable table(&fs, size, summary, dir.Path());
    fs.plan.failOpen.Set(kNameA);
    // A record written while the flush works on the files waits for the next flush.
    bool once = true;
    fs.plan.onOpenForAppend = [&] {
        if (once)
            table->Write(kInB + 99, 99);
        once = false;
    };
    table->Write(kInA, 1);
    table->Write(kInB, 2);
    table->Write(kInA + 1, 3);
    table->Write(kInB + 1, 4);

    COutputLogToRawList log;
    EXPECT_EQ(table->FlushRecords(&log), 2u);
    EXPECT_EQ(ReadWholeFile(dir.File(kNameB)), Contents(size, {{kInB, 2}, {kInB + 1, 4}}));
    EXPECT_FALSE(std::filesystem::exists(dir.File(kNameA)));
    // The unwritten records lead the cache in their order; nothing is lost.
    EXPECT_EQ(table->CachedTimestamps(), (std::vector<long long> {kInA, kInA + 1, kInB + 99}));
    EXPECT_EQ(summary.GetRecordLostCount(), 0u);
    EXPECT_TRUE(LogHas(log, "Open file '" + dir.File(kNameA) + "' (Append) returns: No space left on device"));
    CTextOutputString text;
    summary.GetHistoricTableErrorSummary(text);
    EXPECT_EQ(text.GetString(), "Disk Full");
    // The entry stays, with no records, until a write succeeds.
    EXPECT_EQ(table->m_Files.at(Utc(2024, 4, 14, 5, 52)).m_nRecords, 0u);

    fs.plan.failOpen.on = false;
    EXPECT_EQ(table->FlushRecords(&log), 3u);
    EXPECT_EQ(ReadWholeFile(dir.File(kNameA)), Contents(size, {{kInA, 1}, {kInA + 1, 3}}));
    EXPECT_EQ(ReadWholeFile(dir.File(kNameB)), Contents(size, {{kInB, 2}, {kInB + 1, 4}, {kInB + 99, 99}}));
    EXPECT_EQ(table->m_Files.at(Utc(2024, 4, 14, 5, 52)).m_nRecords, 2u);
    EXPECT_EQ(summary.GetRecordLostCount(), 0u);
}

TEST(HistoricTableWrite, FailedWriteLeavesNoPartialRecordAndLosesNothing)
{
    unsigned const size = 32;
    struct Case {
        char const* what;
        bool truncateFails;
        unsigned firstWritten;   // by the failing flush
        size_t stillCached;
    } const cases[] = {
        // The write is undone: the file is as before and all three wait.
        {"undone", false, 0, 3},
        // The undo fails too: the whole record that reached the file counts
        // as written; the partial one is cut off before the next append.
        {"undo fails", true, 1, 2},
    };
    for (auto const& c : cases) {
        ZVTestTempDir dir;
        HistoricTableErrorSummary summary;
        FaultyFileSystem fs;
        ScopedTable table(&fs, size, summary, dir.Path());
        table->Write(kInA, 0);
        ASSERT_EQ(table->FlushRecords(nullptr), 1u);

        fs.plan.failWrite.Set(kNameA);
        fs.plan.failWriteAfterBytes = size + size / 2;
        fs.plan.writeError = EIO;
        fs.plan.failTruncate = c.truncateFails;
        for (unsigned i = 1; i <= 3; ++i)
            table->Write(kInA + i, i);
        COutputLogToRawList log;
        EXPECT_EQ(table->FlushRecords(&log), c.firstWritten) << c.what;
        EXPECT_EQ(table->CachedCount(), c.stillCached) << c.what;
        EXPECT_EQ(summary.GetRecordLostCount(), 0u) << c.what;
        EXPECT_TRUE(LogHas(log, "Write file '" + dir.File(kNameA) + "' returns: ")) << c.what;
        if (!c.truncateFails) {
            EXPECT_EQ(ReadWholeFile(dir.File(kNameA)), Contents(size, {{kInA, 0}})) << c.what;
        }

        fs.plan.failWrite.on = false;
        fs.plan.failTruncate = false;
        EXPECT_EQ(table->FlushRecords(nullptr), 3u - c.firstWritten) << c.what;
        EXPECT_EQ(ReadWholeFile(dir.File(kNameA)),
                  Contents(size, {{kInA, 0}, {kInA + 1, 1}, {kInA + 2, 2}, {kInA + 3, 3}}))
            << c.what;
        EXPECT_EQ(table->m_Files.at(Utc(2024, 4, 14, 5, 52)).m_nRecords, 4u) << c.what;
    }
}

TEST(HistoricTableWrite, CacheLimitDropsTheOldestUnwrittenRecordsOnly)
{
    struct Case {
        unsigned limit;
        std::vector<long long> cached;   // offsets from kInA; 100 is the record written during the flush
        unsigned lost;
    } const cases[] = {
        {10, {0, 1, 2, 3, 4, 100}, 0},
        {3, {3, 4, 100}, 3},
        // Records written meanwhile are never dropped by a flush.
        {0, {100}, 5},
    };
    for (auto const& c : cases) {
        ZVTestTempDir dir;
        HistoricTableErrorSummary summary;
        FaultyFileSystem fs;
        ScopedTable table(&fs, 16, summary, dir.Path());
        table->SetCacheLimit(c.limit);
        EXPECT_EQ(table->GetCacheLimit(), c.limit);
        fs.plan.failOpen.Set();
        fs.plan.onOpenForAppend = [&] { table->Write(kInA + 100); };
        for (int i = 0; i < 5; ++i)
            table->Write(kInA + i);
        COutputLogToRawList log;
        EXPECT_EQ(table->FlushRecords(&log), 0u);
        std::vector<long long> expected;
        for (long long offset : c.cached)
            expected.push_back(kInA + offset);
        EXPECT_EQ(table->CachedTimestamps(), expected) << c.limit;
        EXPECT_EQ(summary.GetRecordLostCount(), c.lost) << c.limit;
        EXPECT_EQ(LogHas(log, "unwritten records: the cache limit is"), c.lost != 0) << c.limit;
    }
}

// Folder with files of the given record counts (8-byte records, zeros), one
// period each, oldest first from January 2024.
std::vector<std::string> MakeFiles(std::string const& folder, std::vector<unsigned> const& counts)
{
    std::vector<std::string> names;
    long long start = (Utc(2024, 1, 1) / CHistoricTable::FilePeriod) * CHistoricTable::FilePeriod;
    for (unsigned count : counts) {
        names.push_back(SpanName(start, start + CHistoricTable::FilePeriod));
        WriteBytesToFile(folder + "/" + names.back(), {});
        std::filesystem::resize_file(folder + "/" + names.back(), count * 8ull);
        start += CHistoricTable::FilePeriod;
    }
    return names;
}

TEST(HistoricTableWrite, TrimDeletesTheOldestFilesBeyondTheTarget)
{
    struct Case {
        std::vector<unsigned> counts;   // oldest first
        unsigned target;
        int deleted;
    } const cases[] = {
        {{40000, 50000, 60000}, 100000, 1},   // the two newest hold 110,000 and stay
        {{10, 20, 30}, 60, 0},
        {{10, 20, 30}, 59, 0},
        {{10, 20, 30}, 49, 1},
        {{10, 20, 30}, 0, 2},                 // the newest always stays
        {{}, 0, 0},
    };
    for (bool standby : {false, true}) {
        for (auto const& c : cases) {
            ZVTestTempDir dir;
            std::vector<std::string> names = MakeFiles(dir.Path(), c.counts);
            HistoricTableErrorSummary summary;
            ScopedTable table(ZVFileSystem::GetInstance(), 8, summary, dir.Path());
            std::vector<long long> ends;
            for (auto const& [end, file] : table->m_Files)
                ends.push_back(end);
            if (standby)
                table->m_TransferState = CHistoricTable::TransferStateActiveWaiting;
            COutputLogToRawList log;
            EXPECT_EQ(table->TrimFilesToGetTargetNumberOfRecords(&log, c.target), c.deleted) << c.target;
            EXPECT_EQ(RecordFileNames(dir.Path()), std::vector<std::string>(names.begin() + c.deleted, names.end()));
            EXPECT_EQ(table->m_Files.size(), names.size() - c.deleted);
            std::vector<std::string> expectedLog;
            for (int i = 0; i < c.deleted; ++i)
                expectedLog.push_back("Deleted expired file '" + names[i] + "' (" + std::to_string(c.counts[i]) +
                                      " records)");
            EXPECT_EQ(Texts(log), expectedLog);
            std::list<long long> expectedDeleted;
            if (standby)
                expectedDeleted.assign(ends.begin(), ends.begin() + c.deleted);
            EXPECT_EQ(table->m_DeletedFiles, expectedDeleted);
        }
    }
}

TEST(HistoricTableWrite, TrimSkipsEntriesWithoutAFileAndStopsAtAFileThatStays)
{
    ZVTestTempDir dir;
    std::vector<std::string> names = MakeFiles(dir.Path(), {5, 5, 5, 5});
    HistoricTableErrorSummary summary;
    ScopedTable table(ZVFileSystem::GetInstance(), 8, summary, dir.Path());
    // The oldest file was never created (its open failed); the second cannot
    // be erased (a folder of that name).
    std::filesystem::remove(dir.File(names[0]));
    std::filesystem::remove(dir.File(names[1]));
    std::filesystem::create_directory(dir.File(names[1]));
    WriteBytesToFile(dir.File(names[1]) + "/keep", {1});

    COutputLogToRawList log;
    EXPECT_EQ(table->TrimFilesToGetTargetNumberOfRecords(&log, 4), 1);
    EXPECT_EQ(Texts(log), (std::vector<std::string> {"Deleted expired file '" + names[0] + "' (5 records)",
                                                     "Error deleting expired file '" + names[1] + "'"}));
    EXPECT_EQ(table->m_Files.size(), 3u);
    EXPECT_TRUE(std::filesystem::exists(dir.File(names[2])));

    // Retried at the next housekeeping once the file can go.
    std::filesystem::remove_all(dir.File(names[1]));
    EXPECT_EQ(table->TrimFilesToGetTargetNumberOfRecords(&log, 4), 2);
    EXPECT_EQ(RecordFileNames(dir.Path()), std::vector<std::string> {names[3]});
}

// A table with one file holding records at the given times (512-byte records).
struct SplitFixture {
    explicit SplitFixture(std::vector<long long> const& times, ZVFileSystemInterface* fs = ZVFileSystem::GetInstance())
        : table(fs, 512, summary, dir.Path())
    {
        for (size_t i = 0; i < times.size(); ++i) {
            table->Write(times[i], static_cast<unsigned>(i));
            records.push_back({times[i], static_cast<unsigned>(i)});
        }
        EXPECT_EQ(table->FlushRecords(nullptr), times.size());
        EXPECT_EQ(table->m_Files.size(), 1u);
        start = table->m_Files.begin()->second.m_StartTime;
        end = table->m_Files.begin()->first;
    }
    // The records expected in [from, to), in the original file order.
    std::vector<unsigned char> Expected(long long from, long long to) const
    {
        std::vector<std::pair<long long, unsigned>> part;
        for (auto const& r : records)
            if (r.first >= from && r.first < to)
                part.push_back(r);
        return Contents(512, part);
    }

    ZVTestTempDir dir;
    HistoricTableErrorSummary summary;
    ScopedTable table;
    std::vector<std::pair<long long, unsigned>> records;
    long long start = 0, end = 0;
};

long long MinuteOf(long long t)
{
    return (t / kMinute) * kMinute;
}

TEST(HistoricTableWrite, HouseKeepingSplitsAFileBeyondFourThirdsOfItsTarget)
{
    long long const first = Utc(2024, 3, 5, 14, 7, 31);
    struct Case {
        char const* what;
        unsigned count;
        long long step;       // between records
        bool split;
    } const cases[] = {
        // 1 MiB of 512-byte records: 2048 per file, split beyond 2730.
        {"at the limit", 2730, 7 * CZVTimeInterval::Second, false},
        {"beyond the limit", 2731, 7 * CZVTimeInterval::Second, true},
        // The split time comes from the 2049th-earliest record, not the
        // 2049th in the file.
        {"records in reverse order", 2731, -7 * CZVTimeInterval::Second, true},
    };
    for (auto const& c : cases) {
        std::vector<long long> times;
        for (unsigned i = 0; i < c.count; ++i)
            times.push_back(first + (c.step > 0 ? 0 : 2731 * -c.step) + static_cast<long long>(i) * c.step);
        SplitFixture f(times);
        std::string oldName = SpanName(f.start, f.end);
        COutputLogToRawList log;
        f.table->HouseKeepFiles(&log, 100000, 1048576);
        if (!c.split) {
            EXPECT_EQ(f.table->m_Files.size(), 1u) << c.what;
            EXPECT_TRUE(Texts(log).empty()) << c.what;
            continue;
        }
        std::vector<long long> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        long long split = MinuteOf(sorted[2048]);
        ASSERT_EQ(f.table->m_Files.size(), 2u) << c.what;
        auto firstPart = f.table->m_Files.begin();
        auto secondPart = std::next(firstPart);
        EXPECT_EQ(firstPart->first, split) << c.what;
        EXPECT_EQ(firstPart->second.m_StartTime, f.start) << c.what;
        EXPECT_EQ(secondPart->second.m_StartTime, split) << c.what;
        EXPECT_EQ(secondPart->first, f.end) << c.what;
        std::string a = SpanName(f.start, split), b = SpanName(split, f.end);
        EXPECT_EQ(RecordFileNames(f.dir.Path()), (std::vector<std::string> {a, b})) << c.what;
        EXPECT_EQ(ReadWholeFile(f.dir.File(a)), f.Expected(f.start, split)) << c.what;
        EXPECT_EQ(ReadWholeFile(f.dir.File(b)), f.Expected(split, f.end)) << c.what;
        EXPECT_EQ(firstPart->second.m_nRecords + secondPart->second.m_nRecords, c.count) << c.what;
        EXPECT_EQ(firstPart->second.m_nRecords * 512ull, ReadWholeFile(f.dir.File(a)).size()) << c.what;
        EXPECT_EQ(Texts(log), std::vector<std::string> {"Split " + oldName + " (2731 records) -> " + a + " and " + b})
            << c.what;
    }
}

TEST(HistoricTableWrite, SplitInTheFirstMinuteFallsOneMinuteAfterTheStart)
{
    // 2,100 records in the first 21 s of the file, 700 later on.
    long long const fileStart = Utc(2024, 2, 28, 17, 36);
    std::vector<long long> times;
    for (int i = 0; i < 2100; ++i)
        times.push_back(fileStart + i * 10 * CZVTimeInterval::Millisecond);
    for (int i = 0; i < 700; ++i)
        times.push_back(fileStart + CZVTimeInterval::Day + i * CZVTimeInterval::Second);
    SplitFixture f(times);
    ASSERT_EQ(f.start, fileStart);
    EXPECT_TRUE(f.table->SplitLargestFile(nullptr, 2048));
    ASSERT_EQ(f.table->m_Files.size(), 2u);
    EXPECT_EQ(f.table->m_Files.begin()->first, fileStart + kMinute);
    EXPECT_EQ(f.table->m_Files.begin()->second.m_nRecords, 2100u);
    // A file of one minute is never split, however many records it holds.
    EXPECT_FALSE(f.table->SplitLargestFile(nullptr, 2048));
    EXPECT_EQ(f.table->m_Files.size(), 2u);
}

TEST(HistoricTableWrite, SplitLeavesWorkForTheStandby)
{
    long long const t0 = Utc(2024, 3, 5, 14, 7, 31);
    struct Case {
        char const* what;
        bool inOrder;
        unsigned transferred, inFlight;   // of the old file
        unsigned firstTransferred, secondTransferred;
    } const cases[] = {
        {"standby holds part of the first half", true, 100, 20, 120, 0},
        {"standby holds more than the first half", true, 1800, 100, 1500, 400},
        {"out of order: deleted and sent whole", false, 1800, 100, 0, 0},
    };
    for (auto const& c : cases) {
        // 3,000 records one minute apart: the split leaves 1,500 before it
        // when recordsPerFile is 1,500.
        std::vector<long long> times;
        for (int i = 0; i < 3000; ++i)
            times.push_back(t0 + i * kMinute);
        if (!c.inOrder)
            std::swap(times[10], times[11]);
        SplitFixture f(times);
        auto& old = f.table->m_Files.begin()->second;
        old.m_nRecordsTransferred = c.transferred;
        old.m_nRecordsInFlight = c.inFlight;
        f.table->m_TransferState = CHistoricTable::TransferStateActiveTransferIncrement;
        long long split = MinuteOf(t0 + 1500 * kMinute);
        ASSERT_TRUE(f.table->SplitLargestFile(nullptr, 1500)) << c.what;
        auto a = f.table->m_Files.begin();
        auto b = std::next(a);
        EXPECT_EQ(a->second.m_nRecords, 1500u) << c.what;
        EXPECT_EQ(a->second.m_nRecordsTransferred, c.firstTransferred) << c.what;
        EXPECT_EQ(b->second.m_nRecordsTransferred, c.secondTransferred) << c.what;
        EXPECT_EQ(a->second.m_nRecordsInFlight + b->second.m_nRecordsInFlight, 0u) << c.what;
        if (c.inOrder) {
            ASSERT_EQ(f.table->m_SplitCommands.size(), 1u) << c.what;
            EXPECT_EQ(f.table->m_SplitCommands.front().m_StartTime, f.start);
            EXPECT_EQ(f.table->m_SplitCommands.front().m_EndTime, f.end);
            EXPECT_EQ(f.table->m_SplitCommands.front().m_SplitTime, split);
            EXPECT_TRUE(f.table->m_DeletedFiles.empty());
        } else {
            EXPECT_TRUE(f.table->m_SplitCommands.empty()) << c.what;
            EXPECT_EQ(f.table->m_DeletedFiles, std::list<long long> {f.end}) << c.what;
        }
    }
}

TEST(HistoricTableWrite, FailedSplitLeavesTheFileAsItWas)
{
    long long const t0 = Utc(2024, 3, 5, 14, 7, 31);
    std::vector<long long> times;
    for (int i = 0; i < 50; ++i)
        times.push_back(t0 + i * kMinute);
    FaultyFileSystem fs;
    SplitFixture f(times, &fs);
    std::string oldName = SpanName(f.start, f.end);
    std::vector<unsigned char> before = ReadWholeFile(f.dir.File(oldName));
    long long split = MinuteOf(t0 + 20 * kMinute);
    std::string a = SpanName(f.start, split), b = SpanName(split, f.end);

    struct Case {
        char const* what;
        std::function<void()> fault;
        bool logged;
    } const cases[] = {
        {"second part cannot be written", [&] { fs.plan.failWrite.Set(b); }, true},
        {"first part cannot be opened", [&] { fs.plan.failOpen.Set(a); }, true},
        {"old file cannot be read to the end", [&] { fs.plan.failRead.Set(oldName); }, false},
    };
    for (auto const& c : cases) {
        fs.plan = FaultPlan();
        c.fault();
        f.table->LockWrite();
        COutputLogToRawList log;
        EXPECT_FALSE(f.table->SplitFile(&log, f.table->m_Files.begin(), 20)) << c.what;
        f.table->UnLockWrite();
        EXPECT_EQ(LogHas(log, "Split " + oldName + " (50 records) FAILED"), c.logged) << c.what;
        EXPECT_EQ(RecordFileNames(f.dir.Path()), std::vector<std::string> {oldName}) << c.what;
        EXPECT_EQ(ReadWholeFile(f.dir.File(oldName)), before) << c.what;
        ASSERT_EQ(f.table->m_Files.size(), 1u) << c.what;
        EXPECT_EQ(f.table->m_Files.begin()->first, f.end);
        EXPECT_EQ(f.table->m_Files.begin()->second.m_StartTime, f.start);
        EXPECT_EQ(f.table->m_Files.begin()->second.m_nRecords, 50u);
    }

    // Leftovers of a failed attempt do not end up in the next one.
    fs.plan = FaultPlan();
    WriteBytesToFile(f.dir.File(a), MakeRecord(512, t0, 77));
    EXPECT_TRUE(f.table->SplitLargestFile(nullptr, 20));
    EXPECT_EQ(ReadWholeFile(f.dir.File(a)), f.Expected(f.start, split));
    EXPECT_EQ(ReadWholeFile(f.dir.File(b)), f.Expected(split, f.end));
}

TEST(HistoricTableWrite, FileShorterThanItsCountIsNotSplitPastItsRecords)
{
    long long const t0 = Utc(2024, 3, 5, 14, 7, 31);
    SplitFixture f({t0, t0 + kMinute, t0 + 2 * kMinute});
    f.table->m_Files.begin()->second.m_nRecords = 5000;
    COutputLogToRawList log;
    EXPECT_FALSE(f.table->SplitLargestFile(&log, 2048));
    EXPECT_EQ(f.table->m_Files.begin()->second.m_nRecords, 3u);
    EXPECT_FALSE(f.table->SplitLargestFile(&log, 2048));
    EXPECT_EQ(f.table->m_Files.size(), 1u);
}

TEST(HistoricTableWrite, SplitAtTimestampRepeatsAGivenSplit)
{
    long long const t0 = Utc(2024, 3, 5, 14, 7, 31);
    std::vector<long long> times;
    for (int i = 0; i < 10; ++i)
        times.push_back(t0 + i * CZVTimeInterval::Hour);
    SplitFixture f(times);
    f.table->m_TransferState = CHistoricTable::TransferStateActiveWaiting;
    long long const split = MinuteOf(t0 + 4 * CZVTimeInterval::Hour + 1);
    COutputLogToRawList log;
    f.table->LockWrite();
    // Outside the file's span: refused, nothing changes.
    f.table->SplitFileAtTimestamp(&log, f.table->m_Files.begin(), f.end);
    EXPECT_EQ(f.table->m_Files.size(), 1u);
    f.table->SplitFileAtTimestamp(&log, f.table->m_Files.begin(), split);
    f.table->UnLockWrite();
    ASSERT_EQ(f.table->m_Files.size(), 2u);
    EXPECT_EQ(f.table->m_Files.begin()->first, split);
    EXPECT_EQ(ReadWholeFile(f.dir.File(SpanName(f.start, split))), f.Expected(f.start, split));
    EXPECT_EQ(ReadWholeFile(f.dir.File(SpanName(split, f.end))), f.Expected(split, f.end));
    // The standby repeats splits; it records none of its own.
    EXPECT_TRUE(f.table->m_SplitCommands.empty());
    EXPECT_TRUE(f.table->m_DeletedFiles.empty());
}

TEST(HistoricTableWrite, WritersFlushAndReadersRunTogetherWithoutLosingRecords)
{
    ZVTestTempDir dir;
    HistoricTableErrorSummary summary;
    ScopedTable table(ZVFileSystem::GetInstance(), 16, summary, dir.Path());
    int const perWriter = 5000;
    long long const t0 = Utc(2024, 3, 5);
    std::atomic<int> running {2};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < perWriter; ++i)
                table->Write(t0 + (static_cast<long long>(i) * 2 + w) * CZVTimeInterval::Second, w);
            --running;
        });
    std::thread reader([&] {
        while (running > 0) {
            // A read sees whole flushes only: every record it yields is complete.
            CHistoricTable::ReadContext context;
            table->GetLock().LockRead();
            for (bool ok = table->BeginRead(0, LLONG_MAX, context); ok; ok = table->NextRecord(context))
                EXPECT_EQ(context.m_pRecord[8], static_cast<unsigned char>(context.m_pRecord[9] - 1));
            table->EndRead(context);
            table->GetLock().UnLockRead();
        }
    });
    size_t written = 0;
    while (running > 0)
        written += table->FlushRecords(nullptr);
    for (auto& t : writers)
        t.join();
    reader.join();
    written += table->FlushRecords(nullptr);
    EXPECT_EQ(written, 2u * perWriter);
    size_t onDisk = 0;
    for (auto const& name : RecordFileNames(dir.Path()))
        onDisk += FileTimestamps(dir.File(name), 16).size();
    EXPECT_EQ(onDisk, 2u * perWriter);
    EXPECT_FALSE(summary.HasError());
}

// A drop that cannot rewrite its file (the new copy cannot be made, written,
// or the old one read) leaves the file and its records as they were, counts
// the error and leaves no copy behind; the next try succeeds.
TEST(HistoricTableWrite, FailedDropLeavesTheFileAsItWas)
{
    unsigned const size = 32, limit = 10;
    struct Case {
        char const* what;
        std::function<void(FaultPlan&)> fault;
    } const cases[] = {
        {"copy not made", [](FaultPlan& plan) { plan.failOpenForWrite.Set(".tmp"); }},
        {"copy not written", [](FaultPlan& plan) { plan.failWrite.Set(".tmp"); }},
        {"file not read", [](FaultPlan& plan) { plan.failRead.Set(".zvhis"); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        ZVTestTempDir dir;
        HistoricTableErrorSummary summary;
        FaultyFileSystem fs;
        ScopedTable table(&fs, size, summary, dir.Path());
        for (unsigned i = 0; i < 20; ++i)
            table->Write(kInA + i, i);
        ASSERT_EQ(table->FlushRecords(nullptr), 20u);
        std::vector<std::string> const names = RecordFileNames(dir.Path());
        ASSERT_EQ(names.size(), 1u);
        std::vector<unsigned char> const before = ReadWholeFile(dir.File(names[0]));

        c.fault(fs.plan);
        COutputLogToRawList log;
        EXPECT_EQ(table->DropOldestRecordsBeyond(&log, limit, 2), 0u);
        EXPECT_EQ(RecordFileNames(dir.Path()), names);
        EXPECT_TRUE(ReadWholeFile(dir.File(names[0])) == before);
        EXPECT_EQ(table->m_Files.begin()->second.m_nRecords, 20u);
        EXPECT_TRUE(summary.HasError());
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);

        fs.plan = FaultPlan();
        EXPECT_EQ(table->DropOldestRecordsBeyond(&log, limit, 2), 10u);
        std::vector<long long> expected;
        for (unsigned i = 10; i < 20; ++i)
            expected.push_back(kInA + i);
        EXPECT_EQ(FileTimestamps(dir.File(names[0]), size), expected);
    }

    // A copy left by a stop in the middle of a drop goes at the next start;
    // other files stay.
    ZVTestTempDir dir;
    WriteBytesToFile(dir.File(kNameA), Contents(size, {{kInA, 1}}));
    WriteBytesToFile(dir.File(kNameA + ".tmp"), Contents(size, {{kInA, 2}}));
    WriteBytesToFile(dir.File("notes.zvhis.tmp"), {1, 2, 3});
    HistoricTableErrorSummary summary;
    ScopedTable table(ZVFileSystem::GetInstance(), size, summary, dir.Path());
    EXPECT_FALSE(std::filesystem::exists(dir.File(kNameA + ".tmp")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("notes.zvhis.tmp")));
    EXPECT_EQ(table->m_Files.size(), 1u);
}

// Kept within a record limit as records come, at any rate: files are closed
// at their size (on the next minute boundary, the finest a name holds), the
// oldest files go, and a one-minute file that alone holds more than the
// limit loses its oldest records. Limit 20, four records a file: at most
// 20 + 5 records stay (a quarter of the limit beyond it), always the newest.
TEST(HistoricTableWrite, KeepRecordLimitHoldsTheNewestRecordsAtAnyRate)
{
    unsigned const size = 64, limit = 20, fileBytes = 4 * size, slack = 5;
    long long const second = CZVTimeInterval::Second;
    struct Case {
        char const* what;
        long long step;       // between records
        unsigned count;       // records written, three per flush
        bool reopen;          // the table is opened again half way
        unsigned mostPerFile; // records a file may hold
    } const cases[] = {
        {"three records a minute", 20 * second, 120, false, 6},
        {"a file found at start is closed too", 20 * second, 120, true, 6},
        {"sixty records a minute", second, 240, false, limit + slack},
        {"all in one minute", second / 10, 300, false, limit + slack},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        ZVTestTempDir dir;
        HistoricTableErrorSummary summary;
        COutputLogToRawList log;
        std::vector<long long> written;
        long long t = Utc(2024, 3, 5, 14, 7, 1);
        auto writeHalf = [&](unsigned n) {
            ScopedTable table(ZVFileSystem::GetInstance(), size, summary, dir.Path());
            for (unsigned i = 0; i < n; ++i) {
                table->Write(t, i);
                written.push_back(t);
                t += c.step;
                if (i % 3 == 2 || i + 1 == n) {
                    table->FlushRecords(&log);
                    table->KeepRecordLimit(&log, limit, fileBytes);
                    unsigned long long total = 0;
                    for (auto const& [end, file] : table->m_Files) {
                        total += file.m_nRecords;
                        ASSERT_LE(file.m_nRecords, c.mostPerFile) << "after " << written.size();
                    }
                    ASSERT_LE(total, limit + slack) << "after " << written.size();
                }
            }
        };
        if (c.reopen) {
            // Stopped with records in the newest file, whose newest time the
            // table opened again does not know.
            writeHalf(c.count / 2 + 1);
            writeHalf(c.count - c.count / 2 - 1);
        } else {
            writeHalf(c.count);
        }
        ScopedTable table(ZVFileSystem::GetInstance(), size, summary, dir.Path());
        std::vector<long long> kept;
        for (auto const& [end, file] : table->m_Files) {
            std::vector<long long> const stamps = FileTimestamps(table->PathOf(SpanName(file.m_StartTime, end)), size);
            EXPECT_LE(stamps.size(), c.mostPerFile);
            for (long long stamp : stamps) {
                EXPECT_GE(stamp, file.m_StartTime);
                EXPECT_LT(stamp, end);
            }
            kept.insert(kept.end(), stamps.begin(), stamps.end());
        }
        EXPECT_GE(kept.size(), limit);
        EXPECT_LE(kept.size(), limit + slack);
        // The newest records, in order, and none twice.
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), written.end() - static_cast<std::ptrdiff_t>(kept.size())));
        EXPECT_FALSE(summary.HasError()) << ::testing::PrintToString(Texts(log));
        EXPECT_TRUE(RecordFileNames(dir.Path()).size() == table->m_Files.size());
    }

    // A limit of 0: the records go as they come (the files the trim keeps
    // are emptied).
    ZVTestTempDir dir;
    HistoricTableErrorSummary summary;
    ScopedTable table(ZVFileSystem::GetInstance(), size, summary, dir.Path());
    for (unsigned i = 0; i < 10; ++i)
        table->Write(Utc(2024, 3, 5, 14, 7, 1) + i, i);
    table->FlushRecords(nullptr);
    table->KeepRecordLimit(nullptr, 0, fileBytes);
    for (std::string const& name : RecordFileNames(dir.Path()))
        EXPECT_TRUE(ReadWholeFile(dir.File(name)).empty()) << name;
    for (auto const& [end, file] : table->m_Files)
        EXPECT_EQ(file.m_nRecords, 0u);
}

}  // namespace

}  // namespace ZV_TEST_FILE_ID
