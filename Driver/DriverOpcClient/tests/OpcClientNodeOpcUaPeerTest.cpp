// The connection against a node-opcua server (tests/fixtures/
// opcua-client-peer.js) in the plug-in test bench: a whole session with
// values, a write, a bad node, browsing, user names, and the secure policy
// with a server certificate fetched and trusted; the traffic of a session
// through the dissector. One server per fixture:
// node-opcua sessions are slow under the sanitizers.
#include "BaseTagChannel.h"
#include "BaseTagDataPoint.h"
#include "ChannelTask.h"
#include "CommProtocolOpcUAClient.h"
#include "DataSubscriptionClient.h"
#include "FakeChannel.h"
#include "OpcUACertificateTrust.h"
#include "OpcUATagClientConnection.h"
#include "PasswordMasterKey.h"
#include "PasswordValue.h"
#include "ServerReqTagCommand.h"
#include "ValueQualityTimestampStatus.h"
#include "TagCompletionCodes.h"
#include "TagManager.h"
#include "TextOutputString.h"
#include "ZVFilePath.h"
#include "ZVSecureWString.h"
#include "ZVTestDissector.h"
#include "ZVTestEmptyTrustStore.h"
#include "ZVTestFileText.h"
#include "ZVTestFreePort.h"
#include "ZVTestHostWithPlugins.h"
#include "ZVTestNativeClient.h"
#include "ZVTestNodeOpcUa.h"
#include "ZVTestOpcUaWrites.h"
#include "ZVTestPluginBench.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

// The hosts these tests start make client TLS contexts (the partner link
// among them); the tests trust their peers explicitly, so none of them loads
// the system's trust store (see ZVTestEmptyTrustStore.h).
ZV_TEST_EMPTY_SYSTEM_TRUST_STORE();

using zv_plugin_bench::BrowseResult;
using zv_plugin_bench::ZVTestPluginBench;

constexpr char const* OpcClientSkipped = "the client is not tried against node-opcua";

std::string NodeOpcUa(std::string& why)
{
    return ZVTestNodeOpcUa(OpcClientSkipped, why);
}

// tests/fixtures/opcua-client-peer.js on a free port of its own.
struct PeerServer {
    ZVTestTempDir folder;
    ZVTestProcess process;
    int port = 0;
    std::string certificate; // DER, secure modes
    std::string error;

    bool Start(std::string const& package, std::string const& mode)
    {
        port = ZVTestFreePort();
        if (port <= 0) {
            error = "no free port";
            return false;
        }
        if (!process.Start({"env", "HOME=" + folder.Path(), "node", ZV_TEST_FIXTURES "/opcua-client-peer.js", package,
                            folder.Path(), std::to_string(port), mode},
                           error))
            return false;
        std::string line;
        while (process.ReadLine(line, 120000) && line.rfind("READY ", 0) != 0 && line.rfind("FAILED", 0) != 0) {
            if (line.rfind("CERT ", 0) == 0)
                for (size_t i = 5; i + 1 < line.size(); i += 2)
                    certificate += char(std::stoi(line.substr(i, 2), nullptr, 16));
        }
        if (line.rfind("READY ", 0) != 0) {
            error = "the node-opcua server did not start: " + line;
            return false;
        }
        return true;
    }
    std::string Url() const { return "opc.tcp://127.0.0.1:" + std::to_string(port); }
};

// A TCP relay on a free port of its own to the peer that keeps the bytes of
// both directions of the first connection, so that the client's traffic can
// be decoded afterwards. It ends when either side closes or on Stop.
class RecordingRelay {
public:
    ~RecordingRelay() { Stop(); }

    bool Start(int upstreamPort)
    {
        m_Listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_Listen < 0 || bind(m_Listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || listen(m_Listen, 1) != 0
            || getsockname(m_Listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        m_Port = ntohs(address.sin_port);
        m_Thread = std::thread([this, upstreamPort] { Run(upstreamPort); });
        return true;
    }
    // Waits for the connection to end (bounded), then stops.
    bool WaitForEnd()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        bool const ended = m_Changed.wait_for(lock, ZVTestPluginBench::Bound, [&] { return m_bEnded; });
        lock.unlock();
        Stop();
        return ended;
    }
    void Stop()
    {
        m_bStop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_Listen >= 0)
            close(m_Listen);
        m_Listen = -1;
    }
    int Port() const { return m_Port; }
    std::string Url() const { return "opc.tcp://127.0.0.1:" + std::to_string(m_Port); }
    // The OPC UA messages (header and body) each way, in order; call after
    // the relay stopped.
    std::vector<std::vector<unsigned char>> Messages(bool fromClient) const
    {
        std::string const& bytes = fromClient ? m_FromClient : m_FromServer;
        std::vector<std::vector<unsigned char>> messages;
        size_t at = 0;
        while (at + 8 <= bytes.size()) {
            auto const* p = reinterpret_cast<unsigned char const*>(bytes.data() + at);
            size_t const size = size_t(p[4]) | size_t(p[5]) << 8 | size_t(p[6]) << 16 | size_t(p[7]) << 24;
            if (size < 8 || at + size > bytes.size())
                break;
            messages.emplace_back(p, p + size);
            at += size;
        }
        return messages;
    }

private:
    void Run(int upstreamPort)
    {
        int client = -1;
        int server = -1;
        for (;;) {
            if (m_bStop)
                break;
            pollfd waiting {m_Listen, POLLIN, 0};
            if (poll(&waiting, 1, 50) > 0) {
                client = accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
                break;
            }
        }
        if (client >= 0) {
            server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(upstreamPort));
            if (server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                Pump(client, server);
        }
        if (client >= 0)
            close(client);
        if (server >= 0)
            close(server);
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bEnded = true;
        m_Changed.notify_all();
    }
    void Pump(int client, int server)
    {
        char buffer[65536];
        while (!m_bStop) {
            pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(both, 2, 50) <= 0)
                continue;
            for (int side = 0; side < 2; ++side) {
                if ((both[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                ssize_t const n = read(both[side].fd, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                (side == 0 ? m_FromClient : m_FromServer).append(buffer, static_cast<size_t>(n));
                int const to = side == 0 ? server : client;
                for (ssize_t sent = 0; sent < n;) {
                    ssize_t const k = send(to, buffer + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
                    if (k <= 0)
                        return;
                    sent += k;
                }
            }
        }
    }

    int m_Listen = -1;
    int m_Port = 0;
    std::thread m_Thread;
    std::atomic<bool> m_bStop {false};
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_bEnded = false;
    std::string m_FromClient;
    std::string m_FromServer;
};

class OpcClientNodeOpcUaPeer : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_Package = NodeOpcUa(s_Why);
        if (s_Package.empty())
            return;
        s_Server = new PeerServer;
        if (!s_Server->Start(s_Package, "none"))
            s_Why = s_Server->error;
    }
    static void TearDownTestSuite()
    {
        delete s_Server;
        s_Server = nullptr;
    }
    void SetUp() override
    {
        if (s_Package.empty() && s_Why.ends_with(OpcClientSkipped))
            GTEST_SKIP() << s_Why;
        ASSERT_FALSE(s_Package.empty()) << s_Why;
        ASSERT_NE(s_Server, nullptr);
        ASSERT_TRUE(s_Server->error.empty()) << s_Server->error;
    }

    std::unique_ptr<ZVTestPluginBench> StartBench(std::string const& url, std::string const& connection,
                                                  std::string const& tags, std::string const& timing =
                                                      "ReplyTimeout:=T#5s")
    {
        auto bench = std::make_unique<ZVTestPluginBench>();
        EXPECT_TRUE(bench->LoadPlugin("drv_opcua_client"));
        EXPECT_TRUE(bench->Start("OpcUATagClientConnection Conn EndpointURL:='" + url +
                                 "' ScanInterval:=T#200ms " + timing + " " + connection + ";\n" + tags))
            << bench->GetLog();
        return bench;
    }

    static std::string ChannelStateText(ZVTestPluginBench& bench)
    {
        CConfigurationReadLock lock(bench.GetDatabase()->GetTagManager().GetConfigurationLock());
        auto const* tag = dynamic_cast<CBaseTagChannel*>(bench.GetDatabase()->GetTagManager().FindDriverTag("Conn"));
        return tag == nullptr || tag->GetChannelTask() == nullptr ? "" : tag->GetChannelTask()->GetChannelStateText();
    }

    static CZVTimestamp Timestamp(ZVTestPluginBench& bench, std::string const& name)
    {
        CConfigurationReadLock lock(bench.GetDatabase()->GetTagManager().GetConfigurationLock());
        auto const* tag = dynamic_cast<CBaseTagDataPoint*>(bench.GetDatabase()->GetTagManager().FindDriverTag(name));
        return tag == nullptr ? CZVTimestamp() : tag->GetTimestamp();
    }

    // The connection's task answers every item-name browse.
    static BrowseResult Browse(ZVTestPluginBench& bench, std::string const& tag, std::string const& from, uint8_t mode)
    {
        BrowseResult result = bench.Browse(tag, from, mode);
        EXPECT_TRUE(result.m_bPending && result.m_bCompleted);
        return result;
    }

    static inline std::string s_Package;
    static inline std::string s_Why;
    static inline PeerServer* s_Server = nullptr;
};

TEST_F(OpcClientNodeOpcUaPeer, ValuesWritesAndABadNode)
{
    std::string tags;
    for (int i = 0; i < 100; ++i)
        tags += "IODataTagAnalog V" + std::to_string(i) + " IODataSource:='Conn' IOItemName:='ns=1;s=V" +
                std::to_string(i) + "';\n";
    // Two tags on one node share its entry.
    tags += "IODataTagAnalog Again IODataSource:='Conn' IOItemName:='ns=1;s=V7';\n"
            "IODataTagAnalog Setpoint IODataSource:='Conn' IOItemName:='ns=1;s=Setpoint' AllowControls:=TRUE;\n"
            "IODataTagAnalog Locked IODataSource:='Conn' IOItemName:='ns=1;s=Locked' AllowControls:=TRUE;\n"
            "IODataTagAnalog Broken IODataSource:='Conn' IOItemName:='ns=1;s=Broken';\n"
            "IODataTagAnalog Missing IODataSource:='Conn' IOItemName:='ns=1;s=NoSuchNode';\n";
    auto bench = StartBench(s_Server->Url(), "", tags);
    ASSERT_TRUE(bench->WaitForChannelState("Conn", ChannelStateOnline)) << bench->GetLog();
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(bench->WaitForValue("V" + std::to_string(i), std::to_string(i), 192));
    EXPECT_TRUE(bench->WaitForValue("Again", "7", 192));
    CZVTimestamp source;
    ASSERT_TRUE(source.SetDateAndHHMMSSFFF(2020, 1, 2, 3, 4, 5, 0));
    EXPECT_EQ(Timestamp(*bench, "V3"), source) << "the server's source timestamp";
    EXPECT_TRUE(bench->WaitForValue("Setpoint", "2", 192));
    EXPECT_TRUE(bench->WaitForQuality("Broken", 4));
    EXPECT_TRUE(bench->WaitForQuality("Missing", 4));

    EXPECT_TRUE(bench->ExpectCommand("Setpoint", "WriteValue", {CValue(8.0)}, 0));
    EXPECT_TRUE(bench->WaitForValue("Setpoint", "8", 192));
    zv_plugin_bench::CommandResult const refused = bench->RunCommand("Locked", "WriteValue", {CValue(9.0)});
    EXPECT_NE(refused.m_Code, 0);
    EXPECT_NE(refused.m_Messages.find("BadNotWritable"), std::string::npos) << refused.m_Messages;
    EXPECT_TRUE(bench->WaitForValue("Locked", "3", 192));

    EXPECT_TRUE(bench->ExpectCommand("Conn", "Refresh", {}, 0));
    EXPECT_TRUE(bench->ExpectCommand("Conn", "RenewSecurityToken", {}, 0));
    EXPECT_TRUE(bench->ExpectCommand("Conn", "Refresh", {}, 0)) << "the session outlives the renewal";
    {
        CConfigurationReadLock lock(bench->GetDatabase()->GetTagManager().GetConfigurationLock());
        auto* connection =
            dynamic_cast<OpcUATagClientConnection*>(bench->GetDatabase()->GetTagManager().FindDriverTag("Conn"));
        ASSERT_NE(connection, nullptr);
        int64_t const revised = connection->GetRevisedChannelLifetime();
        EXPECT_GT(revised, 0);
        CZVTimestamp const next = connection->GetSecurityTokenTimer().GetNextTime();
        int64_t const inMs = (next.GetValue() - CZVTimestamp::UTCNow().GetValue()) / 10000;
        EXPECT_LE(inMs, revised * 3 / 4);
        EXPECT_GT(inMs, revised * 3 / 4 - 60000);
    }
}

// Analog tags of the signed item types write a negative number to an Int32
// and an Int16 node (the unsigned word of its bits does not fit the node's
// type and was refused), and read it back.
TEST_F(OpcClientNodeOpcUaPeer, SignedItemsWriteNegativeNumbers)
{
    auto bench = StartBench(s_Server->Url(), "",
                            "IODataTagAnalog Offset IODataSource:='Conn' IOItemName:='ns=1;s=Offset' IOItemType:=4 "
                            "AllowControls:=TRUE;\n"
                            "IODataTagAnalog Trim IODataSource:='Conn' IOItemName:='ns=1;s=Trim' IOItemType:=1 "
                            "AllowControls:=TRUE;\n");
    ASSERT_TRUE(bench->WaitForChannelState("Conn", ChannelStateOnline)) << bench->GetLog();
    for (char const* tag : {"Offset", "Trim"}) {
        SCOPED_TRACE(tag);
        // Read first: the write is converted to the node's type.
        ASSERT_TRUE(bench->WaitForValue(tag, "0", 192));
        EXPECT_TRUE(bench->ExpectCommand(tag, "WriteValue", {CValue(-7.0)}, 0));
        EXPECT_TRUE(bench->WaitForValue(tag, "-7", 192));
    }
}

// A written number takes the type of the node it goes to, or is refused
// with a message when that type cannot hold it: never sent as another
// number (1e300 as a Float's infinity, 1e-50 as a Float's 0, 2 as a
// Boolean's true) and reported written. A Double node holds every double,
// NaN and the infinities too: they are written as they are.
TEST_F(OpcClientNodeOpcUaPeer, NumbersANodesTypeCannotHoldAreRefused)
{
    auto bench = StartBench(s_Server->Url(), "",
                            "IODataTagAnalog Gain IODataSource:='Conn' IOItemName:='ns=1;s=Gain' IOItemType:=7 "
                            "AllowControls:=TRUE;\n"
                            "IODataTagAnalog Trim IODataSource:='Conn' IOItemName:='ns=1;s=Trim' IOItemType:=7 "
                            "AllowControls:=TRUE;\n"
                            "IODataTagAnalog Scale IODataSource:='Conn' IOItemName:='ns=1;s=Scale' IOItemType:=7 "
                            "AllowControls:=TRUE;\n"
                            "IODataTagAnalog Enable IODataSource:='Conn' IOItemName:='ns=1;s=Enable' IOItemType:=7 "
                            "AllowControls:=TRUE;\n");
    ASSERT_TRUE(bench->WaitForChannelState("Conn", ChannelStateOnline)) << bench->GetLog();
    // Read first: the write is converted to the node's type. The server is
    // the suite's: another case may have written the nodes.
    for (char const* tag : {"Gain", "Trim", "Scale", "Enable"})
        ASSERT_TRUE(bench->WaitForQuality(tag, 192)) << tag;
    struct Row {
        char const* tag;
        double value;
        // Empty when written; the tag then reads the value back.
        char const* message;
        char const* reads;
    };
    Row const rows[] = {
        {"Gain", 2.5, "", "2.5"},
        {"Gain", 1e300, "the value 1e+300 cannot be written as an OPC UA Float", "2.5"},
        {"Gain", -1e39, "the value -1e+39 cannot be written as an OPC UA Float", "2.5"},
        {"Trim", -7, "", "-7"},
        {"Trim", 40000, "the value 40000 cannot be written as an OPC UA Int16", "-7"},
        {"Trim", 1.5, "the value 1.5 cannot be written as an OPC UA Int16", "-7"},
        {"Gain", 1e-50, "the value 1e-50 cannot be written as an OPC UA Float", "2.5"},
        {"Gain", -1e-46, "the value -1e-46 cannot be written as an OPC UA Float", "2.5"},
        {"Scale", std::nan(""), "", nullptr},
        {"Scale", -INFINITY, "", nullptr},
        {"Scale", 1e-300, "", "1e-300"},
        {"Enable", 2, "the value 2 cannot be written as an OPC UA Boolean", "0"},
        {"Enable", std::nan(""), "cannot be written as an OPC UA Boolean", "0"},
        {"Enable", 1, "", "1"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.tag) + " " + testing::PrintToString(row.value));
        zv_plugin_bench::CommandResult const result = bench->RunCommand(row.tag, "WriteValue", {CValue(row.value)});
        if (*row.message == '\0') {
            EXPECT_EQ(result.m_Code, 0) << result.m_Messages;
        } else {
            EXPECT_NE(result.m_Code, 0);
            EXPECT_NE(result.m_Messages.find(row.message), std::string::npos) << result.m_Messages;
        }
        EXPECT_TRUE(bench->ExpectCommand("Conn", "Refresh", {}, 0));
        if (row.reads != nullptr) {
            EXPECT_TRUE(bench->WaitForValue(row.tag, row.reads, 192));
            continue;
        }
        // NaN and an infinity read back as themselves.
        auto const until = std::chrono::steady_clock::now() + zv_plugin_bench::ZVTestPluginBench::Bound;
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() < until) {
            CValue value;
            uint16_t quality = 0;
            if (bench->ReadProperty(row.tag, value, quality) && quality == 192 && value.GetType() == ET_LREAL)
                seen = std::isnan(row.value) ? std::isnan(value.GetLREAL()) : value.GetLREAL() == row.value;
            if (!seen)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(seen);
    }
}

// A tag holds one value: on a node that holds an array (Double[3]) it
// reads with bad quality and its own configuration error, never as 0 with a
// good quality, and a write to it is refused without reaching the server.
TEST_F(OpcClientNodeOpcUaPeer, AScalarTagOnAnArrayNodeReadsBadAndRefusesWrites)
{
    auto bench = StartBench(s_Server->Url(), "",
                            "IODataTagAnalog DA IODataSource:='Conn' IOItemName:='ns=1;s=DA' IOItemType:=7 "
                            "AllowControls:=TRUE;\n"
                            "IODataTagAnalog V2 IODataSource:='Conn' IOItemName:='ns=1;s=V2';\n");
    ASSERT_TRUE(bench->WaitForChannelState("Conn", ChannelStateOnline)) << bench->GetLog();
    ASSERT_TRUE(bench->WaitForValue("V2", "2", 192));
    EXPECT_TRUE(bench->WaitForQuality("DA", 4));
    {
        CConfigurationReadLock lock(bench->GetDatabase()->GetTagManager().GetConfigurationLock());
        auto* connection =
            dynamic_cast<OpcUATagClientConnection*>(bench->GetDatabase()->GetTagManager().FindDriverTag("Conn"));
        auto* tag = dynamic_cast<CBaseTagDataPoint*>(bench->GetDatabase()->GetTagManager().FindDriverTag("DA"));
        ASSERT_TRUE(connection != nullptr && tag != nullptr);
        CValue value;
        CValueQualityTimestampStatus read;
        EXPECT_EQ(connection->IOReadVMValue(tag, value, read), OpcUATagClientConnection::ResultArrayNode);
        EXPECT_EQ(read.m_Quality, 4);
    }
    zv_plugin_bench::CommandResult const refused = bench->RunCommand("DA", "WriteValue", {CValue(5.0)});
    EXPECT_EQ(refused.m_Code, TagCompletionTypeMismatch) << refused.m_Messages;
    EXPECT_NE(refused.m_Messages.find("holds an array"), std::string::npos) << refused.m_Messages;
    EXPECT_TRUE(bench->ExpectCommand("Conn", "Refresh", {}, 0));
    EXPECT_TRUE(bench->WaitForQuality("DA", 4)) << "the array is still there";
}

// A write the server does not answer within the reply time-out (its
// process stopped) is never sent again on the channel, whatever the
// channel's retries: a server that resumes would apply every copy. It ends
// as "outcome unknown", not as a failure, since the server may still apply
// it; the server applies it once. A write to a server that is off line is
// answered as a read of it: no communication.
TEST_F(OpcClientNodeOpcUaPeer, AWriteWithoutAnAnswerIsNeverSentAgain)
{
    auto bench = StartBench(s_Server->Url(), "",
                            "IODataTagAnalog Counted IODataSource:='Conn' IOItemName:='ns=1;s=Counted' IOItemType:=7 "
                            "AllowControls:=TRUE;\n",
                            "ReplyTimeout:=T#1s Retries:=2 ReconnectDelay:=T#200ms");
    ASSERT_TRUE(bench->WaitForChannelState("Conn", ChannelStateOnline)) << bench->GetLog();
    ASSERT_TRUE(bench->WaitForQuality("Counted", 192));
    pid_t const server = s_Server->process.Pid();
    ASSERT_GT(server, 0);
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    zv_plugin_bench::CommandResult const unanswered = bench->RunCommand("Counted", "WriteValue", {CValue(103.0)});
    ASSERT_EQ(kill(server, SIGCONT), 0);
    EXPECT_EQ(unanswered.m_Code, TagCompletionOutcomeUnknown) << unanswered.m_Messages;
    EXPECT_NE(unanswered.m_Messages.find("may still apply it"), std::string::npos) << unanswered.m_Messages;

    // The server applies what it got, then the next write: every copy of
    // the first came before the second on the channel.
    ASSERT_TRUE(bench->WaitForChannelState("Conn", ChannelStateOnline)) << bench->GetLog();
    zv_plugin_bench::CommandResult const next = bench->RunCommand("Counted", "WriteValue", {CValue(104.0)});
    EXPECT_EQ(next.m_Code, 0) << next.m_Messages;
    int applied = 0;
    std::string line;
    while (s_Server->process.ReadLine(line, 30000) && line != "APPLIED 104")
        applied += line == "APPLIED 103";
    EXPECT_EQ(line, "APPLIED 104");
    EXPECT_LE(applied, 1) << "the write of 103 was applied " << applied << " times";
    EXPECT_TRUE(bench->WaitForValue("Counted", "104", 192));
}

// The same through the host program, as a client of it meets them: the tag
// on the array node reads bad and refuses a write; a write the frozen
// server does not answer ends "outcome unknown" (code 22) once, and the
// server applies it once when it resumes.
TEST_F(OpcClientNodeOpcUaPeer, ThroughTheHostArraysAndUnansweredWrites)
{
    ZVTestHostWithPlugins host(SCADA_HOST_PATH, {DRIVER_BASE_PATH, OPCUA_CLIENT_PLUGIN_PATH});
    std::filesystem::create_directories(host.Root() + "/Security");
    ZVTestWriteFile(host.Root() + "/Security/user-rights.conf", "Guest: World=Write;\n");
    std::string error;
    ASSERT_TRUE(host.Start("OpcUATagClientConnection Conn EndpointURL:='" + s_Server->Url() +
                               "' ScanInterval:=T#200ms ReplyTimeout:=T#1s Retries:=2;\n"
                               "IODataTagAnalog DA IODataSource:='Conn' IOItemName:='ns=1;s=DA' IOItemType:=7 "
                               "AllowControls:=TRUE;\n"
                               "IODataTagAnalog Counted IODataSource:='Conn' IOItemName:='ns=1;s=Counted' "
                               "IOItemType:=7 AllowControls:=TRUE;\n",
                           error, {"-guest"}))
        << error;
    ZVTestNativeClient client;
    ASSERT_TRUE(client.ConnectAsGuest(host.Root(), host.Port())) << client.Log() << "\n" << host.Log();
    // The first value of the tag that is not still to come, on a
    // subscription of its own (a poll reports only changes).
    auto const read = [&](char const* tag, std::function<bool(CValueQualityStatus const&)> until) {
        CDataSubscriptionClient subscription(1);
        unsigned const id = subscription.AddAbsoluteProperty(tag, nullptr, 0);
        return ZVTestPollSubscriptionUntil(client.Link(), subscription, id, until);
    };
    auto const valid = [](CValueQualityStatus const& v) { return v.m_Status == CValueQualityStatus::StatusValid; };
    ASSERT_EQ(read("Counted", [&](auto const& v) { return valid(v) && v.m_Quality == 192; }).m_Quality, 192)
        << host.Log();
    EXPECT_EQ(read("DA", [&](auto const& v) { return valid(v) && v.m_Quality != 0; }).m_Quality, 4);
    auto const write = [&](char const* tag, double value) {
        CValue const argument(value);
        ServerReqTagCommand command(tag, "WriteValue", 1, &argument);
        EXPECT_TRUE(client.Link().ProcessRequestUntilComplete(&command)) << client.Log();
        return std::make_pair(int(command.GetResultCode()), command.GetErrorText());
    };
    auto const toArray = write("DA", 5);
    EXPECT_EQ(toArray.first, TagCompletionTypeMismatch) << toArray.second;

    pid_t const server = s_Server->process.Pid();
    ASSERT_GT(server, 0);
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    auto const unanswered = write("Counted", 203);
    ASSERT_EQ(kill(server, SIGCONT), 0);
    EXPECT_EQ(unanswered.first, TagCompletionOutcomeUnknown) << unanswered.second;
    auto const next = write("Counted", 204);
    EXPECT_EQ(next.first, 0) << next.second;
    int applied = 0;
    std::string line;
    while (s_Server->process.ReadLine(line, 30000) && line != "APPLIED 204")
        applied += line == "APPLIED 203";
    EXPECT_EQ(line, "APPLIED 204");
    EXPECT_LE(applied, 1) << "the write of 203 was applied " << applied << " times";
    EXPECT_EQ(host.Stop(), 0);
}

// Through the host's own OPC UA server, a write the device refuses is
// answered with the status that says why, while the device is on line: a
// String tag on the device's DateTime node gets the device's type mismatch
// (Bad_TypeMismatch), a tag on its read-only node access denied; neither
// is "no communication". A node-opcua client writes to the host
// (DriverModbus/tests/fixtures/opcua-writes.js).
TEST_F(OpcClientNodeOpcUaPeer, ThroughTheHostsOpcUaServerARefusedWriteSaysWhy)
{
    ZVTestHostWithPlugins host(SCADA_HOST_PATH, {DRIVER_BASE_PATH, OPCUA_CLIENT_PLUGIN_PATH});
    std::filesystem::create_directories(host.Root() + "/Security");
    ZVTestWriteFile(host.Root() + "/Security/user-rights.conf", "Guest: World=Write;\n");
    int const uaPort = ZVTestFreePort();
    ASSERT_GT(uaPort, 0);
    std::string error;
    ASSERT_TRUE(host.Start("OpcUATagClientConnection Conn EndpointURL:='" + s_Server->Url() +
                               "' ScanInterval:=T#200ms ReplyTimeout:=T#5s;\n"
                               "IODataTagString Stamp IODataSource:='Conn' IOItemName:='ns=1;s=Stamp' "
                               "AllowControls:=TRUE;\n"
                               "IODataTagAnalog Locked IODataSource:='Conn' IOItemName:='ns=1;s=Locked' IOItemType:=4 "
                               "AllowControls:=TRUE;\n",
                           error, {"-guest", "-opcua", "-opcuaport", std::to_string(uaPort)}))
        << error;
    ZVTestNativeClient client;
    ASSERT_TRUE(client.ConnectAsGuest(host.Root(), host.Port())) << client.Log() << "\n" << host.Log();
    for (char const* tag : {"Stamp", "Locked"}) {
        CDataSubscriptionClient subscription(1);
        unsigned const id = subscription.AddAbsoluteProperty(tag, nullptr, 0);
        EXPECT_EQ(ZVTestPollSubscriptionUntil(client.Link(), subscription, id,
                                              [](CValueQualityStatus const& v) { return v.m_Quality == 192; })
                      .m_Quality,
                  192)
            << tag << "\n" << host.Log();
    }

    ZVTestOpcUaWriteRun const writes = ZVTestOpcUaWrites(
        ZV_TEST_FIXTURES "/../../../DriverModbus/tests/fixtures/opcua-writes.js", s_Package, host.Root() + "/home",
        uaPort, "[[\"ns=1;s=Stamp.Value\",\"String\",\"noon\"],[\"ns=1;s=Locked.Value\",\"Double\",7]]",
        ZVTestHostWithPlugins::WaitMs);
    EXPECT_TRUE(writes.done) << writes.output;
    EXPECT_EQ(writes.statuses, (std::vector<std::string>{"BadTypeMismatch", "BadUserAccessDenied"}))
        << writes.output << host.Log();
    EXPECT_EQ(host.Stop(), 0);
}

// A write to a server that is not reached fails as the tag's read does: no
// communication, not a generic failure.
TEST_F(OpcClientNodeOpcUaPeer, AWriteToAServerOffLineFailsAsItsReadDoes)
{
    int const nobody = ZVTestFreePort();
    ASSERT_GT(nobody, 0);
    auto bench = StartBench("opc.tcp://127.0.0.1:" + std::to_string(nobody), "ReconnectDelay:=T#200ms",
                            "IODataTagAnalog Away IODataSource:='Conn' IOItemName:='ns=1;s=Setpoint' "
                            "AllowControls:=TRUE;\n");
    EXPECT_TRUE(bench->WaitForQuality("Away", 24));
    zv_plugin_bench::CommandResult const refused = bench->RunCommand("Away", "WriteValue", {CValue(5.0)});
    EXPECT_EQ(refused.m_Code, TagCompletionCommunicationFailure) << refused.m_Messages;
    EXPECT_NE(refused.m_Messages.find("offline"), std::string::npos) << refused.m_Messages;
}

// With no node to read, a "Refresh" starts no transaction and completes at
// once.
TEST_F(OpcClientNodeOpcUaPeer, RefreshWithNothingToReadCompletes)
{
    auto bench = StartBench(s_Server->Url(), "", "");
    ASSERT_TRUE(bench->WaitForChannelState("Conn", ChannelStateOnline)) << bench->GetLog();
    EXPECT_TRUE(bench->ExpectCommand("Conn", "Refresh", {}, 0));
}

TEST_F(OpcClientNodeOpcUaPeer, BrowsingListsChildrenAndPaths)
{
    auto bench = StartBench(s_Server->Url(), "", "IODataTagAnalog Item IODataSource:='Conn' IOItemName:='i=2258';\n");
    ASSERT_TRUE(bench->WaitForChannelState("Conn", ChannelStateOnline)) << bench->GetLog();
    BrowseResult const root = Browse(*bench, "Item", "", 0);
    EXPECT_EQ(root.m_Code, 0) << root.m_Messages;
    std::vector<std::string> const& roots = root.m_Entries;
    EXPECT_NE(std::find(roots.begin(), roots.end(), "+Objects=i=85"), roots.end()) << testing::PrintToString(roots);
    EXPECT_NE(std::find(roots.begin(), roots.end(), "+Types=i=86"), roots.end());

    BrowseResult const plant = Browse(*bench, "Item", "ns=1;s=Plant", 0);
    EXPECT_EQ(plant.m_Code, 0);
    EXPECT_NE(std::find(plant.m_Entries.begin(), plant.m_Entries.end(), "+Line=ns=1;s=Line"), plant.m_Entries.end())
        << testing::PrintToString(plant.m_Entries);

    BrowseResult const path = Browse(*bench, "Item", "ns=1;s=V42", 1);
    EXPECT_EQ(path.m_Code, 0);
    EXPECT_EQ(path.m_Entries, (std::vector<std::string> {"+Objects=i=85", "+Plant=ns=1;s=Plant",
                                                         "+Line=ns=1;s=Line", "-V42=ns=1;s=V42"}));

    EXPECT_NE(Browse(*bench, "Item", "ns=1;x=bad", 0).m_Code, 0) << "a position that is no node id";
}

// Every message of a None session (values, a write, a browse, a token
// renewal, and the CloseSession at the stop), recorded by a relay between
// the client and the peer, decodes in Wireshark's OPC UA dissector without
// a malformed packet or a warning, each service by its name.
TEST_F(OpcClientNodeOpcUaPeer, TheTrafficOfASessionPassesTheDissector)
{
    RecordingRelay relay;
    ASSERT_TRUE(relay.Start(s_Server->port));
    auto bench = StartBench(relay.Url(), "",
                            "IODataTagAnalog V1 IODataSource:='Conn' IOItemName:='ns=1;s=V1';\n"
                            "IODataTagAnalog Setpoint IODataSource:='Conn' IOItemName:='ns=1;s=Setpoint' "
                            "AllowControls:=TRUE;\n");
    ASSERT_TRUE(bench->WaitForChannelState("Conn", ChannelStateOnline)) << bench->GetLog();
    ASSERT_TRUE(bench->WaitForValue("V1", "1", 192));
    EXPECT_TRUE(bench->ExpectCommand("Setpoint", "WriteValue", {CValue(5.0)}, 0));
    BrowseResult const plant = Browse(*bench, "V1", "ns=1;s=Plant", 0);
    EXPECT_EQ(plant.m_Code, 0) << plant.m_Messages;
    EXPECT_TRUE(bench->ExpectCommand("Conn", "RenewSecurityToken", {}, 0));
    EXPECT_TRUE(bench->ExpectCommand("Conn", "Refresh", {}, 0));
    bench.reset();
    ASSERT_TRUE(relay.WaitForEnd());

    std::vector<std::vector<unsigned char>> messages = relay.Messages(true);
    std::vector<std::vector<unsigned char>> const answers = relay.Messages(false);
    messages.insert(messages.end(), answers.begin(), answers.end());
    std::string const port = std::to_string(relay.Port());
    ZVDissectorResult const result =
        ZVCheckFramesWithDissector(messages, ZVDissectorTransport::Tcp, static_cast<unsigned short>(relay.Port()),
                                   "opcua", {"_ws.col.Info"}, {"-d", "tcp.port==" + port + ",opcua"});
    if (result.skipped)
        GTEST_SKIP() << result.error;
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.packets.size(), messages.size());
    std::string all;
    for (size_t i = 0; i < result.packets.size(); ++i)
        all += result.Field(i, "_ws.col.Info") + "\n";
    for (char const* service :
         {"Hello message", "Acknowledge message", "OpenSecureChannelRequest", "OpenSecureChannelResponse",
          "CreateSessionRequest", "CreateSessionResponse", "ActivateSessionRequest", "ActivateSessionResponse",
          "ReadRequest", "ReadResponse", "WriteRequest", "WriteResponse", "BrowseRequest", "BrowseResponse",
          "CloseSessionRequest", "CloseSessionResponse"})
        EXPECT_NE(all.find(service), std::string::npos) << service << " is not among\n" << all;
}

// The peer sends at most 40 references per node and keeps two continuation
// points per session: the 100 variables of Line come by BrowseNext, and
// browsing them a third time works only if the earlier points were used up.
TEST_F(OpcClientNodeOpcUaPeer, BrowsingFollowsContinuationPoints)
{
    auto bench = StartBench(s_Server->Url(), "", "IODataTagAnalog Item IODataSource:='Conn' IOItemName:='i=2258';\n");
    ASSERT_TRUE(bench->WaitForChannelState("Conn", ChannelStateOnline)) << bench->GetLog();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        BrowseResult const browsed = Browse(*bench, "Item", "ns=1;s=Line", 0);
        EXPECT_EQ(browsed.m_Code, 0) << browsed.m_Messages;
        std::vector<std::string> const& line = browsed.m_Entries;
        ASSERT_EQ(line.size(), 100u) << testing::PrintToString(line);
        for (int i = 0; i < 100; ++i)
            EXPECT_NE(std::find(line.begin(), line.end(),
                                "+V" + std::to_string(i) + "=ns=1;s=V" + std::to_string(i)),
                      line.end())
                << i;
    }
}

TEST_F(OpcClientNodeOpcUaPeer, UserNameAndPassword)
{
    ZVTestTempDir keyFolder;
    CFakeTransactionHost keyHost;
    keyHost.InitialisePasswordMasterKey(CZVFilePath(keyFolder.Path()));
    auto stored = [&](std::string const& password) {
        PasswordValue value;
        EXPECT_TRUE(value.SetPassword(*keyHost.GetPasswordMasterKey(), true, CZVSecureWString(password)));
        CTextOutputString out;
        value.ToBase64String(out);
        return out.GetString();
    };
    struct Row {
        char const* password;
        bool accepted;
    };
    Row const rows[] = {{"secret", true}, {"wrong", false}};
    for (Row const& row : rows) {
        SCOPED_TRACE(row.password);
        auto bench = StartBench(s_Server->Url(),
                                "AuthenticationMethod:=1 UserName:='operator' ReconnectDelay:=T#200ms Password:='" +
                                    stored(row.password) + "'",
                                "IODataTagAnalog V1 IODataSource:='Conn' IOItemName:='ns=1;s=V1';\n");
        // A session set up before the key was there failed; the next one has it.
        bench->GetDatabase()->GetTagManager().InitialisePasswordMasterKey(CZVFilePath(keyFolder.Path()));
        if (row.accepted) {
            EXPECT_TRUE(bench->WaitForValue("V1", "1", 192)) << ChannelStateText(*bench);
        } else {
            auto const end = std::chrono::steady_clock::now() + ZVTestPluginBench::Bound;
            while (ChannelStateText(*bench).find("OPC UA ActivateSession request failed") == std::string::npos &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_NE(ChannelStateText(*bench).find("OPC UA ActivateSession request failed"), std::string::npos)
                << ChannelStateText(*bench);
        }
    }
}

} // namespace ZV_TEST_FILE_ID

namespace ZV_TEST_FILE_ID {

// Basic256Sha256 SignAndEncrypt without a server certificate: fetched over
// an unsecured GetEndpoints, stored, but used only once trusted.
class OpcClientNodeOpcUaSecurePeer : public OpcClientNodeOpcUaPeer {
protected:
    static void SetUpTestSuite()
    {
        s_Package = NodeOpcUa(s_Why);
        if (s_Package.empty())
            return;
        s_Server = new PeerServer;
        if (!s_Server->Start(s_Package, "secure"))
            s_Why = s_Server->error;
        s_SignOnly = new PeerServer;
        if (!s_SignOnly->Start(s_Package, "sign"))
            s_Why = s_SignOnly->error;
    }
    static void TearDownTestSuite()
    {
        delete s_Server;
        s_Server = nullptr;
        delete s_SignOnly;
        s_SignOnly = nullptr;
    }

    static testing::AssertionResult WaitForStateText(ZVTestPluginBench& bench, std::string const& text)
    {
        auto const end = std::chrono::steady_clock::now() + ZVTestPluginBench::Bound;
        while (ChannelStateText(bench).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= end)
                return testing::AssertionFailure() << "state text '" << ChannelStateText(bench) << "'";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return testing::AssertionSuccess();
    }

    // Waits until the channel's state text as clients read it (the data
    // block's field, 80 characters wide) holds the text.
    static testing::AssertionResult WaitForStateField(ZVTestPluginBench& bench, std::string const& text)
    {
        auto const end = std::chrono::steady_clock::now() + ZVTestPluginBench::Bound;
        std::string field;
        for (;;) {
            CValue value;
            uint16_t quality = 0;
            if (bench.ReadProperty("Conn.ChannelStateText", value, quality))
                value.GetStringValue(field);
            if (field.find(text) != std::string::npos)
                return testing::AssertionSuccess();
            if (std::chrono::steady_clock::now() >= end)
                return testing::AssertionFailure() << "state field '" << field << "'";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    static inline PeerServer* s_SignOnly = nullptr;
};

TEST_F(OpcClientNodeOpcUaSecurePeer, TheServerCertificateIsUsedOnlyOnceTrusted)
{
    ASSERT_FALSE(s_Server->certificate.empty());
    auto bench = StartBench(s_Server->Url(), "SecurityPolicy:=3 ReconnectDelay:=T#200ms",
                            "IODataTagAnalog V1 IODataSource:='Conn' IOItemName:='ns=1;s=V1';\n");
    std::string const thumbprint = OpcUACertificateTrust::ThumbprintHex(s_Server->certificate);
    ASSERT_TRUE(WaitForStateText(*bench, "OPC UA server certificate " + thumbprint + " not trusted: "));
    EXPECT_TRUE(WaitForStateField(*bench, thumbprint + " not trusted"));
    std::string const certificates = bench->GetFolder() + "/Certificates/";
    std::string const rejected = certificates + OpcUACertificateTrust::RejectedFolderName + "/" + thumbprint + ".der";
    ASSERT_TRUE(std::filesystem::exists(rejected));
    EXPECT_EQ(ZVTestReadFile(rejected), s_Server->certificate);

    // An administrator trusts it: the next connection is secure.
    std::string const trusted = certificates + OpcUACertificateTrust::TrustedFolderName;
    std::filesystem::create_directories(trusted);
    std::filesystem::rename(rejected, trusted + "/" + thumbprint + ".der");
    EXPECT_TRUE(bench->WaitForValue("V1", "1", 192)) << ChannelStateText(*bench);
    CConfigurationReadLock lock(bench->GetDatabase()->GetTagManager().GetConfigurationLock());
    auto* connection =
        dynamic_cast<OpcUATagClientConnection*>(bench->GetDatabase()->GetTagManager().FindDriverTag("Conn"));
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->GetUAClientCommProtocol()->GetSecurityPolicy(), 4u) << "Basic256Sha256";
}

TEST_F(OpcClientNodeOpcUaSecurePeer, AServerOfferingThePolicyOnlyForSigningIsRefused)
{
    auto bench = StartBench(s_SignOnly->Url(), "SecurityPolicy:=3", "");
    EXPECT_TRUE(WaitForStateText(*bench, "The OPC UA Server does not support security policy "
                                         "'http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256'"));
}

} // namespace ZV_TEST_FILE_ID
