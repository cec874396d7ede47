/*
 * Drives CEventLogStore through its public calls and checks what comes out on disk, in the summary
 * lines and in a second store. Events are gathered in a CEventQueue, handed over with WriteEvents,
 * and then looked for in the record files, in the "Event Log Records" and "Event Log Errors"
 * lines, or in a standby's folder after a copy. Each test has its own temporary folder, and the
 * store has to be initialised with a folder inside it before records can be kept. Time for the
 * rate comes from one variable shared at namespace scope.
 */
#include "EventLogStore.h"

#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryOutputBuffer.h"
#include "EventQueue.h"
#include "HistoricTable.h"
#include "OutputLog.h"
#include "TagDatabaseSummary.h"
#include "ZVFileSystem.h"
#include "ZVTestProcess.h"
#include "ZVTestPythonPeer.h"
#include "ZVTestTempDir.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// 2024-03-15 12:00:00 UTC.
constexpr long long Noon = 133549776000000000LL;
// Timestamps count in units of 100 ns, so a second is 10,000,000 of them, and offsets such as 5 *
// 60 * Second can be added straight to Noon.
constexpr long long Second = 10000000;

// The clock of the store's rate, set by each test.
CZVTimestamp g_Now(Noon);
// SetClock receives this as a plain function, which can carry no state of its own; the time
// therefore lives in g_Now, and assigning that variable moves the store's clock.
CZVTimestamp TestClock() { return g_Now; }

std::string SummaryValue(TagDatabaseSummary const& summary, std::string const& name)
{
    // The first sample of that name wins, so a summary that is reused must be cleared first or an
    // old line would hide the new one.
    for (auto const& s : summary.GetSamples())
        if (s.m_Name == name)
            return s.m_Value;
    // A marker instead of an empty string lets a test tell a line that was not reported from one
    // that was reported empty.
    return "(none)";
}

// Every ".zvhis" file of a folder by name, with its bytes.
std::map<std::string, std::string> FilesOf(std::string const& folder)
{
    // The map orders files by name, so two folders compare equal whatever order the directory
    // iterator visits them in. Entries are taken whatever their extension, so a stray file in one
    // folder makes the comparison fail too.
    std::map<std::string, std::string> files;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

TEST(EventLogStore, TargetFileSizeFollowsTheRecordLimit)
{
    // The cases sit on both sides of the switch: 10000 is the last limit that gives files of 256
    // KiB (262144), and 10001 the first that gives 1 MiB (1048576). A limit of 0 falls on the
    // small side.
    struct Case {
        uint32_t limit, size;
    } const cases[] = {{0, 262144}, {10000, 262144}, {10001, 1048576}, {100000, 1048576}};
    ZVTestTempDir dir;
    // Every round opens a new store on the same folder, so from the second round on the
    // initialisation also has to succeed with the folder already there.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.limit);
        CEventLogStore store(ZVFileSystem::GetInstance());
        COutputLogToString log;
        ASSERT_TRUE(store.InitialiseEventLogDataStore(CZVFilePath(dir.File("events")), c.limit, &log));
        EXPECT_EQ(store.GetTargetFileSize(), c.size);
        EXPECT_EQ(log.GetOutputLog(), "EventLog: Initialize:\nEventLog:   Path: " + dir.File("events") +
                                          "\nEventLog:   RecordLimit: " + std::to_string(c.limit) +
                                          "\nEventLog:   TargetFileSize: " + std::to_string(c.size) + "\n");
    }
    // Before initialisation the store already reports a limit of 100000 and the file size that
    // belongs to it.
    CEventLogStore fresh(ZVFileSystem::GetInstance());
    EXPECT_EQ(fresh.GetRecordLimit(), 100000u);
    EXPECT_EQ(fresh.GetTargetFileSize(), 1048576u);
}

// A folder under a regular file cannot be made (whoever runs the test).
TEST(EventLogStore, WithoutAFolderDropsAndReportsWhatItIsGiven)
{
    ZVTestTempDir dir;
    // The unnamed stream is closed at the end of this statement, so the file exists before the
    // store tries to make a folder below it.
    std::ofstream(dir.File("plain")) << "x";
    CEventLogStore store(ZVFileSystem::GetInstance());
    COutputLogToString log;
    EXPECT_FALSE(store.InitialiseEventLogDataStore(CZVFilePath(dir.File("plain") + "/events"), 100, &log));
    // With no table behind the store, each call further down has to cope with its absence rather
    // than rely on it.
    EXPECT_EQ(store.GetTable(), nullptr);
    EXPECT_NE(log.GetOutputLog().find("MakeDirectory() failed."), std::string::npos) << log.GetOutputLog();

    CEventQueue queue;
    queue.AddSimpleEvent(CZVTimestamp(Noon), 500, 16, "Velmarck SCADA", "started", 7);
    queue.AddSimpleEvent(CZVTimestamp(Noon), 500, 16, "Velmarck SCADA", "stopped", 7);
    // Both queued events are dropped here and counted, which is where the 2 in "Lost Records (2)"
    // comes from.
    store.WriteEvents(queue);
    store.FlushEventRecords();
    store.HouseKeepFileSizes();
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    EXPECT_FALSE(store.MainGetNextStandbyRequest(378, out));
    TagDatabaseSummary summary;
    store.GetTagDatabaseSummary(summary);
    EXPECT_NE(SummaryValue(summary, "Event Log Errors").find("Lost Records (2)"), std::string::npos)
        << SummaryValue(summary, "Event Log Errors");
}

// The files, read by Python's struct module field by field at the record's
// offsets, hold what was written.
TEST(EventLogStore, RecordsReadBackByAnIndependentDecoder)
{
    if (!ZVTestProcess::FindProgram(ZVTestPythonPeer::Python))
        GTEST_SKIP() << ZVTestPythonPeer::Python << " is not installed";
    ZVTestTempDir dir;
    CEventLogStore store(ZVFileSystem::GetInstance());
    ASSERT_TRUE(store.InitialiseEventLogDataStore(CZVFilePath(dir.File("events")), 1000, nullptr));
    CEventQueue queue;
    // The four events carry different severities because the test later uses the severity as the
    // key for finding each record. The last argument matches the length of the message in bytes:
    // "Database started" has 16.
    queue.AddSimpleEvent(CZVTimestamp(Noon), 1000, 16, "Velmarck SCADA", "Database started", 16);
    // No time is passed for a tracking event, so its time cannot be predicted and is left out of
    // the comparison below.
    queue.AddTrackingEvent(750, 18, "operator", "console-2", "Plant.Pump\xC3\xBC", "Configuration changed", 21);
    queue.AddConditionEvent(CZVTimestamp(Noon + Second), 900, 3, "Plant.Level", "HiHi", "Level high");
    // Three texts are longer than their areas: 200 bytes against 150 for the source, 40 against 32
    // for the condition and 170 against 150 for the message.
    queue.AddConditionEvent(CZVTimestamp(Noon + 2 * Second), 901, 4, "admin", "host-1", std::string(200, 's'),
                            std::string(40, 'c'), std::string(170, 'm').c_str());
    store.WriteEvents(queue);

    // The offsets follow from the layout: the head "<qHHHBB" takes 8+2+2+2+1+1 = 16 bytes, and
    // each text is a two-byte length followed by its fixed area. The source thus starts at 16, the
    // message at 16+2+150 = 168, and the last text ends at 420+2+32 = 454, leaving 58 bytes to
    // reach 512. The script also asserts that the unused tail of each area is zero.
    std::string const script =
        "import os, struct, sys\n"
        "folder = sys.argv[1]\n"
        "for name in sorted(os.listdir(folder)):\n"
        "    assert name.endswith('.zvhis'), name\n"
        "    data = open(os.path.join(folder, name), 'rb').read()\n"
        "    assert len(data) % 512 == 0, len(data)\n"
        "    for i in range(0, len(data), 512):\n"
        "        r = data[i:i + 512]\n"
        "        t, a, b, sev, typ, cat = struct.unpack_from('<qHHHBB', r, 0)\n"
        "        def text(off, size):\n"
        "            (n,) = struct.unpack_from('<H', r, off)\n"
        "            assert n <= size, (off, n)\n"
        "            assert r[off + 2 + n:off + 2 + size] == bytes(size - n), ('tail', off)\n"
        "            return r[off + 2:off + 2 + n].decode('utf-8')\n"
        "        fields = [text(16, 150), text(168, 150), text(320, 32), text(354, 64), text(420, 32)]\n"
        "        zero = r[454:512] == bytes(58)\n"
        "        print('|'.join([str(t), str(a), str(b), str(sev), str(typ), str(cat)] + fields + [str(zero)]))\n";
    std::string out;
    // A failed assert in the script ends Python with a non-zero code, and its output is then shown
    // with the failure.
    ASSERT_EQ(ZVTestProcess::Run({ZVTestPythonPeer::Python, "-c", script, dir.File("events")}, out, 60000), 0)
        << out;

    std::map<std::string, std::string> bySeverity;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        // Empty fields between two bars are kept by getline. One at the very end would be lost,
        // but the line always ends in True or False, so the count of 12 holds.
        for (std::string field; std::getline(fields, field, '|');)
            f.push_back(field);
        ASSERT_EQ(f.size(), 12u) << line;
        bySeverity[f[3]] = line.substr(line.find('|') + 1);   // all but the time
    }
    // Four keys from four events show that no record is missing.
    ASSERT_EQ(bySeverity.size(), 4u) << out;
    EXPECT_EQ(bySeverity["1000"], "0|1|1000|0|16|Velmarck SCADA|Database started||||True");
    EXPECT_EQ(bySeverity["750"], "0|1|750|1|18|Plant.Pump\xC3\xBC|Configuration changed|operator|console-2||True");
    EXPECT_EQ(bySeverity["900"], "0|1|900|2|3|Plant.Level|Level high|||HiHi|True");
    // Texts longer than their areas are cut to the area.
    EXPECT_EQ(bySeverity["901"], "0|1|901|2|4|" + std::string(150, 's') + "|" + std::string(150, 'm') +
                                     "|admin|host-1|" + std::string(32, 'c') + "|True");
    // The time was cut from the map entries, so one known time is looked for in the raw output
    // instead.
    EXPECT_NE(out.find(std::to_string(Noon + Second) + "|"), std::string::npos);
}

TEST(EventLogStore, RateInRecordsPerMinute)
{
    ZVTestTempDir dir;
    CEventLogStore store(ZVFileSystem::GetInstance());
    store.SetClock(&TestClock);
    ASSERT_TRUE(store.InitialiseEventLogDataStore(CZVFilePath(dir.File("events")), 1000, nullptr));
    g_Now = CZVTimestamp(Noon);
    TagDatabaseSummary summary;
    store.GetTagDatabaseSummary(summary);
    EXPECT_EQ(SummaryValue(summary, "Event Log Records"), "0 (records/minute)");

    CEventQueue queue;
    // Ten records are written while the clock stands at Noon. Their own times differ by single
    // ticks.
    for (int i = 0; i < 10; ++i)
        queue.AddSimpleEvent(CZVTimestamp(Noon + i), 500, 16, "source", "text", 4);
    store.WriteEvents(queue);
    CEventQueue empty;
    g_Now = CZVTimestamp(Noon + 1);
    store.WriteEvents(empty);   // adds 0: the total stays
    summary.ClearSummary();
    store.GetTagDatabaseSummary(summary);
    // Ten records give 2 per minute, which is the total spread over five minutes: 10 / 5 = 2.
    EXPECT_EQ(SummaryValue(summary, "Event Log Records"), "2 (records/minute)");
    EXPECT_EQ(SummaryValue(summary, "Event Log Errors"), "(none)");

    // Five minutes after the write the ten records no longer count, so the rate falls back to 0.
    g_Now = CZVTimestamp(Noon + 5 * 60 * Second);
    summary.ClearSummary();
    store.GetTagDatabaseSummary(summary);
    EXPECT_EQ(SummaryValue(summary, "Event Log Records"), "0 (records/minute)");
}

TEST(EventLogStore, FileErrorsAreSummarised)
{
    ZVTestTempDir dir;
    CEventLogStore store(ZVFileSystem::GetInstance());
    ASSERT_TRUE(store.InitialiseEventLogDataStore(CZVFilePath(dir.File("events")), 1000, nullptr));
    // The folder turns into a regular file: no record file can be opened.
    std::filesystem::remove_all(dir.File("events"));
    // Initialisation has already succeeded, so the error arises when the record is written, unlike
    // in the test where the folder could never be made.
    std::ofstream(dir.File("events")) << "x";
    CEventQueue queue;
    queue.AddSimpleEvent(CZVTimestamp(Noon), 500, 16, "source", "text", 4);
    store.WriteEvents(queue);
    TagDatabaseSummary summary;
    store.GetTagDatabaseSummary(summary);
    EXPECT_NE(SummaryValue(summary, "Event Log Errors"), "(none)");
}

// Runs the copy until the main has nothing more to send; returns the number
// of requests.
int CopyToStandby(CEventLogStore& main, CEventLogStore& standby)
{
    int requests = 0;
    // The count rises after a completed round only, so 0 means the main had nothing to send. The
    // bound of 100 ends a copy that would never settle; it then returns 101.
    for (;; ++requests) {
        BinaryOutputBuffer request(BinaryStringLength7Bit);
        if (!main.MainGetNextStandbyRequest(378, request) || requests > 100)
            return requests;
        CBinaryInputFromBinaryOutputBuffer requestIn(request);
        BinaryOutputBuffer reply(BinaryStringLength7Bit);
        // One round is request, standby update, reply, and completion on the main. The main must
        // digest the reply before it is asked again, since its next request depends on how far the
        // standby has come.
        EXPECT_TRUE(standby.StandbyProcessUpdate(378, requestIn, reply));
        CBinaryInputFromBinaryOutputBuffer replyIn(reply);
        EXPECT_TRUE(main.MainProcessTransferRequestCompleted(378, replyIn));
    }
}

TEST(EventLogStore, MainAndStandbyConverge)
{
    ZVTestTempDir dir;
    CEventLogStore main(ZVFileSystem::GetInstance());
    COutputLogToString mainLog;
    ASSERT_TRUE(main.InitialiseEventLogDataStore(CZVFilePath(dir.File("main")), 1000, &mainLog));
    // Records lie 10 seconds apart and use their index as severity, so neighbours differ in
    // content. The 300 written first cover Noon up to Noon + 2990 s.
    auto write = [&main](long long from, int n) {
        CEventQueue queue;
        for (int i = 0; i < n; ++i)
            queue.AddSimpleEvent(CZVTimestamp(from + i * 10 * Second), static_cast<unsigned short>(i), 16,
                                 "source", "text", 4);
        main.WriteEvents(queue);
    };
    write(Noon, 300);
    // Records of another file period.
    write(Noon + 0x11E1A3000000LL * 2, 5);
    {
        CEventLogStore standby(ZVFileSystem::GetInstance());
        ASSERT_TRUE(standby.InitialiseEventLogDataStore(CZVFilePath(dir.File("standby")), 1000, nullptr));
        EXPECT_GT(CopyToStandby(main, standby), 0);
        EXPECT_EQ(FilesOf(dir.File("standby")), FilesOf(dir.File("main")));
        // The two writes so far lie about 45 days apart and end up in two files.
        EXPECT_EQ(FilesOf(dir.File("main")).size(), 2u);

        // These 20 records continue right where the first 300 ended, and a standby that had caught
        // up must now be sent something again.
        write(Noon + 3000 * Second, 20);
        EXPECT_GT(CopyToStandby(main, standby), 0);
        EXPECT_EQ(FilesOf(dir.File("standby")), FilesOf(dir.File("main")));
    }

    // A new, empty standby: after the reset the main sends everything again.
    CEventLogStore replacement(ZVFileSystem::GetInstance());
    ASSERT_TRUE(replacement.InitialiseEventLogDataStore(CZVFilePath(dir.File("replacement")), 1000, nullptr));
    main.MainResetTransferState();
    // The log passed at initialisation is still written to by this later call.
    EXPECT_NE(mainLog.GetOutputLog().find("EventLog: Reset Transfer State\n"), std::string::npos);
    EXPECT_GT(CopyToStandby(main, replacement), 0);
    EXPECT_EQ(FilesOf(dir.File("replacement")), FilesOf(dir.File("main")));
}

} // namespace ZV_TEST_FILE_ID
