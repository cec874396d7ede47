/*
 * Runs two history indexes in one process, a main and a standby, and passes the main's requests
 * and the standby's replies between them as byte buffers. Copy repeats that exchange until the
 * main has nothing left to send, after which the two folders must hold the same files with the
 * same contents. The tests cover ordinary changes, a standby with a history of its own, a standby
 * that lost its index, and messages that must be refused with an exception text in the log.
 */
#include "HistoricDataIndex.h"
#include "HistoricDataTable.h"

#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "HistoricTableErrorSummary.h"
#include "OutputLog.h"
#include "Value.h"
#include "ZVFileSystem.h"
#include "ZVTestFolderContents.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// 2024-03-15 12:00:00 UTC.
constexpr long long Noon = 133549776000000000LL;
// Timestamps count steps of 100 ns, so ten million of them make a second.
constexpr long long Second = 10000000;
constexpr unsigned short Version = 378;

// An index in a folder of its own.
struct Side {
    ZVTestTempDir dir;
    HistoricTableErrorSummary errors;
    COutputLogToString log;
    // Declared after the folder, the error summary and the log, because it is given pointers to
    // the latter two and must be destroyed before them.
    CHistoricDataIndex index{ZVFileSystem::GetInstance(), &errors, &log};

    Side() { EXPECT_TRUE(index.InitialiseHistoricData(CZVFilePath(dir.Path()))); }

    // Gives the tag's id, or 0 with a failed expectation if no table came back. The table's
    // reference is released at once, as callers need the id alone.
    uint32_t Add(std::string const& name, ElementaryType type)
    {
        uint32_t id = 0;
        CHistoricDataTable* table = index.AddHistoricTag(name, type, id);
        EXPECT_NE(table, nullptr) << name;
        if (table != nullptr)
            table->Release();
        return id;
    }
    // n records of the value, a second apart from start, written to disk.
    void Write(std::string const& name, ElementaryType type, long long start, int n, CValue const& value)
    {
        CHistoricDataTable* table = index.GetHistoricTable(name);
        ASSERT_NE(table, nullptr) << name;
        for (int i = 0; i < n; ++i) {
            std::vector<unsigned char> record;
            ASSERT_TRUE(CHistoricDataIndex::HistoricDataRecordFromVQT(type, value, 192, start + i * Second, record));
            table->WriteNewRecord(start + i * Second, record.data());
        }
        table->Release();
        // Brings the records to disk, where the file comparison can see them.
        index.FlushData();
    }
    std::map<std::string, std::string> Files() const { return ZVTestFolderContents(dir.Path()); }
};

// Requests and replies between the two until the main has nothing to send;
// the number of requests.
int Copy(Side& main, Side& standby)
{
    // The limit turns an exchange that never settles into a test failure instead of a hang. A
    // return of 0 from the first pass means that both sides already agree.
    for (int requests = 0; requests < 1000; ++requests) {
        BinaryOutputBuffer request(BinaryStringLength7Bit);
        if (!main.index.MainGetNextStandbyRequest(Version, request))
            return requests;
        // Each message is read back from the bytes just written, with the same string format and
        // version on both sides.
        CBinaryInputFromBinaryOutputBuffer in(request);
        BinaryOutputBuffer reply(BinaryStringLength7Bit);
        unsigned records = 0;
        EXPECT_TRUE(standby.index.StandbyProcessUpdate(Version, in, reply, records)) << standby.log.GetOutputLog();
        CBinaryInputFromBinaryOutputBuffer replyIn(reply);
        EXPECT_TRUE(main.index.MainProcessStandbyReply(Version, replyIn)) << main.log.GetOutputLog();
    }
    ADD_FAILURE() << "the copy does not end";
    return 0;
}

TEST(HistoricDataIndexStandby, TheStandbyFollowsNewTablesRenamesRecordsAndParameters)
{
    Side main;
    Side standby;
    uint32_t const flow = main.Add("Plant.Flow", ET_LREAL);
    main.Add("Plant.Name", ET_WSTRING);
    main.Write("Plant.Flow", ET_LREAL, Noon, 50, CValue(2.5));
    main.Write("Plant.Name", ET_WSTRING, Noon, 3, CValue("pump", ET_WSTRING));

    EXPECT_GT(Copy(main, standby), 0);
    EXPECT_EQ(standby.Files(), main.Files());
    EXPECT_EQ(Copy(main, standby), 0) << "nothing changed";

    // Taken after the first copy, so a higher number later shows that the second copy changed the
    // standby's index too.
    uint32_t const before = standby.index.GetChangeNumber();
    ASSERT_TRUE(main.index.RenameHistoricTag("Plant.Flow", "Area.Flow"));
    uint32_t const level = main.Add("Plant.Level", ET_DINT);
    CTagScale scale;
    scale.SetAnalogScale("m", 0, 10, 3);
    ASSERT_TRUE(main.index.SetHistoricTagParameters(level, 250, scale, "Value"));
    // The first 50 records end at Noon + 49 seconds, so these five extend the table under its new
    // name without overlapping them.
    main.Write("Area.Flow", ET_LREAL, Noon + 100 * Second, 5, CValue(3.5));
    main.Write("Plant.Level", ET_DINT, Noon, 4, CValue(7));

    EXPECT_GT(Copy(main, standby), 0);
    EXPECT_EQ(standby.Files(), main.Files());
    EXPECT_GT(standby.index.GetChangeNumber(), before);
    uint32_t id = 0;
    EXPECT_TRUE(standby.index.FindHistoricId("Area.Flow", id));
    // The rename must reach the standby as a new name for the same id, not as a new tag.
    EXPECT_EQ(id, flow);
    EXPECT_FALSE(standby.index.FindHistoricId("Plant.Flow", id));
    // The lock is held for as long as the attributes pointer is used, since it points into the
    // index.
    standby.index.GetHistoricCS().Enter();
    HistoricTagAttributes const* attributes = standby.index.FindHistoricTagAttributes(level);
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->m_SampleCount, 250u);
    EXPECT_TRUE(attributes->m_Scale == scale);
    standby.index.GetHistoricCS().Leave();
}

TEST(HistoricDataIndexStandby, TheStandbysOwnHistoryGivesWayToTheMains)
{
    Side main;
    Side standby;
    // The same id holds another tag of another type on each side, and the
    // standby knows a tag the main does not.
    standby.Add("Old.Counter", ET_DINT);
    // Id 1 is a DINT table here and an LREAL table on the main. The 20 records run to Noon + 19
    // seconds and the main's ten from Noon + 7 to Noon + 16, so leftovers would show in the file
    // comparison.
    standby.Write("Old.Counter", ET_DINT, Noon, 20, CValue(1));
    standby.Add("Old.Gone", ET_LREAL);
    main.Add("Plant.Flow", ET_LREAL);
    main.Add("Plant.Run", ET_BOOL);
    main.Write("Plant.Flow", ET_LREAL, Noon + 7 * Second, 10, CValue(1.5));

    EXPECT_GT(Copy(main, standby), 0);
    EXPECT_EQ(standby.Files(), main.Files());
    uint32_t id = 0;
    EXPECT_FALSE(standby.index.FindHistoricId("Old.Counter", id));
}

TEST(HistoricDataIndexStandby, AResetOrAStandbyThatLostItsIndexGetsEverythingAgain)
{
    Side main;
    main.Add("Plant.Flow", ET_LREAL);
    main.Write("Plant.Flow", ET_LREAL, Noon, 10, CValue(1.0));
    {
        // This standby and its folder are gone after the block, while the main keeps its record of
        // what was transferred.
        Side standby;
        Copy(main, standby);
    }
    // A replacement the main was not told of: its first table request is
    // answered "unknown", the index goes again, then the table.
    Side replacement;
    main.Write("Plant.Flow", ET_LREAL, Noon + 20 * Second, 3, CValue(2.0));
    EXPECT_GT(Copy(main, replacement), 0);
    EXPECT_EQ(replacement.Files(), main.Files());

    Side fresh;
    // With the transfer state reset, the main starts over with the index and does not depend on an
    // "unknown" answer from the new standby.
    main.index.MainResetTransferState();
    EXPECT_NE(main.log.GetOutputLog().find("Reset Transfer State"), std::string::npos);
    EXPECT_GT(Copy(main, fresh), 0);
    EXPECT_EQ(fresh.Files(), main.Files());
}

TEST(HistoricDataIndexStandby, MalformedRequestsAndRepliesAreRefused)
{
    Side main;
    Side standby;
    main.Add("Plant.Flow", ET_LREAL);
    BinaryOutputBuffer indexRequest(BinaryStringLength7Bit);
    // This index request stays unanswered, so the replies tried further down meet a main that is
    // waiting for an index reply. Its bytes also supply the truncated case.
    ASSERT_TRUE(main.index.MainGetNextStandbyRequest(Version, indexRequest));
    std::unique_ptr<unsigned char[]> bytes(indexRequest.ToByteArray());
    std::vector<unsigned char> const index(bytes.get(), bytes.get() + indexRequest.GetTotalDataSize());

    // Bodies whose first byte gives the kind of request. In the count case the last four bytes,
    // low byte first, make 0x0FFFFFFF entries with nothing following them.
    struct Case {
        char const* name;
        std::vector<unsigned char> body;
    } const cases[] = {
        {"empty", {}},
        {"unknown kind", {9}},
        {"truncated index", std::vector<unsigned char>(index.begin(), index.end() - 2)},
        // "ZVHI", format 1, next id 2, then a count no body can hold.
        {"entry count beyond the bytes left",
         {1, 'Z', 'V', 'H', 'I', 1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F}},
        {"table request without its id", {2, 1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        standby.log.Clear();
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, c.body.data(), static_cast<unsigned>(c.body.size()));
        BinaryOutputBuffer reply(BinaryStringLength7Bit);
        unsigned records = 0;
        // Refusal means a false result plus a logged reason; the exception must not leave the
        // call.
        EXPECT_FALSE(standby.index.StandbyProcessUpdate(Version, in, reply, records));
        EXPECT_NE(standby.log.GetOutputLog().find("StandbyProcessUpdate() exception: "), std::string::npos);
    }
    uint32_t id = 0;
    EXPECT_FALSE(standby.index.FindHistoricId("Plant.Flow", id)) << "nothing of a refused index applies";

    // Replies that answer no request outstanding.
    struct Reply {
        char const* name;
        std::vector<unsigned char> body;
    } const replies[] = {
        {"a table reply to the index request", {2, 1, 0, 0, 0, 1}},
        {"unknown kind", {5}},
        {"empty", {}},
    };
    for (Reply const& r : replies) {
        SCOPED_TRACE(r.name);
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, r.body.data(), static_cast<unsigned>(r.body.size()));
        EXPECT_FALSE(main.index.MainProcessStandbyReply(Version, in));
    }
    // Looked for once after the loop, as the main's log is not cleared between the replies.
    EXPECT_NE(main.log.GetOutputLog().find("MainProcessStandbyReply() exception: "), std::string::npos);
}

} // namespace ZV_TEST_FILE_ID
