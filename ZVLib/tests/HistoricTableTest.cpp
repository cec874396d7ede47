// The historic record table's files: naming, the file chosen for a record,
// loading a folder and the consistency check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HistoricTableTestSupport.h"
#include "OutputLog.h"
#include "TextOutputString.h"
#include "Utf8String.h"
#include "ZVTestLogText.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using ZVTestLog::Texts;

using namespace historytest;

namespace {

// Checks how the historic record table sorts timestamped records into files, and what the folder,
// the map and the log show afterwards. Write caches a record, FlushRecords moves the cache into
// the file chosen for each timestamp, and ValidateFiles compares the folder with the table. A file
// covers a span that includes its start but not its end; its name holds both, and the map is keyed
// by the end. Tests that need a table give it a temporary folder and an error summary declared
// before it, so both still exist when the table is released.
TEST(HistoricTable, ChoosesAndNamesTheFileForARecord)
{
    // File boundaries lie 32,768 minutes (22 days, 18:08 hours) apart, counted from 1601-01-01
    // 00:00. The last one before this record is 2024-02-28 17:36, and two periods later is
    // 2024-04-14 05:52, which gives the first expected name.
    long long const first = Utc(2024, 3, 5, 14, 7, 31);
    struct Case {
        char const* what;
        std::vector<long long> before;   // records that made the files already there
        long long t;
        // The span isn't a fixed length, because neighbours stretch or limit it. The first file
        // gets two periods and one joined to the newest file gets one, while the record of 1
        // January, older than everything, gets three: from 2023-12-22 11:12 up to the oldest
        // file's start.
        char const* expected;
    } const cases[] = {
        {"the first file spans two periods from the boundary before the record", {}, first,
         "202402281736_202404140552.zvhis"},
        {"inside the file", {first}, Utc(2024, 4, 1), "202402281736_202404140552.zvhis"},
        {"a file's start belongs to it", {first}, Utc(2024, 2, 28, 17, 36), "202402281736_202404140552.zvhis"},
        {"a file's end belongs to the next file", {first}, Utc(2024, 4, 14, 5, 52),
         "202404140552_202405070000.zvhis"},
        {"after the newest file the next one joins it", {first}, Utc(2024, 4, 20),
         "202404140552_202405070000.zvhis"},
        {"after a gap the file starts at the record's own boundary", {first}, Utc(2024, 6, 1),
         "202405291808_202406211216.zvhis"},
        {"before the oldest file a file reaches up to its start", {first}, Utc(2024, 1, 1),
         "202312221112_202402281736.zvhis"},
        {"between two files with a gap, up to the later one's start", {first, Utc(2024, 6, 1)}, Utc(2024, 5, 10),
         "202405070000_202405291808.zvhis"},
        {"the first day of the calendar", {}, Utc(1601, 1, 1, 0, 0, 1), "160101010000_160102151216.zvhis"},
    };
    HistoricTableErrorSummary summary;
    for (auto const& c : cases) {
        // A fresh folder for each case, since files left by an earlier one would change the
        // choice.
        ZVTestTempDir dir;
        ScopedTable table(ZVFileSystem::GetInstance(), 16, summary, dir.Path());
        // Asking for a name also enters the file in the table, so replaying these records in order
        // builds the neighbours the case needs.
        for (long long t : c.before)
            table->TargetName(t);
        EXPECT_EQ(table->TargetName(c.t), c.expected) << c.what;
        // The name parses back to the span of the entry.
        table->LockWrite();
        // TargetName has already entered this file, so the lookup must return the same span and
        // not make a second one.
        auto* file = table->FindTargetFileForRecord(c.t);
        ASSERT_NE(file, nullptr) << c.what;
        EXPECT_EQ(SpanName(file->m_StartTime, file->m_StartTime + file->m_Duration), c.expected) << c.what;
        EXPECT_TRUE(file->m_StartTime <= c.t && c.t < file->m_StartTime + file->m_Duration) << c.what;
        table->UnLockWrite();
    }
}

// A name has twelve digits for each end, so both ends of the span must fit a four-digit year. For
// 9999-12-01 the boundary is 9999-11-21 22:24, and two periods later is already 6 January 10000,
// so the record is refused although its own year fits.
TEST(HistoricTable, RejectsTimestampsNoFileNameCanHold)
{
    ZVTestTempDir dir;
    HistoricTableErrorSummary summary;
    ScopedTable table(ZVFileSystem::GetInstance(), 16, summary, dir.Path());
    for (long long t : {-1LL, Utc(9999, 12, 1), CZVTimestamp::Never})
        EXPECT_EQ(table->TargetName(t), "") << t;
    // A refused timestamp must leave no entry behind, because entries decide where later files
    // start and end.
    EXPECT_TRUE(table->m_Files.empty());

    // Such records are dropped at the flush and counted; the others are written.
    COutputLogToRawList log;
    table->Write(-5);
    table->Write(Utc(2024, 1, 1));
    // The return value counts the records written, not those taken from the cache: two went in and
    // one comes back.
    EXPECT_EQ(table->FlushRecords(&log), 1u);
    EXPECT_EQ(summary.GetRecordLostCount(), 1u);
    // The refused record leaves the cache too; otherwise each later flush would meet it again and
    // count it as lost once more.
    EXPECT_EQ(table->CachedCount(), 0u);
    ASSERT_EQ(Texts(log, COutputLog::LogTypeError).size(), 1u);
    EXPECT_NE(Texts(log, COutputLog::LogTypeError)[0].find("(first -5)"), std::string::npos);
}

// The table reads its folder when it is constructed, so the files are put there first. All of them
// have the same contents, which leaves the name as the only reason to accept or reject one.
TEST(HistoricTable, LoadsOnlyValidFileNames)
{
    struct Case {
        char const* name;
        bool loaded;
    } const cases[] = {
        {"202403051407_202403280815.zvhis", true},
        {"20240305140_202403280815.zvhis", false},    // 30 characters
        {"202403051407-202403280815.zvhis", false},   // "-" for "_"
        {"202403052407_202403280815.zvhis", false},   // hour 24: another name for another time
        {"202403051460_202403280815.zvhis", false},   // minute 60
        {"2024030514a7_202403280815.zvhis", false},   // not a digit
        {"202402301407_202403280815.zvhis", false},   // 30 February
        {"202403280815_202403051407.zvhis", false},   // start after end
        {"202403051407_202403051407.zvhis", false},   // empty span
    };
    ZVTestTempDir dir;
    unsigned const recordSize = 512;
    long long const start = Utc(2024, 3, 5, 14, 7), end = Utc(2024, 3, 28, 8, 15);
    // 1,000 bytes: one whole record and a partial one.
    std::vector<unsigned char> bytes = MakeRecord(recordSize, start + 1, 1);
    bytes.resize(1000, 0xAB);
    for (auto const& c : cases)
        WriteBytesToFile(dir.File(c.name), bytes);

    HistoricTableErrorSummary summary;
    ScopedTable table(ZVFileSystem::GetInstance(), recordSize, summary, dir.Path());
    // The record count comes from the file size, rounded down: 1000 / 512 gives 1, and the 488
    // bytes left over don't keep the file from loading.
    ASSERT_EQ(table->m_Files.size(), 1u);
    auto const& [key, file] = *table->m_Files.begin();
    EXPECT_EQ(key, end);
    EXPECT_EQ(file.m_StartTime, start);
    EXPECT_EQ(file.m_nRecords, 1u);

    COutputLogToRawList log;
    // Files ignored at loading are still reported here, one error each, so a stray file in the
    // folder doesn't go unnoticed.
    EXPECT_FALSE(table->ValidateFiles(log));
    std::vector<std::string> errors = Texts(log, COutputLog::LogTypeError);
    for (auto const& c : cases) {
        std::string unexpected = std::string("** Unexpected file '") + c.name + "' found";
        EXPECT_EQ(std::count(errors.begin(), errors.end(), unexpected), c.loaded ? 0 : 1) << c.name;
    }
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "** File size is 1000, but expected size is 512"), 1);
}

// Each case writes three good records, damages the file behind the table's back and expects
// exactly one error. The table still holds a count of 3 from the flush, so the expected size stays
// 3 * 16 = 48 bytes.
TEST(HistoricTable, ValidateFilesFindsDamage)
{
    unsigned const recordSize = 16;
    long long const t0 = Utc(2024, 3, 5, 14, 7, 31);
    std::string const name = "202402281736_202404140552.zvhis";
    long long const fileStart = Utc(2024, 2, 28, 17, 36), fileEnd = Utc(2024, 4, 14, 5, 52);
    struct Case {
        char const* what;
        std::function<void(std::string const& path)> damage;
        std::string expectedError;   // empty: the table is consistent
    } const cases[] = {
        {"consistent", [](std::string const&) {}, ""},
        {"record before the start",
         [&](std::string const& path) {
             auto bytes = ReadWholeFile(path);
             auto early = MakeRecord(recordSize, fileStart - 1, 9);
             // Records lie one after another without a header, so record 1 starts at byte 16 and
             // record 2 at byte 32.
             std::copy(early.begin(), early.end(), bytes.begin() + recordSize);
             WriteBytesToFile(path, bytes);
         },
         "** Record 1 timestamp " + std::to_string(fileStart - 1) + " is before the file start time " +
             std::to_string(fileStart)},
        {"record at the end",
         [&](std::string const& path) {
             auto bytes = ReadWholeFile(path);
             // The end itself is already outside the span, so this is the smallest timestamp that
             // must be reported.
             auto late = MakeRecord(recordSize, fileEnd, 9);
             std::copy(late.begin(), late.end(), bytes.begin() + 2 * recordSize);
             WriteBytesToFile(path, bytes);
         },
         "** Record 2 timestamp " + std::to_string(fileEnd) + " is after the file end time " +
             std::to_string(fileEnd)},
        {"size", [&](std::string const& path) { std::filesystem::resize_file(path, 3 * recordSize + 5); },
         "** File size is 53, but expected size is 48"},
        {"missing", [&](std::string const& path) { std::filesystem::remove(path); },
         "** File could not be opened"},
    };
    for (auto const& c : cases) {
        ZVTestTempDir dir;
        HistoricTableErrorSummary summary;
        ScopedTable table(ZVFileSystem::GetInstance(), recordSize, summary, dir.Path());
        // The three timestamps differ by single units and stay within one span, so the file name
        // is known in advance.
        for (int i = 0; i < 3; ++i)
            table->Write(t0 + i);
        ASSERT_EQ(table->FlushRecords(nullptr), 3u);
        c.damage(dir.File(name));

        COutputLogToRawList log;
        EXPECT_EQ(table->ValidateFiles(log), c.expectedError.empty()) << c.what;
        // The whole list is compared, so one fault must not set off further messages; the five
        // extra bytes, for example, must not be reported as a bad record as well.
        std::vector<std::string> errors = Texts(log, COutputLog::LogTypeError);
        if (c.expectedError.empty())
            EXPECT_TRUE(errors.empty()) << c.what;
        else
            EXPECT_EQ(errors, std::vector<std::string> {c.expectedError}) << c.what;
        // The progress line comes before the file is opened or judged, so it appears even when the
        // file is missing.
        EXPECT_EQ(Texts(log, COutputLog::LogTypeInformation), std::vector<std::string> {"Checking " + name + "..."})
            << c.what;
    }
}

// Nothing but the files carries over between the two tables: spans are read back from the names
// and record counts from the sizes. The second table therefore needs the same record size of 24.
TEST(HistoricTable, FilesOutliveTheTable)
{
    ZVTestTempDir dir;
    HistoricTableErrorSummary summary;
    std::vector<long long> const stamps {Utc(2024, 3, 5), Utc(2024, 3, 6), Utc(2024, 6, 1), Utc(2024, 1, 1)};
    CHistoricTable::MapOfHistoricFile written;
    {
        ScopedTable table(ZVFileSystem::GetInstance(), 24, summary, dir.Path());
        for (long long t : stamps)
            table->Write(t);
        ASSERT_EQ(table->FlushRecords(nullptr), stamps.size());
        // A copy, because the table and its map are gone once this block ends.
        written = table->m_Files;
    }
    ScopedTable again(ZVFileSystem::GetInstance(), 24, summary, dir.Path());
    ASSERT_EQ(again->m_Files.size(), written.size());
    for (auto const& [end, file] : written) {
        auto found = again->m_Files.find(end);
        ASSERT_NE(found, again->m_Files.end());
        EXPECT_EQ(found->second.m_StartTime, file.m_StartTime);
        EXPECT_EQ(found->second.m_nRecords, file.m_nRecords);
    }
    COutputLogNull quiet;
    EXPECT_TRUE(again->ValidateFiles(quiet));
}

// An empty table prints nothing at all, not even a heading.
TEST(HistoricTable, PrintsContentsOldestFirst)
{
    ZVTestTempDir dir;
    HistoricTableErrorSummary summary;
    ScopedTable table(ZVFileSystem::GetInstance(), 16, summary, dir.Path());
    CTextOutputString empty;
    table->PrintContents(empty);
    EXPECT_EQ(empty.GetString(), "");

    // The newest record goes in first, so the expected order can't simply be the order in which
    // the files were made.
    table->Write(Utc(2024, 4, 20));
    table->Write(Utc(2024, 3, 5, 14, 7, 31));
    table->Write(Utc(2024, 3, 6));
    table->FlushRecords(nullptr);
    CTextOutputString out;
    table->GetLock().LockRead();
    table->PrintContents(out);
    table->GetLock().UnLockRead();
    // The first record made [04-14 05:52, +2 periods); the older ones a file
    // up to its start.
    EXPECT_EQ(out.GetString(), "202402281736_202404140552.zvhis, 2 records\r\n"
                               "202404140552_202405291808.zvhis, 1 records\r\n");
}

// FindMatchingFile needs start, end and record count to agree; each failing case changes just one
// of them. The write lock is held throughout because AddNewFile changes the map.
TEST(HistoricTable, AddNewFileAndFindMatchingFile)
{
    ZVTestTempDir dir;
    HistoricTableErrorSummary summary;
    ScopedTable table(ZVFileSystem::GetInstance(), 16, summary, dir.Path());
    table->LockWrite();
    auto entry = table->AddNewFile(100 * CHistoricTable::MinuteUnits, 200 * CHistoricTable::MinuteUnits);
    entry->second.m_nRecords = 5;
    entry->second.m_nRecordsTransferred = 3;
    struct Case {
        long long start, end;
        unsigned records;
        bool found;
    } const cases[] = {
        {100 * CHistoricTable::MinuteUnits, 200 * CHistoricTable::MinuteUnits, 5, true},
        {100 * CHistoricTable::MinuteUnits, 200 * CHistoricTable::MinuteUnits, 4, false},
        {101 * CHistoricTable::MinuteUnits, 200 * CHistoricTable::MinuteUnits, 5, false},
        {100 * CHistoricTable::MinuteUnits, 201 * CHistoricTable::MinuteUnits, 5, false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(table->FindMatchingFile(c.start, c.end, c.records) != nullptr, c.found)
            << c.start << " " << c.end << " " << c.records;

    // Entering the same end again resets the entry.
    auto again = table->AddNewFile(150 * CHistoricTable::MinuteUnits, 200 * CHistoricTable::MinuteUnits);
    // The end is the map key, so the same end reaches the same entry even though the start
    // differs. The duration is worked out anew as 200 - 150 = 50 minutes, and both counters set
    // above go back to zero.
    EXPECT_EQ(again, entry);
    EXPECT_EQ(table->m_Files.size(), 1u);
    EXPECT_EQ(again->second.m_StartTime, 150 * CHistoricTable::MinuteUnits);
    EXPECT_EQ(again->second.m_Duration, 50 * CHistoricTable::MinuteUnits);
    EXPECT_EQ(again->second.m_nRecords, 0u);
    EXPECT_EQ(again->second.m_nRecordsTransferred, 0u);
    table->UnLockWrite();
}

TEST(HistoricTable, FileNameAsUtf16AndPath)
{
    CHistoricTable::HistoricFile file;
    file.m_StartTime = Utc(2024, 3, 5, 14, 7);
    file.m_Duration = Utc(2024, 3, 28, 8, 15) - file.m_StartTime;
    // The name takes 31 characters, which is also the return value, and the last byte holds the
    // terminating zero.
    char name[32];
    EXPECT_EQ(file.GetFileName(name), 31);
    EXPECT_STREQ(name, "202403051407_202403280815.zvhis");
    // This overload returns a string that the caller owns and must release with Utf16StringFree.
    Utf16String* wide = file.GetFileName();
    ASSERT_NE(wide, nullptr);
    char back[64];
    WCharFromUtf16String(wide, back, sizeof back);
    EXPECT_STREQ(back, name);
    Utf16StringFree(wide);
    CZVFilePath path;
    file.GetFilePath(CZVFilePath("/data/events"), path);
    EXPECT_EQ(path.GetPath(), "/data/events/202403051407_202403280815.zvhis");

    // Both bounds of the search range are inclusive.
    long long const s = file.m_StartTime, e = s + file.m_Duration;
    // The file's end counts as part of it here, unlike when a file is chosen for a record: a
    // search starting exactly at the end still includes this file.
    EXPECT_TRUE(file.OverlapsSearchRange(e, e + 1));
    EXPECT_TRUE(file.OverlapsSearchRange(s - 5, s));
    EXPECT_FALSE(file.OverlapsSearchRange(e + 1, e + 2));
    EXPECT_FALSE(file.OverlapsSearchRange(s - 5, s - 1));
}

// The summary outlives the table because the loss is counted only when the table is released, at
// the end of the inner block.
TEST(HistoricTable, DroppedCacheCountsAsLostOnlyWhenNotDeletedOnPurpose)
{
    ZVTestTempDir dir;
    HistoricTableErrorSummary summary;
    {
        ScopedTable table(ZVFileSystem::GetInstance(), 16, summary, dir.Path());
        table->Write(Utc(2024, 1, 1));
        table->FlushRecords(nullptr);
        table->Write(Utc(2024, 1, 2));
        // The record of 2 January is still in the cache at this point. It is discarded along with
        // the files but not counted, since the deletion was asked for.
        table->DeleteAll();
        EXPECT_TRUE(table->m_Files.empty());
        EXPECT_TRUE(RecordFileNames(dir.Path()).empty());
        EXPECT_EQ(summary.GetRecordLostCount(), 0u);
        // Released with two records never flushed.
        table->Write(Utc(2024, 1, 3));
        table->Write(Utc(2024, 1, 4));
    }
    // Just the two records written after DeleteAll are counted, which also shows that the table
    // goes on accepting records after it.
    EXPECT_EQ(summary.GetRecordLostCount(), 2u);
}

}  // namespace

}  // namespace ZV_TEST_FILE_ID
