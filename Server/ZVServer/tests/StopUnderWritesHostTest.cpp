// The host program stopped while OPC UA clients write: SIGTERM comes while
// sessions keep Write requests of many values on the way, each value written
// to an internal tag and completed by the internal driver's task. The stop
// must end with exit code 0, and what native clients changed before it (a
// value written, tags pasted) must be there after the restart. With a small
// event log the same writes drop events, and the reports of the drops must
// add up to every event dropped, the stop reporting those of its last minute.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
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

    testing::AssertionResult Start(bool first, std::vector<std::string> const& extra = {})
    {
        std::vector<std::string> arguments {"-opcua", "-opcuaport", std::to_string(uaPort)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return StartForGuest(host, client, SCADA_HOST_PATH, first, PlantConfiguration(), arguments);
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

// A flood of writes with a small event log (a queue of 1,000 events) drops
// events; the first drops are reported at once, those after them within the
// minute only by the stop, which comes meanwhile. The reports must add up to
// every event dropped (before, the stop left the last minute's unsaid).
TEST_F(StopUnderWrites, TheReportsOfDroppedEventsAddUpToEveryEventDropped)
{
    ASSERT_NE(uaPort, 0);
    ASSERT_TRUE(Start(true, {"-eventlimit", "1000", "-driverloglevel", "8", "-logsize", "2000000000"}));
    client.reset();
    {
        std::vector<std::unique_ptr<Writer>> writers;
        for (int i = 0; i < 2; ++i)
            writers.push_back(std::make_unique<Writer>(static_cast<uint16_t>(uaPort)));
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * kWaitMs);
        while (!ZVTestContains(host.Log(), "events dropped") && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_NE(host.Log().find("events dropped"), std::string::npos) << "the writes never outran the event log";
        // Twice the values written by then, after the first report: drops
        // that only the stop reports.
        unsigned target[2] = {0, 0};
        for (size_t i = 0; i < 2; ++i)
            target[i] = 2 * writers[i]->Answered() + 2 * Writer::Window;
        auto done = [&] {
            for (size_t i = 0; i < 2; ++i)
                if (writers[i]->Answered() < target[i])
                    return false;
            return true;
        };
        while (!done() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(done());
        host.process.Signal(SIGTERM);
        ASSERT_EQ(host.process.Wait(kWaitMs), 0) << host.process.Diagnosis();
    }
    DropCounts const counts = CountDrops(host.Log());
    ASSERT_GT(counts.written, 0u);
    EXPECT_GE(counts.reports, 2u) << "no drops after the first report: the stop had nothing to report";
    EXPECT_EQ(counts.reported, counts.missing) << counts.written << " events written";
}

}  // namespace ZV_TEST_FILE_ID
