// The host program stopped while OPC UA clients write: SIGTERM comes while
// sessions keep Write requests of many values on the way, each value written
// to an internal tag and completed by the internal driver's task. The stop
// must end with exit code 0, and what native clients changed before it (a
// value written, tags pasted) must be there after the restart. With a small
// event log and the event thread held (a preloaded hold of its file writes),
// the same writes drop events, and the reports of the drops must add up to
// every event dropped, the stop reporting those of its last minute.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DataSubscriptionClient.h"
#include "GuestHostSupport.h"
#include "HostProcessSupport.h"
#include "OpcUASessionTestClient.h"
#include "ServerReqTagCommand.h"
#include "ServerReqTagCopyConfig.h"
#include "Value.h"
#include "ZVTestConfigRequests.h"
#include "ZVTestFileText.h"
#include "ZVTestFreePort.h"
#include "ZVTestNativeClient.h"
#include "ZVTestTextSearch.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

constexpr int kWaitMs = HostProcess::WaitMs;
// Values of one Write, each to a tag of its own.
constexpr int kValuesPerWrite = 100;

std::string PlantConfiguration()
{
    std::string text = "TagDatabase Version:=378;\nFOLDER \"Plant\";\n    InternalAnalog \"Kept\";\n";
    for (int i = 0; i < kValuesPerWrite; ++i)
        text += "    InternalAnalog \"V" + std::to_string(i) + "\";\n";
    return text + "END_FOLDER\nEnd_TagDatabase\n";
}

// A session that writes every value of the plant in one Write, Window of
// them on the way at once, a new one for each answer, until the server
// closes the connection (or the writer goes, when a test ends early).
class Writer {
public:
    static constexpr int Window = 4;

    explicit Writer(uint16_t port) : m_Thread([this, port] { Run(port); }) {}
    ~Writer()
    {
        m_bStop = true;
        m_Thread.join();
    }
    unsigned Answered() const { return m_Answered.load(); }

private:
    void Run(uint16_t port)
    {
        OpcUASessionTestClient client(port);
        OpcUAWriteRequest request;
        for (int i = 0; i < kValuesPerWrite; ++i) {
            OpcUATypeWriteValue item;
            item.m_NodeId = OpcUANodeId(1, "Plant.V" + std::to_string(i) + ".Value");
            item.m_AttributeId = OpcUANodeInterface::AttributeValue;
            OpcUAVariant value;
            value.SetDouble(i + 0.5);
            item.m_Value.SetValue(value);
            request.m_NodesToWrite.push_back(item);
        }
        for (int i = 0; i < Window; ++i)
            client.Send(request);
        while (!m_bStop && client.Next()) {
            ++m_Answered;
            client.Send(request);
        }
    }

    std::atomic<bool> m_bStop {false};
    std::atomic<unsigned> m_Answered {0};
    std::thread m_Thread;
};

struct StopUnderWrites : ::testing::Test {
    HostProcess host;
    int uaPort = ZVTestFreePort();
    std::unique_ptr<ZVTestNativeClient> client;

    testing::AssertionResult Start(bool first, std::vector<std::string> const& extra = {},
                                   std::vector<std::string> const& launcher = {})
    {
        std::vector<std::string> arguments {"-opcua", "-opcuaport", std::to_string(uaPort)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return StartForGuest(host, client, SCADA_HOST_PATH, first, PlantConfiguration(), arguments, launcher);
    }
    CServerLinkTCP& Link() { return client->Link(); }

    testing::AssertionResult WriteKept(double value)
    {
        CValue const argument(value);
        ServerReqTagCommand write("Plant.Kept", "WriteValue", 1, &argument);
        if (!Link().ProcessRequestUntilComplete(&write))
            return testing::AssertionFailure() << client->Log();
        if (!write.RequestSucceeded())
            return testing::AssertionFailure() << write.GetErrorText();
        return testing::AssertionSuccess();
    }
    testing::AssertionResult Paste(std::string const& tag)
    {
        ZVTestTagConfigBulkChange paste("Plant", ZVTestTagConfigBulkChange::Paste, "InternalAnalog " + tag + ";\n");
        if (!Link().ProcessRequestUntilComplete(&paste))
            return testing::AssertionFailure() << client->Log();
        if (!paste.GetSuccess()) {
            std::string text;
            paste.GetErrorText(text);
            return testing::AssertionFailure() << text;
        }
        return testing::AssertionSuccess();
    }
    bool TagExists(std::string const& tag)
    {
        ServerReqTagCopyConfig copy(tag, false, 378);
        return Link().ProcessRequestUntilComplete(&copy) && copy.GetSuccess();
    }
    // The value a native client reads of the tag (its first read gives
    // every value).
    CValue Value(std::string const& tag)
    {
        CDataSubscriptionClient subscription(1);
        unsigned const id = subscription.AddAbsoluteProperty(tag, nullptr, 0);
        std::map<unsigned, CValueQualityStatus> values = ZVTestPollSubscription(Link(), subscription);
        return values.count(id) != 0 ? values[id].m_Value : CValue();
    }
};

// Each round starts the host on the root of the round before and finds what
// was acknowledged then; it writes a value and pastes a tag natively, lets
// two sessions write until each has had answers, and stops the host with
// SIGTERM. The completions of the writes still queued in the driver's task
// at the stop must never reach the OPC UA server once it has gone (one that
// did aborted the host in pthread_mutex_lock on the server's destroyed
// lock, before the final save).
TEST_F(StopUnderWrites, ASigtermWhileOpcUaClientsWriteEndsCleanAndKeepsEdits)
{
    ASSERT_NE(uaPort, 0);
    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(Start(round == 0));
        if (round > 0) {
            CValue const kept = Value("Plant.Kept");
            ASSERT_EQ(kept.GetType(), ET_LREAL);
            EXPECT_EQ(kept.GetLREAL(), round) << "the value written before the last stop";
            EXPECT_TRUE(TagExists("Plant.Pasted" + std::to_string(round))) << "the tag pasted before the last stop";
        }
        ASSERT_TRUE(WriteKept(round + 1));
        ASSERT_TRUE(Paste("Pasted" + std::to_string(round + 1)));
        client.reset();
        {
            std::vector<std::unique_ptr<Writer>> writers;
            for (int i = 0; i < 2; ++i)
                writers.push_back(std::make_unique<Writer>(static_cast<uint16_t>(uaPort)));
            auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
            auto busy = [&] {
                for (auto const& writer : writers)
                    if (writer->Answered() < Writer::Window)
                        return false;
                return true;
            };
            while (!busy() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_TRUE(busy()) << host.Log();
            host.process.Signal(SIGTERM);
            ASSERT_EQ(host.process.Wait(kWaitMs), 0) << host.process.Diagnosis();
        }
        std::string output;
        host.process.ReadAll(output, kWaitMs);
        EXPECT_NE(output.find("Server stopped"), std::string::npos) << output;
    }
}

// What the event thread's reports of dropped events add up to, and how many
// events are missing from those it wrote (each printed into the server log
// at a driver log level above 7 with its sequence number; a dropped event's
// number is a gap).
struct DropCounts {
    unsigned long long reported = 0;
    unsigned reports = 0;
    unsigned long long missing = 0;
    size_t written = 0;
};

DropCounts CountDrops(std::string const& log)
{
    static std::regex const report("EventThread: ([0-9]+) events dropped");
    static std::regex const event("  SeqNo ([0-9]+), ");
    DropCounts counts;
    std::set<unsigned long long> numbers;
    std::istringstream lines(log);
    std::smatch match;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, match, event)) {
            numbers.insert(std::stoull(match[1]));
        } else if (std::regex_search(line, match, report)) {
            counts.reported += std::stoull(match[1]);
            ++counts.reports;
        }
    }
    counts.written = numbers.size();
    // Numbered from 1.
    if (!numbers.empty())
        counts.missing = *numbers.rbegin() - numbers.size();
    return counts;
}

// The host's writes to the files of its event log, held while a file is
// there (FileWriteHold.c, preloaded): the event thread, held in its pass,
// takes nothing more from its queue until the test lets it go on.
class EventLogHold {
public:
    explicit EventLogHold(ZVTestTempDir const& dir) : m_File(dir.File("hold")), m_Count(dir.File("holds")) {}
    // The host's command line behind the preloaded hold of root's event log.
    std::vector<std::string> Launcher(std::string const& root) const
    {
        std::string const eventLog = std::filesystem::weakly_canonical(root + "/EventLog").string() + "/";
        return {"env", std::string("LD_PRELOAD=") + FILE_WRITE_HOLD_PATH, "ZV_TEST_HOLD_BELOW=" + eventLog,
                "ZV_TEST_HOLD_FILE=" + m_File, "ZV_TEST_HOLD_COUNT=" + m_Count};
    }
    // A test that ends early lets the host go on.
    ~EventLogHold() { Release(); }
    void Hold() const { ZVTestWriteFile(m_File, ""); }
    void Release() const
    {
        std::error_code ignored;
        std::filesystem::remove(m_File, ignored);
    }
    // The writes held so far.
    unsigned Holds() const { return static_cast<unsigned>(std::strtoul(ZVTestReadFile(m_Count).c_str(), nullptr, 10)); }

private:
    std::string m_File;
    std::string m_Count;
};

// Polls until done() or the deadline; done()'s last answer.
bool WaitUntil(std::function<bool()> const& done, int ms)
{
    auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// A small event log (a queue of 1,000 events) and writes that queue more
// events than that while the event thread is held: events are dropped. The
// first drops are reported at once, those of a second hold within the
// minute only by the stop, which comes next. The reports must add up to
// every event dropped (before, the stop left the last minute's unsaid).
TEST_F(StopUnderWrites, TheReportsOfDroppedEventsAddUpToEveryEventDropped)
{
    ASSERT_NE(uaPort, 0);
    constexpr unsigned kQueueLimit = 1000;
    // Writes of each writer that queue more than the queue holds.
    constexpr unsigned kOverflowWrites = kQueueLimit / kValuesPerWrite / 2 + 1;
    EventLogHold const hold(host.dir);
    ASSERT_TRUE(Start(true,
                      {"-eventlimit", std::to_string(kQueueLimit), "-driverloglevel", "8", "-logsize", "2000000000"},
                      hold.Launcher(host.Root())));
    client.reset();
    {
        std::vector<std::unique_ptr<Writer>> writers;
        for (int i = 0; i < 2; ++i)
            writers.push_back(std::make_unique<Writer>(static_cast<uint16_t>(uaPort)));
        for (unsigned round = 1; round <= 2; ++round) {
            SCOPED_TRACE("hold " + std::to_string(round));
            hold.Hold();
            ASSERT_TRUE(WaitUntil([&] { return hold.Holds() >= round; }, 2 * kWaitMs))
                << "the event thread wrote no events (writes answered: " << writers[0]->Answered() << " and "
                << writers[1]->Answered() << ")\n"
                << host.Log();
            // A writer has at most Window writes on the way: the events of
            // those it has answered beyond them were queued after the held
            // pass took the queue.
            unsigned target[2] = {0, 0};
            for (size_t i = 0; i < 2; ++i)
                target[i] = writers[i]->Answered() + Writer::Window + kOverflowWrites;
            ASSERT_TRUE(WaitUntil(
                [&] {
                    for (size_t i = 0; i < 2; ++i)
                        if (writers[i]->Answered() < target[i])
                            return false;
                    return true;
                },
                2 * kWaitMs));
            hold.Release();
            if (round == 1)
                ASSERT_TRUE(WaitUntil([&] { return ZVTestContains(host.Log(), "events dropped"); }, 2 * kWaitMs))
                    << "the drops of the first hold were not reported at once";
        }
        host.process.Signal(SIGTERM);
        ASSERT_EQ(host.process.Wait(kWaitMs), 0) << host.process.Diagnosis();
    }
    DropCounts const counts = CountDrops(host.Log());
    std::cout << counts.written << " events written, " << counts.missing << " dropped, " << counts.reported
              << " reported in " << counts.reports << " reports\n";
    ASSERT_GT(counts.written, 0u);
    EXPECT_GE(counts.reports, 2u) << "no report of the second hold's drops";
    EXPECT_GE(counts.missing, 2u * (2 * kOverflowWrites * kValuesPerWrite - kQueueLimit));
    EXPECT_EQ(counts.reported, counts.missing) << counts.written << " events written";
}

}  // namespace ZV_TEST_FILE_ID
