// The event log of a host that clients write to hard: every write of a tag
// is a tracking event, and the log keeps its record limit on disk and in
// memory whatever the write rate.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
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
    if (!client.Link().ProcessRequestUntilComplete(&execute) || !execute.GetSuccess()) {
        std::string error;
        execute.GetErrorText(error);
        ADD_FAILURE() << sql << ": " << error << client.Log();
        return {};
    }
    return execute.TextRows();
}

// Writers each write count values in turn over the tags, back to back; the
// values are first, first + 1, ... (writer w takes every kWriters-th).
void WriteHard(std::string const& root, int port, long first, long count)
{
    std::atomic<long> failures {0};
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
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(failures.load(), 0);
}

unsigned long long FolderBytes(std::string const& folder)
{
    unsigned long long bytes = 0;
    for (auto const& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            bytes += entry.file_size();
    return bytes;
}

// VmRSS of a process in kB (0 when it cannot be read).
unsigned long long ResidentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Waits until the event log holds the event of the value last written to
// its tag; then the number of events in the log.
size_t WaitForEventOf(ZVTestNativeClient& client, long value)
{
    std::string const where = "WHERE Source = 'Plant.T" + std::to_string(value % kTags) +
                              "' AND Message = 'Write new tag value " + std::to_string(value) + ".000.'";
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Query(client, "SELECT Message FROM EventLog " + where).empty()) {
        if (std::chrono::steady_clock::now() > end || ::testing::Test::HasFailure()) {
            ADD_FAILURE() << "no event " << where;
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return Query(client, "SELECT FileOffset FROM EventLog").size();
}

// Clients write 2 x 20,000 values to 200 tags as fast as the host takes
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

    std::cout << "at start: host VmRSS " << ResidentKb(host.process.Pid()) << " kB\n";
    constexpr long kHalf = 20000;
    unsigned long long const bound = kEventLimit * kRecordBytes + kTargetFileBytes;
    unsigned long long resident[2] = {0, 0};
    for (int half = 0; half < 2; ++half) {
        SCOPED_TRACE(half == 0 ? "first half" : "second half");
        long const first = half * kHalf;
        WriteHard(root, host.port, first, kHalf);
        size_t const events = WaitForEventOf(reader, first + kHalf - 1);
        // The store trims right after it has written the last events, which
        // a reader may see in between.
        unsigned long long bytes = FolderBytes(root + "/EventLog");
        for (auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             bytes > bound && std::chrono::steady_clock::now() < end; bytes = FolderBytes(root + "/EventLog"))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        resident[half] = ResidentKb(host.process.Pid());
        std::cout << "after " << first + kHalf << " writes: EventLog " << bytes << " bytes (" << events
                  << " events), host VmRSS " << resident[half] << " kB\n";
        EXPECT_LE(bytes, bound);
        EXPECT_GE(events, kEventLimit);
        EXPECT_LE(events * kRecordBytes, bound);
    }
    // A sanitized host starts at about 200 MB; what events need comes on top
    // once, not once per write.
    EXPECT_LT(resident[1], 600ull * 1024);
    EXPECT_LT(resident[1], resident[0] + 64ull * 1024);
    EXPECT_EQ(host.Stop(), 0);
}

}  // namespace ZV_TEST_FILE_ID
