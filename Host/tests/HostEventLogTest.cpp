// The event log of a host that clients write to hard: every write of a tag
// is a tracking event, and the log keeps its record limit on disk and in
// memory whatever the write rate.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostProcessHelpers.h"
#include "ServerReqTag.h"
#include "ServerReqTagCommand.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVTestFileText.h"
#include "ZVTestNativeClient.h"
#include "ZVTestProcessMemory.h"
#include "ZVTestServerLog.h"
#include "ZVTestSqlRequests.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;

constexpr int kTags = 200;
constexpr int kWriters = 4;
constexpr unsigned kEventLimit = 2000;
// The target file size the store uses for a limit of 10,000 records or fewer.
constexpr unsigned long long kTargetFileBytes = 262144;
constexpr unsigned long long kRecordBytes = 512;

std::string PlantOfTags()
{
    std::string text = "TagDatabase Version:=378;\nFOLDER \"Plant\";\n";
    for (int i = 0; i < kTags; ++i)
        text += "    InternalAnalog \"T" + std::to_string(i) + "\";\n";
    return text + "END_FOLDER\nEnd_TagDatabase\n";
}

// The rows of a query; fails the test when it does not run.
std::vector<std::string> Query(ZVTestNativeClient& client, std::string const& sql)
{
    ZVTestSqlPrepare prepare(sql);
    if (!client.Link().ProcessRequestUntilComplete(&prepare) || !prepare.GetSuccess()) {
        std::string error;
        prepare.GetErrorText(error);
        ADD_FAILURE() << sql << ": " << error << client.Log();
        return {};
    }
    ZVTestSqlExecute execute(prepare.m_Id);
    // The reader polls: each statement is dropped once it has run.
    ZVTestSqlDrop drop(prepare.m_Id);
    if (!client.Link().ProcessRequestUntilComplete(&execute) || !execute.GetSuccess() ||
        !client.Link().ProcessRequestUntilComplete(&drop)) {
        std::string error;
        execute.GetErrorText(error);
        ADD_FAILURE() << sql << ": " << error << client.Log();
        return {};
    }
    return execute.TextRows();
}

// Writers each write count values in turn over the tags, back to back; the
// values are first, first + 1, ... (writer w takes every kWriters-th). Each
// writer goes at its own pace, so the highest value is not the last one
// written: on a busy machine one writer may end thousands of writes before
// the others. Returns the values in the order their writes were acknowledged.
std::vector<long> WriteHard(std::string const& root, int port, long first, long count)
{
    std::atomic<long> failures {0};
    std::vector<long> acknowledged(static_cast<size_t>(count));
    std::atomic<size_t> next {0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            ZVTestNativeClient client;
            if (!client.ConnectAsGuest(root, port)) {
                failures += count;
                return;
            }
            for (long v = first + w; v < first + count; v += kWriters) {
                CValue const argument(static_cast<double>(v));
                std::string const tag = "Plant.T" + std::to_string(v % kTags);
                ServerReqTagCommand write(tag.c_str(), "WriteValue", 1, &argument);
                if (!client.Link().ProcessRequestUntilComplete(&write) || !write.RequestSucceeded())
                    ++failures;
                else
                    acknowledged[next++] = v;
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(failures.load(), 0);
    acknowledged.resize(next);
    return acknowledged;
}

unsigned long long FolderBytes(std::string const& folder)
{
    unsigned long long bytes = 0;
    for (auto const& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            bytes += entry.file_size();
    return bytes;
}

std::string EventOf(long value) { return "Write new tag value " + std::to_string(value) + ".000."; }

// Waits until the event log holds the event of value's write.
void WaitForEventOf(ZVTestNativeClient& client, long value)
{
    std::string const where =
        "WHERE Source = 'Plant.T" + std::to_string(value % kTags) + "' AND Message = '" + EventOf(value) + "'";
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Query(client, "SELECT Message FROM EventLog " + where).empty()) {
        if (std::chrono::steady_clock::now() > end || ::testing::Test::HasFailure()) {
            ADD_FAILURE() << "no event " << where;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Clients write 2 x 10,000 values to 200 tags as fast as the host takes
// them, with an event limit of 2,000 records: after each half the event
// folder holds no more than the limit needs and one file's target, its
// events are those last written (the limit's worth of them, readable over
// SQL), and the host's memory has not grown with the second half.
TEST(HostEventLog, SustainedWritesKeepTheLimitOnDiskAndInMemory)
{
    ZVTestTempDir dir;
    std::string const program = HostWith(dir, {"driver_base"});
    std::string const root = dir.File("root");
    fs::create_directories(dir.File("defaults"));
    ZVTestWriteFile(dir.File("defaults/DefaultForNewInstall.zvsbak"), PlantOfTags());
    fs::create_directories(root + "/Security");
    ZVTestWriteFile(root + "/Security/user-rights.conf", "Guest: World=Full;\n");
    // A sanitized host keeps freed memory in a quarantine of 256 MB: a small
    // one lets its resident size show what it holds.
    char const* sanitizer = std::getenv("ASAN_OPTIONS");
    std::string const before = sanitizer != nullptr ? sanitizer : "";
    setenv("ASAN_OPTIONS", (before + ":quarantine_size_mb=16").c_str(), 1);
    RunningHost host;
    bool const started = host.Start(HostLine(
        program, dir, root,
        {"-newinstall", "-defaults", dir.File("defaults"), "-guest", "-eventlimit", std::to_string(kEventLimit)}));
    if (sanitizer != nullptr)
        setenv("ASAN_OPTIONS", before.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    ASSERT_TRUE(started) << host.error;
    ZVTestNativeClient reader;
    ASSERT_TRUE(reader.ConnectAsGuest(root, host.port)) << reader.Log();

    std::cout << "at start: host VmRSS " << zvtestmemory::ResidentKb(host.process.Pid()) << " kB\n";
    constexpr long kHalf = 10000;
    unsigned long long const bound = kEventLimit * kRecordBytes + kTargetFileBytes;
    unsigned long long resident[2] = {0, 0};
    for (int half = 0; half < 2; ++half) {
        SCOPED_TRACE(half == 0 ? "first half" : "second half");
        long const first = half * kHalf;
        std::vector<long> const acknowledged = WriteHard(root, host.port, first, kHalf);
        ASSERT_FALSE(acknowledged.empty());
        // The event of the write acknowledged last is among the newest few
        // (a writer's event is queued before its write is acknowledged):
        // the limit never drops it. The highest value's may be far older.
        WaitForEventOf(reader, acknowledged.back());
        // The store trims right after it has written events, which a reader
        // may see in between (a pass's events beyond the bound; the writers'
        // logoffs may come in a later pass): the folder and the events are
        // taken once both are within the bound, or at the deadline.
        std::vector<std::string> messages;
        unsigned long long bytes = 0;
        for (auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(10);;) {
            bytes = FolderBytes(root + "/EventLog");
            // The rows give texts in quotes.
            messages = Query(reader, "SELECT Message FROM EventLog");
            if ((bytes <= bound && messages.size() * kRecordBytes <= bound) ||
                std::chrono::steady_clock::now() > end || ::testing::Test::HasFailure())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        size_t const events = messages.size();
        // The limit keeps the newest records: the writes acknowledged last
        // all have their events. Half the limit leaves ample room for the
        // other events (logons, logoffs, reports of dropped events) and for
        // writes whose events were queued in another order than acknowledged.
        std::set<std::string> const logged(messages.begin(), messages.end());
        size_t const newest = std::min<size_t>(kEventLimit / 2, acknowledged.size());
        std::vector<long> missing;
        for (size_t i = acknowledged.size() - newest; i < acknowledged.size(); ++i)
            if (logged.count("'" + EventOf(acknowledged[i]) + "'") == 0)
                missing.push_back(acknowledged[i]);
        EXPECT_TRUE(missing.empty()) << missing.size() << " of the last " << newest
                                     << " writes acknowledged have no event, the first of value "
                                     << (missing.empty() ? 0 : missing.front());
        resident[half] = zvtestmemory::ResidentKb(host.process.Pid());
        std::cout << "after " << first + kHalf << " writes: EventLog " << bytes << " bytes (" << events
                  << " events), host VmRSS " << resident[half] << " kB\n";
        EXPECT_LE(bytes, bound);
        EXPECT_GE(events, kEventLimit);
        EXPECT_LE(events * kRecordBytes, bound);
    }
    // A sanitized host starts at about 200 MB; what events need comes on top
    // once, not once per write: the second half may not add 32 MB, 3 KB per
    // write (it added about 1 MB).
    EXPECT_LT(resident[1], 600ull * 1024);
    EXPECT_LT(resident[1], resident[0] + 32ull * 1024);
    EXPECT_EQ(host.Stop(), 0);
}

}  // namespace ZV_TEST_FILE_ID
