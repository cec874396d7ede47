// Reading a historic record table through read contexts: by time range, by
// file and by record.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "HistoricTableTestSupport.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace historytest;

namespace {

unsigned const kSize = 16;

// What a read yields per record: the file, the index in it, the timestamp and
// byte 8 (which MakeRecord makes from the tag).
struct Hit {
    std::string file;
    unsigned index;
    long long t;
    unsigned tag;
    bool operator==(Hit const&) const = default;
};

std::ostream& operator<<(std::ostream& os, Hit const& h)
{
    return os << h.file << "#" << h.index << " t=" << h.t << " tag=" << h.tag;
}

Hit CurrentHit(CHistoricTable::ReadContext const& context)
{
    char name[32];
    context.m_FileIterator->second.GetFileName(name);
    return Hit {name, context.m_nRecordIndex, context.GetRecordTimestamp(), context.m_pRecord[8]};
}

// Table with files
//   A [02-28 17:36, 04-14 05:52): a1 at its start, a2, a3 (earlier than a2), a4 (same time as a2)
//   B [04-14 05:52, 05-07 00:00): b1 at its start, b2
//   E [05-07 00:00, 05-29 18:08): an empty file
//   C [05-29 18:08, 06-21 12:16): c1
//   D [06-21 12:16, +1 period):   an entry whose file was never created
class HistoricTableReadFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        table = std::make_unique<ScopedTable>(ZVFileSystem::GetInstance(), kSize, summary, dir.Path());
        Add(aStart, 1);
        Add(Utc(2024, 3, 5), 2);
        Add(Utc(2024, 3, 1), 3);
        Add(Utc(2024, 3, 5), 4);
        Add(bStart, 5);
        Add(Utc(2024, 4, 20), 6);
        Add(Utc(2024, 6, 1), 7);
        ASSERT_EQ((*table)->FlushRecords(nullptr), 7u);
        (*table)->LockWrite();
        (*table)->AddNewFile(eStart, cStart);
        (*table)->AddNewFile(cEnd, cEnd + CHistoricTable::FilePeriod);
        (*table)->UnLockWrite();
        WriteBytesToFile(dir.File(nameE), {});
        ASSERT_EQ(RecordFileNames(dir.Path()), (std::vector<std::string> {nameA, nameB, nameE, nameC}));
        (*table)->GetLock().LockRead();
    }
    void TearDown() override { (*table)->GetLock().UnLockRead(); }

    void Add(long long t, unsigned tag)
    {
        (*table)->Write(t, tag);
        hits[tag] = t;
    }
    Hit H(std::string const& file, unsigned index, unsigned tag) const
    {
        return Hit {file, index, hits.at(tag), static_cast<unsigned char>(tag * 31 + 8)};
    }

    // Every record of a read begun by begin.
    std::vector<Hit> ReadAll(std::function<bool(CHistoricTable::ReadContext&)> const& begin)
    {
        std::vector<Hit> all;
        for (bool ok = begin(context); ok; ok = (*table)->NextRecord(context))
            all.push_back(CurrentHit(context));
        (*table)->EndRead(context);
        return all;
    }

    long long const aStart = Utc(2024, 2, 28, 17, 36), bStart = Utc(2024, 4, 14, 5, 52);
    long long const eStart = Utc(2024, 5, 7), cStart = Utc(2024, 5, 29, 18, 8), cEnd = Utc(2024, 6, 21, 12, 16);
    std::string const nameA = "202402281736_202404140552.zvhis", nameB = "202404140552_202405070000.zvhis";
    std::string const nameE = "202405070000_202405291808.zvhis", nameC = "202405291808_202406211216.zvhis";
    ZVTestTempDir dir;
    HistoricTableErrorSummary summary;
    std::unique_ptr<ScopedTable> table;
    std::map<unsigned, long long> hits;
    CHistoricTable::ReadContext context;
};

TEST_F(HistoricTableReadFixture, ReadsByTimeRange)
{
    struct Case {
        char const* what;
        long long start, end;
        std::vector<Hit> expected;
        unsigned filesOpened;
    } const cases[] = {
        {"everything, files by end time, records in file order",
         0,
         LLONG_MAX,
         {H(nameA, 0, 1), H(nameA, 1, 2), H(nameA, 2, 3), H(nameA, 3, 4), H(nameB, 0, 5), H(nameB, 1, 6),
          H(nameC, 0, 7)},
         5},
        {"one instant yields only records stamped exactly then", Utc(2024, 3, 5), Utc(2024, 3, 5),
         {H(nameA, 1, 2), H(nameA, 3, 4)}, 1},
        {"a range ending at a file's start finds only records at that start", Utc(2024, 3, 10), bStart,
         {H(nameB, 0, 5)}, 2},
        {"both bounds inclusive across files", Utc(2024, 3, 5), Utc(2024, 6, 1),
         {H(nameA, 1, 2), H(nameA, 3, 4), H(nameB, 0, 5), H(nameB, 1, 6), H(nameC, 0, 7)}, 4},
        {"a gap between records", Utc(2024, 5, 10), Utc(2024, 5, 20), {}, 1},
        {"before every file", 0, aStart - 1, {}, 0},
        {"start after end", Utc(2024, 6, 1), Utc(2024, 3, 1), {}, 0},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(ReadAll([&](auto& ctx) { return (*table)->BeginRead(c.start, c.end, ctx); }), c.expected)
            << c.what;
        EXPECT_EQ(context.m_nFilesOpened, c.filesOpened) << c.what;
        EXPECT_FALSE(context.m_pFile->IsFileOpen()) << c.what;
    }
    // A further NextRecord after the end of a read stays at the end.
    EXPECT_FALSE((*table)->NextRecord(context));
}

TEST_F(HistoricTableReadFixture, ReadsToAnUpperBoundFromThePreviousFile)
{
    struct Case {
        char const* what;
        long long time;
        std::vector<Hit> expected;
    } const cases[] = {
        {"in B: all of A, then B up to the time", Utc(2024, 4, 20) - 1,
         {H(nameA, 0, 1), H(nameA, 1, 2), H(nameA, 2, 3), H(nameA, 3, 4), H(nameB, 0, 5)}},
        {"in C: from the (empty) file before it on", Utc(2024, 6, 2), {H(nameC, 0, 7)}},
        {"in the oldest file: no file before it", Utc(2024, 3, 2), {H(nameA, 0, 1), H(nameA, 2, 3)}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(ReadAll([&](auto& ctx) { return (*table)->BeginReadFLowerBound(c.time, ctx); }), c.expected)
            << c.what;
}

TEST_F(HistoricTableReadFixture, ReadsOneNamedFile)
{
    struct Case {
        char const* what;
        std::string name;
        std::vector<Hit> expected;
    } const cases[] = {
        {"every record of the file and nothing after it", nameA,
         {H(nameA, 0, 1), H(nameA, 1, 2), H(nameA, 2, 3), H(nameA, 3, 4)}},
        {"the file before the gap", nameB, {H(nameB, 0, 5), H(nameB, 1, 6)}},
        {"an empty file yields nothing, not the next file's records", nameE, {}},
        {"an entry without a file", SpanName(cEnd, cEnd + CHistoricTable::FilePeriod), {}},
        {"a span nobody has", "202401010000_202402281736.zvhis", {}},
        {"the end of a file with another start", "202403010000_202404140552.zvhis", {}},
        {"not a file name", "202402281736-202404140552.zvhis", {}},
        {"too short", "202402281736_20240414055.zvhis", {}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(ReadAll([&](auto& ctx) {
                      return (*table)->BeginReadFile(c.name.c_str(), static_cast<unsigned>(c.name.size()), ctx);
                  }),
                  c.expected)
            << c.what;
}

TEST_F(HistoricTableReadFixture, ReadsOneRecordByIndex)
{
    struct Case {
        std::string name;
        unsigned index;
        bool found;
        unsigned tag;
    } const cases[] = {
        {nameA, 0, true, 1},
        {nameA, 2, true, 3},   // in file order, not time order
        {nameA, 3, true, 4},
        {nameA, 4, false, 0},  // the record count
        {nameC, 0, true, 7},
        {nameE, 0, false, 0},
        {"202403010000_202404140552.zvhis", 0, false, 0},
    };
    for (auto const& c : cases) {
        bool found = (*table)->BeginReadRecord(c.name.c_str(), static_cast<unsigned>(c.name.size()), c.index, context);
        EXPECT_EQ(found, c.found) << c.name << " " << c.index;
        if (found && c.found) {
            EXPECT_EQ(CurrentHit(context), H(c.name, c.index, c.tag));
            // A one-record read has no next record; its file stays open until EndRead.
            EXPECT_FALSE((*table)->NextRecord(context));
            EXPECT_TRUE(context.m_pFile->IsFileOpen());
        }
        (*table)->EndRead(context);
        EXPECT_FALSE(context.m_pFile->IsFileOpen());
    }
}

TEST(HistoricTableRead, EmptyAndOneRecordTables)
{
    ZVTestTempDir dir;
    HistoricTableErrorSummary summary;
    ScopedTable table(ZVFileSystem::GetInstance(), kSize, summary, dir.Path());
    CHistoricTable::ReadContext context;
    table->GetLock().LockRead();
    EXPECT_FALSE(table->BeginRead(0, LLONG_MAX, context));
    EXPECT_FALSE(table->NextRecord(context));
    EXPECT_FALSE(table->BeginReadFLowerBound(Utc(2024, 1, 1), context));
    table->EndRead(context);
    table->GetLock().UnLockRead();

    long long const t = Utc(2024, 3, 5);
    table->Write(t, 3);
    table->FlushRecords(nullptr);
    table->GetLock().LockRead();
    ASSERT_TRUE(table->BeginRead(t, t, context));
    EXPECT_EQ(context.GetRecordTimestamp(), t);
    EXPECT_EQ(context.m_nRecordIndex, 0u);
    EXPECT_FALSE(table->NextRecord(context));
    table->EndRead(context);
    EXPECT_FALSE(table->BeginRead(t + 1, LLONG_MAX, context));
    EXPECT_EQ(context.m_nRecordsRead, 1u);
    table->EndRead(context);
    table->GetLock().UnLockRead();
}

TEST(HistoricTableRead, LongFilesOfAnyRecordSizeReadWhole)
{
    struct Case {
        unsigned size;
        unsigned count;
    } const cases[] = {{16, 10000}, {512, 300}, {100000, 3}, {8, 9000}};
    for (auto const& c : cases) {
        ZVTestTempDir dir;
        HistoricTableErrorSummary summary;
        ScopedTable table(ZVFileSystem::GetInstance(), c.size, summary, dir.Path());
        long long const t0 = Utc(2024, 3, 5);
        for (unsigned i = 0; i < c.count; ++i)
            table->Write(t0 + i, i);
        ASSERT_EQ(table->FlushRecords(nullptr), c.count);
        // A partial record at the end is neither counted nor read.
        std::string name = RecordFileNames(dir.Path()).at(0);
        {
            std::ofstream out(dir.File(name), std::ios::binary | std::ios::app);
            out << "part";
        }
        CHistoricTable::ReadContext context;
        table->GetLock().LockRead();
        unsigned n = 0;
        bool same = true;
        for (bool ok = table->BeginRead(0, LLONG_MAX, context); ok; ok = table->NextRecord(context), ++n) {
            auto expected = MakeRecord(c.size, t0 + n, n);
            same = same && context.m_nRecordIndex == n &&
                   std::equal(expected.begin(), expected.end(), context.m_pRecord);
        }
        EXPECT_TRUE(same) << c.size;
        EXPECT_EQ(n, c.count) << c.size;
        EXPECT_EQ(context.m_nRecordsRead, c.count) << c.size;
        table->EndRead(context);

        // A range in the middle reports the records' own indices.
        ASSERT_TRUE(table->BeginRead(t0 + c.count / 2, t0 + c.count / 2, context));
        EXPECT_EQ(context.m_nRecordIndex, c.count / 2);
        EXPECT_FALSE(table->NextRecord(context));
        table->EndRead(context);
        table->GetLock().UnLockRead();
    }
}

}  // namespace

}  // namespace ZV_TEST_FILE_ID
