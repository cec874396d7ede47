// The historic record table's standby replication: a main and a standby table,
// each over its own folder, exchanging request and reply bodies until the
// standby's files equal the main's byte for byte; and bodies that are
// truncated, corrupt or out of turn.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryOutputBuffer.h"
#include "BinaryStreamTestSupport.h"
#include "HistoricTableTestSupport.h"
#include "OutputLog.h"
#include "ZVTestLogText.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using ZVTestLog::LogHas;
using ZVTestLog::LogText;

using namespace historytest;

using namespace streamtest;

namespace {

unsigned short const kVersion = 69;
long long const kMinute = CHistoricTable::MinuteUnits;
long long const kEndMarker = CHistoricTable::StandbyEndMarker;

// A body of the first n bytes.
std::unique_ptr<BinaryOutputBuffer> BodyOf(std::vector<unsigned char> const& bytes, size_t n)
{
    auto body = std::make_unique<BinaryOutputBuffer>(BinaryStringLengthNotAllowed);
    if (n > 0)
        body->Write(bytes.data(), static_cast<unsigned>(n));
    return body;
}

// Builds a body by hand.
class Body {
public:
    Body& U8(unsigned char v)
    {
        m_Out << v;
        return *this;
    }
    Body& U32(unsigned int v)
    {
        m_Out << v;
        return *this;
    }
    Body& I64(long long v)
    {
        m_Out.WriteInt64(v);
        return *this;
    }
    Body& Record(unsigned size, long long t, unsigned tag)
    {
        auto r = MakeRecord(size, t, tag);
        m_Out.Write(r.data(), size);
        return *this;
    }
    std::vector<unsigned char> Bytes() const { return BytesOf(m_Out); }

private:
    BinaryOutputBuffer m_Out {BinaryStringLengthNotAllowed};
};

// A main and a standby table over two folders, and the exchanges between
// them.
class StandbyPair {
public:
    explicit StandbyPair(unsigned recordSize, ZVFileSystemInterface* mainFs = ZVFileSystem::GetInstance(),
                         ZVFileSystemInterface* standbyFs = ZVFileSystem::GetInstance())
        : recordSize(recordSize),
          main(mainFs, recordSize, mainSummary, mainDir.Path()),
          standby(standbyFs, recordSize, standbySummary, standbyDir.Path())
    {
    }

    // The standby applies a request; its reply goes into reply.
    void Apply(BinaryOutputBuffer const& request, BinaryOutputBuffer& reply)
    {
        CBinaryInputFromBinaryOutputBuffer in(request);
        EXPECT_TRUE(standby->StandbyProcessRequest(&standbyLog, kVersion, in, reply, lastAdded))
            << LogText(standbyLog);
        // The standby read exactly the request: every announced count matched.
        EXPECT_TRUE(in.IsEOF());
    }
    void Answer(BinaryOutputBuffer const& reply)
    {
        CBinaryInputFromBinaryOutputBuffer in(reply);
        EXPECT_TRUE(main->MainProcessStandbyReply(&mainLog, kVersion, in)) << LogText(mainLog);
        EXPECT_TRUE(in.IsEOF());
    }
    // One request and its reply; false when the main had nothing to send.
    bool Exchange()
    {
        BinaryOutputBuffer request(BinaryStringLengthNotAllowed);
        if (!main->MainGetNextStandbyRequest(kVersion, request)) {
            EXPECT_EQ(request.GetTotalDataSize(), 0u);
            return false;
        }
        lastRequestBytes = request.GetTotalDataSize();
        BinaryOutputBuffer reply(BinaryStringLengthNotAllowed);
        Apply(request, reply);
        Answer(reply);
        return true;
    }
    // Exchanges until the main has nothing more to send (bounded).
    void Converge()
    {
        int exchanges = 0;
        while (Exchange())
            ASSERT_LT(++exchanges, 1000) << "the transfer does not come to an end";
        EXPECT_EQ(main->m_TransferState, CHistoricTable::TransferStateActiveWaiting);
        EXPECT_FALSE(main->MainHasDataToTransfer());
    }
    void WriteAndFlush(std::vector<long long> const& times)
    {
        for (long long t : times)
            main->Write(t, tag++);
        main->FlushRecords(&mainLog);
    }

    unsigned const recordSize;
    ZVTestTempDir mainDir, standbyDir;
    HistoricTableErrorSummary mainSummary, standbySummary;
    ScopedTable main, standby;
    COutputLogToRawList mainLog, standbyLog;
    unsigned lastAdded = 0;
    size_t lastRequestBytes = 0;
    unsigned tag = 0;
};

// The standby's folder and file map equal the main's, file by file, byte for byte.
void ExpectSameTables(StandbyPair& p)
{
    std::vector<std::string> names = RecordFileNames(p.mainDir.Path());
    ASSERT_EQ(names, RecordFileNames(p.standbyDir.Path()));
    for (auto const& name : names)
        EXPECT_TRUE(ReadWholeFile(p.mainDir.File(name)) == ReadWholeFile(p.standbyDir.File(name))) << name;
    auto entries = [](TestHistoricTable& t) {
        std::map<long long, std::pair<long long, uint32_t>> m;
        for (auto const& [end, file] : t.m_Files)
            m[end] = {file.m_StartTime, file.m_nRecords};
        return m;
    };
    EXPECT_EQ(entries(*p.main), entries(*p.standby));
}

long long const kStart = Utc(2024, 3, 5, 14, 7);

// n record times one minute apart from start, in time order.
std::vector<long long> Minutes(long long start, unsigned n)
{
    std::vector<long long> times;
    for (unsigned i = 0; i < n; ++i)
        times.push_back(start + i * kMinute + 7 * CZVTimeInterval::Second);
    return times;
}

TEST(HistoricTableStandby, TransferStateTexts)
{
    struct Case {
        int state;
        char const* text;
    } const cases[] = {{0, "Inactive"}, {1, "ActiveQueryState"}, {2, "ActiveWaiting"},
                       {3, "ActiveTransferIncrement"}, {4, "???"}, {-1, "???"}};
    for (auto const& c : cases)
        EXPECT_STREQ(CHistoricTable::GetTransferStateText(static_cast<CHistoricTable::TransferState>(c.state)),
                     c.text);
}

TEST(HistoricTableStandby, QueriesFirstThenSendsOnlyWhenThereIsData)
{
    StandbyPair p(32);
    EXPECT_TRUE(p.main->MainHasDataToTransfer());
    BinaryOutputBuffer query(BinaryStringLengthNotAllowed);
    ASSERT_TRUE(p.main->MainGetNextStandbyRequest(kVersion, query));
    EXPECT_EQ(BytesOf(query), std::vector<unsigned char> {1});
    EXPECT_FALSE(p.main->IsStandbyTransferActive());

    // Nothing more until the reply arrives.
    BinaryOutputBuffer none(BinaryStringLengthNotAllowed);
    EXPECT_FALSE(p.main->MainGetNextStandbyRequest(kVersion, none));
    EXPECT_FALSE(p.main->MainGetNextStandbyRequestForUpdate(kVersion, none));
    EXPECT_EQ(none.GetTotalDataSize(), 0u);

    BinaryOutputBuffer reply(BinaryStringLengthNotAllowed);
    p.Apply(query, reply);
    EXPECT_EQ(BytesOf(reply), (std::vector<unsigned char> {1, 0, 0, 0, 0}));
    p.Answer(reply);
    EXPECT_TRUE(p.main->IsStandbyTransferActive());
    EXPECT_FALSE(p.main->MainHasDataToTransfer());
    EXPECT_FALSE(p.main->MainGetNextStandbyRequest(kVersion, none));

    p.WriteAndFlush(Minutes(kStart, 3));
    EXPECT_TRUE(p.main->MainHasDataToTransfer());
    ASSERT_TRUE(p.Exchange());
    EXPECT_EQ(p.lastAdded, 3u);
    EXPECT_TRUE(LogHas(p.standbyLog, "Standby update: Added 3 records"));
    EXPECT_FALSE(p.main->MainHasDataToTransfer());
    ExpectSameTables(p);

    p.main->MainResetTransferState();
    EXPECT_EQ(p.main->m_TransferState, CHistoricTable::TransferStateInactive);
    EXPECT_TRUE(p.main->MainHasDataToTransfer());
    for (auto const& [end, file] : p.main->m_Files)
        EXPECT_EQ(file.m_nRecordsTransferred, 0u);
    // The standby already holds the file: the query finds it and nothing is sent again.
    p.Converge();
    EXPECT_EQ(p.lastAdded, 0u);
    ExpectSameTables(p);
}

TEST(HistoricTableStandby, UpdatesCarryAtMost128KiBOfRecords)
{
    struct Case {
        unsigned recordSize;
        unsigned perRequest;
    } const cases[] = {{512, 256}, {20, 6553}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.recordSize);
        StandbyPair p(c.recordSize);
        std::vector<long long> times;
        for (unsigned i = 0; i < c.perRequest * 2 + 5; ++i)
            times.push_back(kStart + i * CZVTimeInterval::Second);
        p.WriteAndFlush(times);

        ASSERT_TRUE(p.Exchange());   // query
        ASSERT_TRUE(p.Exchange());
        EXPECT_EQ(p.lastAdded, c.perRequest);
        EXPECT_LE(p.lastAdded * c.recordSize, CHistoricTable::StandbyRecordBytesPerRequest);
        ASSERT_TRUE(p.Exchange());
        EXPECT_EQ(p.lastAdded, c.perRequest);
        ASSERT_TRUE(p.Exchange());
        EXPECT_EQ(p.lastAdded, 5u);
        p.Converge();
        ExpectSameTables(p);
    }
}

TEST(HistoricTableStandby, StandbyFilesThatDifferFromTheMainAreReplaced)
{
    unsigned const size = 32;
    StandbyPair p(size);
    long long const second = kStart + 40 * 24 * 60 * kMinute;   // in the next file
    p.WriteAndFlush(Minutes(kStart, 10));
    p.WriteAndFlush(Minutes(second, 4));
    ASSERT_EQ(p.main->m_Files.size(), 2u);
    std::string const shortName = SpanName(p.main->m_Files.begin()->second.m_StartTime,
                                           p.main->m_Files.begin()->first);
    std::string const sameName = SpanName(p.main->m_Files.rbegin()->second.m_StartTime,
                                          p.main->m_Files.rbegin()->first);
    std::string const unknownName = "203001010000_203001020000.zvhis";

    // The standby holds the first file with fewer records, the second in
    // full, and a file the main does not know.
    auto full = ReadWholeFile(p.mainDir.File(shortName));
    WriteBytesToFile(p.standbyDir.File(shortName),
                     std::vector<unsigned char>(full.begin(), full.begin() + 6 * size));
    std::filesystem::copy_file(p.mainDir.File(sameName), p.standbyDir.File(sameName));
    WriteBytesToFile(p.standbyDir.File(unknownName), MakeRecord(size, Utc(2030, 1, 1, 1), 9));
    p.standby->InitialiseFromPath(CZVFilePath(p.standbyDir.Path()));

    ASSERT_TRUE(p.Exchange());   // query
    std::list<long long> expected {p.main->m_Files.begin()->first, Utc(2030, 1, 2)};
    EXPECT_EQ(p.main->m_DeletedFiles, expected);
    ASSERT_TRUE(p.Exchange());
    EXPECT_EQ(p.lastAdded, 10u);   // the short file whole, nothing of the one that matched
    EXPECT_TRUE(LogHas(p.standbyLog, "Standby Update deleted file '" + shortName + "' (6 records)"));
    EXPECT_TRUE(LogHas(p.standbyLog, "Standby Update deleted file '" + unknownName + "' (1 records)"));
    EXPECT_FALSE(LogHas(p.standbyLog, sameName));
    p.Converge();
    ExpectSameTables(p);
}

TEST(HistoricTableStandby, FileThatCannotBeDeletedStaysOnTheStandby)
{
    StandbyPair p(32);
    ASSERT_TRUE(p.Exchange());   // query: the standby is empty
    // A folder in place of the file: it cannot be erased as a file.
    std::string const name = "203001010000_203001020000.zvhis";
    std::filesystem::create_directories(p.standbyDir.File(name) + "/inside");
    p.standby->AddNewFile(Utc(2030, 1, 1), Utc(2030, 1, 2));

    Body request;
    request.U8(2).U32(1).I64(Utc(2030, 1, 2)).U32(0).U32(32).I64(kEndMarker);
    auto bytes = request.Bytes();
    auto body = BodyOf(bytes, bytes.size());
    BinaryOutputBuffer reply(BinaryStringLengthNotAllowed);
    p.Apply(*body, reply);
    EXPECT_TRUE(LogHas(p.standbyLog, "Error deleting file '" + name + "'. Error " + std::to_string(EISDIR) + ": "))
        << LogText(p.standbyLog);
    EXPECT_EQ(p.standby->m_Files.count(Utc(2030, 1, 2)), 1u);
}

// A file of 60 records in time order, on both tables, then something done on
// the main between two exchanges; the standby must end up equal.
TEST(HistoricTableStandby, RepeatsSplitsAndDeletionsInTheMainsOrder)
{
    unsigned const size = 64;
    unsigned const perFile = 20;   // split point: the 21st record
    struct Case {
        char const* what;
        std::function<void(StandbyPair&)> between;
    } const cases[] = {
        {"split, then the first part trimmed",
         [&](StandbyPair& p) {
             EXPECT_TRUE(p.main->SplitLargestFile(nullptr, perFile));
             ASSERT_EQ(p.main->m_Files.size(), 2u);
             EXPECT_EQ(p.main->TrimFilesToGetTargetNumberOfRecords(nullptr, 39), 1);
         }},
        {"split, then the second part split out of time order",
         [&](StandbyPair& p) {
             EXPECT_TRUE(p.main->SplitLargestFile(nullptr, perFile));
             p.WriteAndFlush({kStart + 30 * kMinute});   // late: the second part is out of order now
             EXPECT_TRUE(p.main->SplitLargestFile(nullptr, perFile));
             EXPECT_EQ(p.main->m_Files.size(), 3u);
         }},
        {"split after a query found the standby's copy behind",
         [&](StandbyPair& p) {
             p.WriteAndFlush({kStart + 60 * kMinute});
             p.main->MainResetTransferState();
             ASSERT_TRUE(p.Exchange());   // query: the standby's file is one record short
             EXPECT_EQ(p.main->m_DeletedFiles.size(), 1u);
             EXPECT_TRUE(p.main->SplitLargestFile(nullptr, perFile));
         }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        StandbyPair p(size);
        p.WriteAndFlush(Minutes(kStart, 60));
        p.Converge();
        c.between(p);
        p.Converge();
        ExpectSameTables(p);
    }
}

TEST(HistoricTableStandby, DeletionsAndSplitsMadeWhileAnUpdateTravelsGoWithTheNextOne)
{
    unsigned const size = 64;
    StandbyPair p(size);
    long long const later = kStart + 40 * 24 * 60 * kMinute;   // in the next file
    p.WriteAndFlush(Minutes(kStart, 10));
    p.Converge();
    p.WriteAndFlush(Minutes(later, 60));

    BinaryOutputBuffer request(BinaryStringLengthNotAllowed);
    ASSERT_TRUE(p.main->MainGetNextStandbyRequest(kVersion, request));
    // While the update travels the main trims its oldest file and splits the newest.
    EXPECT_EQ(p.main->TrimFilesToGetTargetNumberOfRecords(nullptr, 59), 1);
    EXPECT_TRUE(p.main->SplitLargestFile(nullptr, 20));
    ASSERT_EQ(p.main->m_DeletedFiles.size(), 1u);
    ASSERT_EQ(p.main->m_SplitCommands.size(), 1u);

    BinaryOutputBuffer reply(BinaryStringLengthNotAllowed);
    p.Apply(request, reply);
    EXPECT_EQ(p.lastAdded, 60u);
    p.Answer(reply);
    // The reply confirms only what the request carried.
    EXPECT_EQ(p.main->m_DeletedFiles.size(), 1u);
    EXPECT_EQ(p.main->m_SplitCommands.size(), 1u);
    EXPECT_TRUE(p.main->MainHasDataToTransfer());
    p.Converge();
    EXPECT_TRUE(p.main->m_DeletedFiles.empty());
    EXPECT_TRUE(p.main->m_SplitCommands.empty());
    ExpectSameTables(p);
}

// Records written, trimmed and split on the main at random points of the
// exchanges, with messages lost on the link now and then; at the end the
// standby's files equal the main's.
TEST(HistoricTableStandby, ConvergesWhileTheMainWritesTrimsAndSplits)
{
    struct Case {
        unsigned seed;
        bool loseMessages;
        // The main keeps its limit as it writes (KeepRecordLimit), with now
        // and then a burst of more records within a minute than the limit.
        bool keepLimit;
    } const cases[] = {{1, false, false}, {2, false, false}, {3, true, false}, {4, true, false},
                       {5, false, true},  {6, false, true},  {7, true, true}};
    unsigned const size = 2048;   // 64 records per update
    for (auto const& c : cases) {
        SCOPED_TRACE(c.seed);
        StandbyPair p(size);
        std::mt19937 rng(c.seed);
        long long now = Utc(2024, 3, 1);
        auto writeSome = [&] {
            std::vector<long long> times;
            if (c.keepLimit && rng() % 8 == 0) {
                now += kMinute;
                for (unsigned n = 200; n > 0; --n)
                    times.push_back(now += CZVTimeInterval::Second / 10);
            }
            for (unsigned n = rng() % 6 + 1; n > 0; --n) {
                now += static_cast<long long>(rng() % 360 + 1) * kMinute + 3 * CZVTimeInterval::Second;
                // Now and then a late record, which puts a file out of time order.
                times.push_back(rng() % 20 == 0 ? now - static_cast<long long>(rng() % 900 + 1) * kMinute : now);
            }
            p.WriteAndFlush(times);
        };
        auto work = [&] {
            writeSome();
            if (c.keepLimit)
                p.main->KeepRecordLimit(&p.mainLog, 150, 20 * size);
            if (rng() % 2 == 0)
                p.main->HouseKeepFiles(&p.mainLog, 150, 20 * size);
        };
        auto lost = [&] { return c.loseMessages && rng() % 8 == 0; };

        for (int step = 0; step < 100; ++step) {
            work();
            BinaryOutputBuffer request(BinaryStringLengthNotAllowed);
            if (!p.main->MainGetNextStandbyRequest(kVersion, request))
                continue;
            if (rng() % 2 == 0)
                work();
            if (lost()) {
                p.main->MainResetTransferState();
                continue;
            }
            BinaryOutputBuffer reply(BinaryStringLengthNotAllowed);
            p.Apply(request, reply);
            if (rng() % 2 == 0)
                work();
            if (lost()) {
                p.main->MainResetTransferState();
                continue;
            }
            p.Answer(reply);
        }
        p.Converge();
        ExpectSameTables(p);
        // The run did what it is meant to exercise: the standby repeated
        // splits and deletions of the main.
        EXPECT_TRUE(LogHas(p.mainLog, "Deleted expired file"));
        EXPECT_TRUE(LogHas(p.standbyLog, "Standby Update deleted file"));
        EXPECT_TRUE(LogHas(p.standbyLog, ") -> "));
        if (c.keepLimit) {
            EXPECT_TRUE(LogHas(p.mainLog, "Closed "));
            EXPECT_TRUE(LogHas(p.mainLog, "Dropped the oldest"));
        }
    }
}

// As in the server: the transfer runs on its own thread while another thread
// writes, flushes and housekeeps the main and a third one reads it.
TEST(HistoricTableStandby, TransferRunsBesideWritersReadersAndHousekeeping)
{
    unsigned const size = 256;
    StandbyPair p(size);
    std::atomic<bool> done {false};
    std::thread writer([&] {
        long long t = Utc(2024, 3, 1);
        for (unsigned i = 0; i < 150; ++i) {
            for (unsigned k = 0; k < 5; ++k) {
                t += 97 * kMinute;
                p.main->Write(t, i * 5 + k);
            }
            p.main->FlushRecords(nullptr);
            p.main->HouseKeepFiles(nullptr, 400, 30 * size);
        }
        done = true;
    });
    std::thread reader([&] {
        CHistoricTable::ReadContext context;
        while (!done) {
            p.main->GetLock().LockRead();
            for (bool found = p.main->BeginRead(0, INT64_MAX, context); found; found = p.main->NextRecord(context)) {
            }
            p.main->EndRead(context);
            p.main->GetLock().UnLockRead();
        }
    });
    while (!done)
        if (!p.Exchange())
            std::this_thread::yield();
    writer.join();
    reader.join();
    p.Converge();
    ExpectSameTables(p);
}

TEST(HistoricTableStandby, BlockCountIsTheNumberOfRecordsThatFollow)
{
    unsigned const size = 32;
    FaultyFileSystem fs;
    StandbyPair p(size, &fs);
    long long const second = kStart + 40 * 24 * 60 * kMinute;
    p.WriteAndFlush(Minutes(kStart, 5));
    p.WriteAndFlush(Minutes(second, 10));
    std::string const first = SpanName(p.main->m_Files.begin()->second.m_StartTime, p.main->m_Files.begin()->first);
    std::string const last = SpanName(p.main->m_Files.rbegin()->second.m_StartTime, p.main->m_Files.rbegin()->first);
    // The first file cannot be read; the second was cut short outside the
    // table, half-way into its seventh record, while its entry still counts 10.
    fs.plan.failRead.Set(first);
    auto bytes = ReadWholeFile(p.mainDir.File(last));
    WriteBytesToFile(p.mainDir.File(last), std::vector<unsigned char>(bytes.begin(), bytes.begin() + 6 * size + 9));

    ASSERT_TRUE(p.Exchange());   // query
    ASSERT_TRUE(p.Exchange());
    EXPECT_EQ(p.lastAdded, 6u);
    EXPECT_EQ(ReadWholeFile(p.standbyDir.File(last)),
              std::vector<unsigned char>(bytes.begin(), bytes.begin() + 6 * size));
    EXPECT_FALSE(std::filesystem::exists(p.standbyDir.File(first)));
}

TEST(HistoricTableStandby, RecordsTheStandbyCannotWriteAreCountedAsLost)
{
    FaultyFileSystem fs;
    fs.plan.failOpen.Set();
    StandbyPair p(32, ZVFileSystem::GetInstance(), &fs);
    p.WriteAndFlush(Minutes(kStart, 4));
    ASSERT_TRUE(p.Exchange());
    ASSERT_TRUE(p.Exchange());
    EXPECT_EQ(p.lastAdded, 4u);
    EXPECT_EQ(p.standbySummary.GetRecordLostCount(), 4u);
}

// --- bodies from a partner that cannot be trusted

TEST(HistoricTableStandby, StandbyRefusesBadRequests)
{
    unsigned const size = 64;
    long long const start = Utc(2024, 3, 1);
    long long const end = Utc(2024, 3, 2);
    struct Case {
        char const* what;
        std::vector<unsigned char> body;
        char const* message;
    } const cases[] = {
        {"empty", {}, "HistoricTable standby update exception: EOF Exception"},
        {"unknown type", Body().U8(7).Bytes(), "HistoricTable standby update received the invalid request type 7"},
        {"deletion count beyond the body", Body().U8(2).U32(0xFFFFFFFFu).I64(end).Bytes(),
         "HistoricTable standby update exception: EOF Exception"},
        {"split count beyond the body", Body().U8(2).U32(0).U32(0x40000000u).I64(start).Bytes(),
         "HistoricTable standby update exception: EOF Exception"},
        {"record count beyond the body",
         Body().U8(2).U32(0).U32(0).U32(size).I64(start).I64(end).U32(0xFFFFFFFFu).Record(size, start, 1).Bytes(),
         "HistoricTable standby update exception: EOF Exception"},
        {"record size of another table", Body().U8(2).U32(0).U32(0).U32(20).I64(kEndMarker).Bytes(),
         "HistoricTable standby update exception: HistoricTable wrong record size received"},
        {"span that ends before it starts",
         Body().U8(2).U32(0).U32(0).U32(size).I64(end).I64(start).U32(0).I64(kEndMarker).Bytes(),
         "HistoricTable standby update exception: HistoricTable invalid file span received"},
        {"span not on whole minutes",
         Body().U8(2).U32(0).U32(0).U32(size).I64(start).I64(end + 1).U32(0).I64(kEndMarker).Bytes(),
         "HistoricTable standby update exception: HistoricTable invalid file span received"},
        {"no end marker",
         Body().U8(2).U32(0).U32(0).U32(size).I64(start).I64(end).U32(1).Record(size, start, 1).Bytes(),
         "HistoricTable standby update exception: EOF Exception"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        ZVTestTempDir dir;
        HistoricTableErrorSummary summary;
        ScopedTable standby(ZVFileSystem::GetInstance(), size, summary, dir.Path());
        COutputLogToRawList log;
        auto body = BodyOf(c.body, c.body.size());
        CBinaryInputFromBinaryOutputBuffer in(*body);
        BinaryOutputBuffer reply(BinaryStringLengthNotAllowed);
        unsigned added = 99;
        EXPECT_FALSE(standby->StandbyProcessRequest(&log, kVersion, in, reply, added));
        EXPECT_EQ(added, 0u);
        EXPECT_EQ(reply.GetTotalDataSize(), 0u);
        EXPECT_TRUE(LogHas(log, c.message)) << LogText(log);
        EXPECT_TRUE(RecordFileNames(dir.Path()).empty());
    }

    ZVTestTempDir dir;
    HistoricTableErrorSummary summary;
    ScopedTable standby(ZVFileSystem::GetInstance(), size, summary, dir.Path());
    COutputLogToRawList log;
    Body mismatch;
    mismatch.U8(2).U32(0).U32(0).U32(20);
    auto bytes = mismatch.Bytes();
    auto body = BodyOf(bytes, bytes.size());
    CBinaryInputFromBinaryOutputBuffer in(*body);
    BinaryOutputBuffer reply(BinaryStringLengthNotAllowed);
    unsigned added = 0;
    EXPECT_FALSE(standby->StandbyProcessRequest(&log, kVersion, in, reply, added));
    EXPECT_TRUE(LogHas(log, "Record size missmatch.  Rx record size is 20, but table record size is 64."));
}

TEST(HistoricTableStandby, TruncatedUpdateWritesNoRecord)
{
    unsigned const size = 32;
    StandbyPair p(size);
    p.WriteAndFlush(Minutes(kStart, 3));
    p.WriteAndFlush(Minutes(kStart + 40 * 24 * 60 * kMinute, 2));
    ASSERT_TRUE(p.Exchange());   // query
    BinaryOutputBuffer request(BinaryStringLengthNotAllowed);
    ASSERT_TRUE(p.main->MainGetNextStandbyRequest(kVersion, request));
    auto bytes = BytesOf(request);
    for (size_t n = 0; n < bytes.size(); ++n) {
        auto body = BodyOf(bytes, n);
        CBinaryInputFromBinaryOutputBuffer in(*body);
        BinaryOutputBuffer reply(BinaryStringLengthNotAllowed);
        unsigned added = 0;
        ASSERT_FALSE(p.standby->StandbyProcessRequest(nullptr, kVersion, in, reply, added)) << n;
        EXPECT_EQ(reply.GetTotalDataSize(), 0u) << n;
    }
    EXPECT_TRUE(RecordFileNames(p.standbyDir.Path()).empty());
    // The whole request still applies over what the broken ones left.
    BinaryOutputBuffer reply(BinaryStringLengthNotAllowed);
    p.Apply(request, reply);
    p.Answer(reply);
    ExpectSameTables(p);
}

TEST(HistoricTableStandby, MainRefusesBadReplies)
{
    struct Case {
        char const* what;
        int state;   // the main's state when the reply arrives
        std::vector<unsigned char> body;
        char const* message;
    } const cases[] = {
        {"empty", 1, {}, "MainProcessStandbyReply() - Exception EOF Exception"},
        {"unknown type", 1, Body().U8(9).Bytes(), "MainProcessStandbyReply() - Invalid reply type 9"},
        {"file count beyond the body", 1, Body().U8(1).U32(0xFFFFFFFFu).I64(1).Bytes(),
         "MainProcessStandbyReply() - Exception EOF Exception"},
        {"last file cut short", 1,
         Body().U8(1).U32(2).I64(kStart).I64(kStart + 10 * kMinute).U32(1).I64(kStart + 20 * kMinute).Bytes(),
         "MainProcessStandbyReply() - Exception EOF Exception"},
        // Replies that answer no request outstanding: left over from before a reset.
        {"update reply while a query is outstanding", 1, Body().U8(2).Bytes(),
         "MainProcessStandbyReply() - Unexpected reply type 2 in state ActiveQueryState"},
        {"update reply after a reset", 0, Body().U8(2).Bytes(),
         "MainProcessStandbyReply() - Unexpected reply type 2 in state Inactive"},
        {"query reply while an update is outstanding", 3, Body().U8(1).U32(0).Bytes(),
         "MainProcessStandbyReply() - Unexpected reply type 1 in state ActiveTransferIncrement"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        StandbyPair p(32);
        p.WriteAndFlush(Minutes(kStart, 3));
        BinaryOutputBuffer request(BinaryStringLengthNotAllowed);
        if (c.state == 3) {
            ASSERT_TRUE(p.Exchange());   // query
            ASSERT_TRUE(p.main->MainGetNextStandbyRequest(kVersion, request));
        } else if (c.state == 1) {
            ASSERT_TRUE(p.main->MainGetNextStandbyRequest(kVersion, request));
        }
        ASSERT_EQ(p.main->m_TransferState, c.state);
        auto body = BodyOf(c.body, c.body.size());
        CBinaryInputFromBinaryOutputBuffer in(*body);
        COutputLogToRawList log;
        EXPECT_FALSE(p.main->MainProcessStandbyReply(&log, kVersion, in));
        EXPECT_TRUE(LogHas(log, c.message)) << LogText(log);
        EXPECT_EQ(p.main->m_TransferState, c.state);
        // Nothing learnt from a refused reply.
        EXPECT_TRUE(p.main->m_DeletedFiles.empty());
        for (auto const& [end, file] : p.main->m_Files)
            EXPECT_EQ(file.m_nRecordsTransferred, 0u);
    }
}

TEST(HistoricTableStandby, SkipReadsExactlyOneBody)
{
    unsigned const size = 32;
    StandbyPair p(size);
    p.WriteAndFlush(Minutes(kStart, 3));
    p.standby->AddNewFile(kStart, kStart + 10 * kMinute);
    BinaryOutputBuffer query(BinaryStringLengthNotAllowed), queryReply(BinaryStringLengthNotAllowed);
    ASSERT_TRUE(p.main->MainGetNextStandbyRequest(kVersion, query));
    p.Apply(query, queryReply);
    p.Answer(queryReply);
    BinaryOutputBuffer update(BinaryStringLengthNotAllowed), updateReply(BinaryStringLengthNotAllowed);
    ASSERT_TRUE(p.main->MainGetNextStandbyRequest(kVersion, update));
    p.Apply(update, updateReply);

    struct Case {
        char const* what;
        std::vector<unsigned char> body;
        bool request;   // a request (StandbySkipRequest) or a reply (MainSkipStandbyReply)
    } const cases[] = {
        {"query request", BytesOf(query), true},
        {"update request", BytesOf(update), true},
        {"update with two splits and no blocks",
         Body().U8(2).U32(1).I64(7).U32(2).I64(1).I64(2).I64(3).I64(4).I64(5).I64(6).U32(size).I64(kEndMarker)
             .Bytes(),
         true},
        {"query reply", BytesOf(queryReply), false},
        {"update reply", BytesOf(updateReply), false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto skip = [&](CBinaryInput& in) {
            if (c.request)
                p.standby->StandbySkipRequest(kVersion, in);
            else
                p.main->MainSkipStandbyReply(kVersion, in);
        };
        auto whole = BodyOf(c.body, c.body.size());
        CBinaryInputFromBinaryOutputBuffer in(*whole);
        skip(in);
        EXPECT_EQ(in.Tell(), c.body.size());
        // Every shorter body ends too early.
        for (size_t n = 0; n < c.body.size(); ++n) {
            auto cut = BodyOf(c.body, n);
            CBinaryInputFromBinaryOutputBuffer cutIn(*cut);
            EXPECT_THROW(skip(cutIn), CBinaryInput::EOFException) << n;
        }
    }

    auto bad = BodyOf({5}, 1);
    CBinaryInputFromBinaryOutputBuffer in(*bad);
    try {
        p.standby->StandbySkipRequest(kVersion, in);
        ADD_FAILURE() << "no exception";
    } catch (std::logic_error const& e) {
        EXPECT_STREQ(e.what(), "HistoricTable invalid TransferType");
    }
}

}  // namespace

}  // namespace ZV_TEST_FILE_ID
