#include "BaseTagChannel.h"
#include "ClientAccessContext.h"
#include "SecuritySettingsAccessRights.h"
#include "ChannelIOSerial.h"
#include "ChannelIOSocketTCPAlwaysConnected.h"
#include "ChannelIOSocketUDP.h"
#include "ChannelTaskActive.h"
#include "ConfigurationLock.h"
#include "DriverInstance.h"
#include "FakeChannel.h"
#include "FakePlugin.h"
#include "FramedTestProtocol.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "RecordingRequestCallback.h"
#include "TaskQueueReq.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagStatusReport.h"
#include "ChannelTagData.h"
#include "Value.h"
#include "ZVTestPtyPair.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <utility>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

using Bytes = std::vector<unsigned char>;
constexpr int WaitMs = 10000;

// A socket of the test's peer on 127.0.0.1, closed with the object. The
// channel's protocol sends requests as they are and takes replies framed.
struct PeerSocket {
    int m_Fd = -1;
    explicit PeerSocket(int fd = -1) : m_Fd(fd) {}
    PeerSocket(PeerSocket&& other) noexcept : m_Fd(std::exchange(other.m_Fd, -1)) {}
    PeerSocket& operator=(PeerSocket&& other) noexcept
    {
        Close();
        m_Fd = std::exchange(other.m_Fd, -1);
        return *this;
    }
    ~PeerSocket() { Close(); }
    void Close()
    {
        if (m_Fd >= 0)
            close(m_Fd);
        m_Fd = -1;
    }
    bool WaitReadable(int ms = WaitMs) const
    {
        pollfd wait{m_Fd, POLLIN, 0};
        return poll(&wait, 1, ms) == 1;
    }
    // Reads exactly count bytes (empty on end of stream or time-out).
    Bytes ReadExactly(size_t count) const
    {
        Bytes bytes;
        while (bytes.size() < count) {
            if (!WaitReadable())
                return {};
            unsigned char buffer[256];
            ssize_t const n = read(m_Fd, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (n <= 0)
                return {};
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }
    void Write(Bytes const& bytes) const { ASSERT_EQ(write(m_Fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // True once the other side closed (end of stream).
    bool WaitForEnd() const
    {
        unsigned char byte;
        return WaitReadable() && read(m_Fd, &byte, 1) == 0;
    }
};

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

uint16_t PortOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

struct TcpListener {
    PeerSocket m_Socket{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    uint16_t m_Port = 0;
    TcpListener()
    {
        sockaddr_in address = Loopback(0);
        EXPECT_EQ(bind(m_Socket.m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(m_Socket.m_Fd, 4), 0);
        m_Port = PortOf(m_Socket.m_Fd);
    }
    PeerSocket Accept(int ms = WaitMs) const
    {
        if (!m_Socket.WaitReadable(ms))
            return PeerSocket();
        return PeerSocket(accept4(m_Socket.m_Fd, nullptr, nullptr, SOCK_CLOEXEC));
    }
};

CValue TimeValue(long long ms)
{
    CValue value(ET_TIME);
    value.SetInteger(ms, ET_TIME);
    return value;
}

// The fake driver's instance and channels made from the "FakeChannel" type;
// the tasks run on the system clock.
struct ChannelRig {
    CRecordingCollection collection;
    COutputLogToRawList log;
    CDriverInstance* instance = collection.FindCreateDriverInstance(FakePluginGetDriverType());

    ~ChannelRig() { collection.StopDriverInstances(log); }

    static TagConfiguration Configuration(uint16_t port, bool onDemand, unsigned inactivityMs,
                                          long long reconnectMs = 20)
    {
        MetadataTagMemoryLayout const layout(100, FakeChannelTagType());
        return BuildTagConfiguration(layout, 1,
                                     {{"Host", CValue("127.0.0.1", ET_WSTRING)},
                                      {"Port", CValue(std::to_string(port).c_str(), ET_WSTRING)},
                                      {"OnDemand", CValue(onDemand)},
                                      {"InactivityTimeout", CValue(inactivityMs)},
                                      {"ReconnectDelay", TimeValue(reconnectMs)},
                                      {"ReplyTimeout", TimeValue(5000)}});
    }

    CFakeChannel* Add(std::string const& name, uint16_t port, bool onDemand = false, unsigned inactivityMs = 0)
    {
        return Add(name, Configuration(port, onDemand, inactivityMs), nullptr);
    }
    // A channel whose run-time data goes to the block (null: none).
    CFakeChannel* Add(std::string const& name, TagConfiguration const& configuration, CTagDataMemoryBlock* data)
    {
        TagCreationContext context(collection, FakeChannelTagType(), name);
        context.m_pDriverInstance = instance;
        context.m_Identification = {static_cast<uint32_t>(name.size()) + 40, 1};
        context.m_pData = data;
        auto* tag = static_cast<CFakeChannel*>(FakeChannelTagType().GetCreatable()->CreateTag(context));
        CConfigurationWriteLock write(collection.GetConfigurationLock());
        collection.AddNewDriverTag(instance, tag, TagConfigChangeClientCreate, configuration);
        return tag;
    }
    void Start() { collection.StartTasks(0, log); }
    // A channel "Line" to the listener, the tasks started and the link up
    // (null when it did not come up); peer is the far end.
    CFakeChannel* AddOnline(TcpListener const& listener, PeerSocket& peer)
    {
        CFakeChannel* channel = Add("Line", listener.m_Port);
        Start();
        peer = listener.Accept();
        return channel->WaitFor([](CFakeChannel const& c) { return c.m_Connects == 1; }) ? channel : nullptr;
    }

    static std::thread::id TaskThread(CBaseTag& tag)
    {
        std::thread::id id;
        tag.GetTask()->RunAndWait([&] { id = std::this_thread::get_id(); });
        return id;
    }
    void Read(CFakeChannel& channel, unsigned count)
    {
        channel.AddTransactionToChannelTaskTransactionQueue(
            new CFakeReadTrans(collection, channel.GetIdentification(), count), 4);
    }
};

int CountOf(std::vector<int> const& states, int state)
{
    return static_cast<int>(std::count(states.begin(), states.end(), state));
}

// The channel runs on its own task; it connects when the tasks start,
// exchanges a frame, goes from online to failed when the peer closes and is
// online again after the reconnect delay.
TEST(ChannelIO, TcpAlwaysConnectedExchangesAndReconnectsAfterThePeerCloses)
{
    TcpListener listener;
    ChannelRig r;
    CFakeChannel* channel = r.Add("Line", listener.m_Port);
    EXPECT_NE(channel->GetTask(), &r.instance->GetTask());
    r.Start();
    PeerSocket peer = listener.Accept();
    ASSERT_GE(peer.m_Fd, 0);
    ASSERT_TRUE(channel->WaitFor([](CFakeChannel const& c) { return CountOf(c.m_States, ChannelStateOnline) == 1; }));

    r.Read(*channel, 2);
    EXPECT_EQ(peer.ReadExactly(2), (Bytes{CFakeReadTrans::Function, 2}));
    peer.Write(CFramedTestProtocol::Frame(CFakeReadTrans::Reply({1, 2})));
    ASSERT_TRUE(channel->WaitFor([](CFakeChannel const& c) { return c.m_Completions == 1; }));
    EXPECT_EQ(channel->Snapshot([](CFakeChannel const& c) { return c.m_CompletionThread; }),
              ChannelRig::TaskThread(*channel));

    peer.Close();
    ASSERT_TRUE(channel->WaitFor([](CFakeChannel const& c) {
        return CountOf(c.m_States, ChannelStateFailed) >= 1 && c.m_Disconnects == 1;
    }));
    PeerSocket again = listener.Accept();
    ASSERT_GE(again.m_Fd, 0);
    ASSERT_TRUE(channel->WaitFor([](CFakeChannel const& c) { return c.m_Connects == 2; }));
    EXPECT_EQ(channel->Snapshot([](CFakeChannel const& c) { return CountOf(c.m_States, ChannelStateOnline); }), 2);
}

// Nothing connects until a transaction is queued; the link closes after the
// inactivity time-out once the transaction is done.
TEST(ChannelIO, TcpConnectOnDemandConnectsForATransactionAndClosesWhenIdle)
{
    TcpListener listener;
    ChannelRig r;
    CFakeChannel* channel = r.Add("Mail", listener.m_Port, true, 50);
    r.Start();
    ChannelRig::TaskThread(*channel);
    EXPECT_EQ(listener.Accept(0).m_Fd, -1) << "connected before any transaction";

    r.Read(*channel, 1);
    PeerSocket peer = listener.Accept();
    ASSERT_GE(peer.m_Fd, 0);
    EXPECT_EQ(peer.ReadExactly(2), (Bytes{CFakeReadTrans::Function, 1}));
    peer.Write(CFramedTestProtocol::Frame(CFakeReadTrans::Reply({7})));
    ASSERT_TRUE(channel->WaitFor([](CFakeChannel const& c) { return c.m_Completions == 1; }));
    EXPECT_TRUE(peer.WaitForEnd()) << "the idle link was not closed";

    // The next transaction connects again.
    r.Read(*channel, 1);
    PeerSocket next = listener.Accept();
    ASSERT_GE(next.m_Fd, 0);
    EXPECT_EQ(next.ReadExactly(2), (Bytes{CFakeReadTrans::Function, 1}));
}

// Data another link routes to the channel (under the configuration read
// lock) is taken as if it arrived on the channel's own link.
TEST(ChannelIO, RoutedDataReachesTheChannelsProtocol)
{
    TcpListener listener;
    ChannelRig r;
    PeerSocket peer;
    CFakeChannel* channel = r.AddOnline(listener, peer);
    ASSERT_NE(channel, nullptr);
    r.Read(*channel, 1);
    EXPECT_EQ(peer.ReadExactly(2), (Bytes{CFakeReadTrans::Function, 1}));
    Bytes const reply = CFramedTestProtocol::Frame(CFakeReadTrans::Reply({5}));
    {
        CConfigurationReadLock read(r.collection.GetConfigurationLock());
        EXPECT_TRUE(r.collection.CallOnRxRoutedData(channel->GetIdentification(), reply.data(),
                                                    static_cast<unsigned int>(reply.size())));
        EXPECT_FALSE(r.collection.CallOnRxRoutedData({999, 1}, reply.data(), static_cast<unsigned int>(reply.size())));
    }
    EXPECT_TRUE(channel->WaitFor([](CFakeChannel const& c) { return c.m_Completions == 1; }));
}

// A changed configuration of a running channel does not rebuild its path.
TEST(ChannelIO, ConfigurationChangeOfARunningChannelKeepsTheConnection)
{
    TcpListener listener;
    TcpListener other;
    ChannelRig r;
    PeerSocket peer;
    CFakeChannel* channel = r.AddOnline(listener, peer);
    ASSERT_NE(channel, nullptr);
    {
        CConfigurationWriteLock write(r.collection.GetConfigurationLock());
        r.collection.ChangeDriverTagConfiguration(channel, TagConfigChangeClientEdit,
                                                  ChannelRig::Configuration(other.m_Port, false, 0));
    }
    r.Read(*channel, 1);
    EXPECT_EQ(peer.ReadExactly(2), (Bytes{CFakeReadTrans::Function, 1}));
    EXPECT_EQ(channel->Snapshot([](CFakeChannel const& c) { return c.m_IOBuilds; }), 1);
    EXPECT_EQ(other.Accept(0).m_Fd, -1);
}

// A client reads the channel's state, its quality and its text in the data
// block as the task reports them, and "Stopped" once the tasks stop.
TEST(ChannelIO, ChannelStateShowsInTheDataBlock)
{
    struct Case {
        char const* m_Name;
        bool m_bPeerListens;
        bool m_bSetupFails; // once online, the plug-in reports a failed set-up
        int m_State;
        uint16_t m_Quality;
        char const* m_Text; // null: the task's own text
    };
    Case const cases[] = {
        {"online", true, false, ChannelStateOnline, ChannelQualityGood, "Online"},
        {"link refused", false, false, ChannelStateFailed, ChannelQualityCommFailure, nullptr},
        {"set-up failed", true, true, ChannelStateInvalidConfig, ChannelQualityConfigError,
         "Setup: CreateSession failed (5) refused"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Name);
        CTagDataMemoryBlock block(CBaseTagChannelActive::GetTagChannelActiveDataSize());
        TcpListener listener;
        if (!c.m_bPeerListens)
            listener.m_Socket.Close();
        ChannelRig r;
        // A link that failed stays down while the test looks.
        CFakeChannel* channel = r.Add("Line", ChannelRig::Configuration(listener.m_Port, false, 0, 600000), &block);
        r.Start();
        PeerSocket const peer = c.m_bPeerListens ? listener.Accept() : PeerSocket();
        int const awaited = c.m_bSetupFails ? ChannelStateOnline : c.m_State;
        ASSERT_TRUE(channel->WaitFor([&](CFakeChannel const& f) { return CountOf(f.m_States, awaited) == 1; }));
        CChannelTaskActive& task = *channel->GetActiveChannelTask();
        if (c.m_bSetupFails)
            task.GetTask().RunAndWait(
                [&] { task.SetChannelStateInvalidConfig("Setup", "CreateSession", 5, "refused"); });

        ChannelTagData const data = ChannelTagData::Read(block);
        EXPECT_EQ(data.m_State, c.m_State);
        EXPECT_EQ(data.m_Quality, c.m_Quality);
        EXPECT_EQ(data.m_StateText, c.m_Text != nullptr ? c.m_Text : task.GetChannelStateText());
        EXPECT_GT(data.m_TimeMS, 0);

        r.collection.StopDriverInstances(r.log);
        ChannelTagData const stopped = ChannelTagData::Read(block);
        EXPECT_EQ(stopped.m_State, ChannelStateStopped);
        EXPECT_EQ(stopped.m_StateText, "Stopped");
    }
}

// "ResetStatistics" on a channel zeroes its transaction counters, which go
// on counting from zero.
TEST(ChannelIO, ResetStatisticsCommandZeroesTheTransactionCounters)
{
    TcpListener listener;
    ChannelRig r;
    PeerSocket peer;
    CFakeChannel* channel = r.AddOnline(listener, peer);
    ASSERT_NE(channel, nullptr);
    ChannelTransactionQueue& queue = channel->GetActiveChannelTask()->GetTransactionQueue();
    int completions = 0;
    auto exchange = [&](Bytes const& reply) {
        r.Read(*channel, 1);
        ASSERT_EQ(peer.ReadExactly(2).size(), 2u);
        peer.Write(CFramedTestProtocol::Frame(reply));
        ++completions;
        ASSERT_TRUE(channel->WaitFor([&](CFakeChannel const& c) { return c.m_Completions == completions; }));
    };
    auto transactionsLine = [&] {
        CTagStatusReport report;
        channel->GetTagStatusReport(report);
        for (CTagStatusReport::StatusLine const& line : report.GetLines())
            if (line.m_Label == "Transactions")
                return line.m_Value;
        return std::string("<none>");
    };
    exchange(CFakeReadTrans::Reply({7}));
    exchange(Bytes{0x99}); // not a read reply: fails
    EXPECT_EQ(transactionsLine(), "Completed 1, Failed 1");

    driver_kit_testing::RecordingCallback callback;
    r.collection.PostTagCommandRequest(CClientAccessContext("Engineer", CSecuritySettingsAccessRights::Refresh),
                                       "Line", "ResetStatistics", 0, nullptr, &callback, {nullptr, 1, 0});
    EXPECT_EQ(callback.WaitForCount(1).front().m_Code, TagCompletionSuccess);
    EXPECT_EQ(queue.GetCompletedCount(), 0u);
    EXPECT_EQ(queue.GetFailedCount(), 0u);
    EXPECT_EQ(transactionsLine(), "Completed 0, Failed 0");

    exchange(CFakeReadTrans::Reply({8}));
    EXPECT_EQ(transactionsLine(), "Completed 1, Failed 0");
}

// A channel deleted (under the configuration write lock) while commands wait
// in its queue and one is on the wire: every command completes exactly once,
// and nobody waits for the channel's threads under the lock (a task stops the
// process when it is waited for there).
TEST(ChannelIO, DeletingAChannelUnderLoadCompletesEveryCommandOnce)
{
    constexpr uint32_t Commands = 40;
    TcpListener listener;
    ChannelRig r;
    PeerSocket peer;
    CFakeChannel* channel = r.AddOnline(listener, peer);
    ASSERT_NE(channel, nullptr);
    driver_kit_testing::RecordingCallback callback;
    CClientAccessContext const context("Operator", CSecuritySettingsAccessRights::Refresh);
    for (uint32_t i = 0; i < Commands; ++i) {
        auto* request = new TaskQueueReqTagCommand(context, channel->GetFullName(), "Read", 0, nullptr, &callback,
                                                   {nullptr, i, 0});
        channel->AddTransactionToChannelTaskTransactionQueue(
            new CFakeReadTrans(r.collection, channel->GetIdentification(), 1, request), i % 8);
        request->Release();
    }
    EXPECT_EQ(peer.ReadExactly(2).size(), 2u) << "no request on the wire";
    {
        CConfigurationWriteLock write(r.collection.GetConfigurationLock());
        r.collection.DeleteDriverTag(channel);
    }
    std::vector<driver_kit_testing::Completion> const completions = callback.WaitForCount(Commands);
    r.collection.StopDriverInstances(r.log);
    ASSERT_EQ(callback.Completions().size(), Commands);
    std::vector<bool> seen(Commands, false);
    for (auto const& completion : completions) {
        ASSERT_LT(completion.m_Id, Commands);
        EXPECT_FALSE(seen[completion.m_Id]) << "completed twice: " << completion.m_Id;
        seen[completion.m_Id] = true;
        EXPECT_NE(completion.m_Code, TagCompletionSuccess);
    }
}

// A bare active task on the fake driver's task, with an I/O built by the test.
struct TaskRig {
    CRecordingCollection collection;
    COutputLogToRawList log;
    CDriverInstance* instance = collection.FindCreateDriverInstance(FakePluginGetDriverType());
    CFakeTransactionHost host;
    CChannelTaskActive task{collection, instance->GetTask(), nullptr, instance->GetTask().GetNextParentTaskId(),
                            "Task"};

    ~TaskRig() { collection.StopDriverInstances(log); }
    template <typename IO>
    CFramedTestProtocol* Install(IO* io)
    {
        auto* protocol = new CFramedTestProtocol(io, io);
        io->SetCommProtocol(protocol);
        task.SetIOHandler(io, "io");
        collection.StartTasks(0, log);
        return protocol;
    }
    bool WaitOnline()
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
        while (task.GetChannelState() != ChannelStateOnline) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            task.GetTask().RunAndWait([] {});
        }
        return true;
    }
    std::thread::id Thread()
    {
        std::thread::id id;
        task.GetTask().RunAndWait([&] { id = std::this_thread::get_id(); });
        return id;
    }
};

TEST(ChannelIO, SerialLineExchangesFramesAndKnowsItsCharacterTime)
{
    if (!ZVTestPtyPair::Available())
        GTEST_SKIP() << "socat is not installed";
    ZVTestTempDir dir;
    ZVTestPtyPair pty;
    std::string error;
    ASSERT_TRUE(pty.Start(dir.Path(), error)) << error;
    TaskRig r;
    auto* io = new ChannelIOSerial(&r.task, pty.PathA(), "Baud=9600 Parity=E Data=8 Stop=1");
    r.Install(io);
    ASSERT_TRUE(r.WaitOnline()) << r.task.GetChannelStateText();
    unsigned int characterTime = 0;
    r.task.GetTask().RunAndWait([&] { characterTime = io->GetSerialTransmissionTimeMS(4); });
    EXPECT_EQ(characterTime, 4u);

    PeerSocket peer(open(pty.PathB().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_GE(peer.m_Fd, 0);
    r.task.AddTransaction(new CFakeReadTrans(r.host, {}, 1), 4);
    EXPECT_EQ(peer.ReadExactly(2), (Bytes{CFakeReadTrans::Function, 1}));
    peer.Write(CFramedTestProtocol::Frame(CFakeReadTrans::Reply({0x1234})));
    ASSERT_TRUE(r.host.WaitForCompleted(1));
    EXPECT_EQ(r.host.GetCompleted()[0].m_Code, TagCompletionSuccess);
}

// Datagrams reach the protocol with their sender's address; the protocol's
// timer fires on the channel's task.
TEST(ChannelIO, UdpBoundDeliversTheSenderAndTimersFireOnTheTask)
{
    TaskRig r;
    auto* io = new ChannelIOSocketUDPBound(&r.task, 0);
    CFramedTestProtocol* protocol = r.Install(io);
    ASSERT_TRUE(r.WaitOnline()) << r.task.GetChannelStateText();
    uint16_t port = 0;
    r.task.GetTask().RunAndWait([&] { port = io->GetBoundPort(); });

    PeerSocket peer(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in self = Loopback(0);
    ASSERT_EQ(bind(peer.m_Fd, reinterpret_cast<sockaddr*>(&self), sizeof self), 0);
    sockaddr_in to = Loopback(port);
    Bytes const frame = CFramedTestProtocol::Frame({0x41});
    ASSERT_EQ(sendto(peer.m_Fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              ssize_t(frame.size()));
    Bytes sender;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
    while (sender.empty() && std::chrono::steady_clock::now() < deadline)
        r.task.GetTask().RunAndWait([&] { sender = protocol->GetLastSender(); });
    ASSERT_EQ(sender.size(), sizeof(sockaddr_in));
    sockaddr_in from{};
    std::memcpy(&from, sender.data(), sizeof from);
    EXPECT_EQ(ntohs(from.sin_port), PortOf(peer.m_Fd));

    std::thread::id const taskThread = r.Thread();
    r.task.GetTask().RunAndWait([&] { protocol->SetCommProtocolTimer(1); });
    unsigned int fired = 0;
    while (fired == 0 && std::chrono::steady_clock::now() < deadline)
        r.task.GetTask().RunAndWait([&] { fired = protocol->GetTimeoutCount(); });
    EXPECT_EQ(fired, 1u);
    std::vector<std::thread::id> threads;
    r.task.GetTask().RunAndWait([&] { threads = protocol->GetCallThreads(); });
    for (std::thread::id thread : threads)
        EXPECT_EQ(thread, taskThread);
}

TEST(ChannelIO, UdpConnectedSendsToItsPeerAndHearsItsReply)
{
    PeerSocket peer(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in self = Loopback(0);
    ASSERT_EQ(bind(peer.m_Fd, reinterpret_cast<sockaddr*>(&self), sizeof self), 0);
    TaskRig r;
    r.Install(new ChannelIOSocketUDPConnected(&r.task, "127.0.0.1", std::to_string(PortOf(peer.m_Fd))));
    ASSERT_TRUE(r.WaitOnline()) << r.task.GetChannelStateText();
    r.task.AddTransaction(new CFakeReadTrans(r.host, {}, 1), 4);
    ASSERT_TRUE(peer.WaitReadable());
    unsigned char buffer[64];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t const n = recvfrom(peer.m_Fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    EXPECT_EQ(Bytes(buffer, buffer + std::max<ssize_t>(n, 0)), (Bytes{CFakeReadTrans::Function, 1}));
    Bytes const reply = CFramedTestProtocol::Frame(CFakeReadTrans::Reply({9}));
    sendto(peer.m_Fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    ASSERT_TRUE(r.host.WaitForCompleted(1));
    EXPECT_EQ(r.host.GetCompleted()[0].m_Code, TagCompletionSuccess);
}

} // namespace ZV_TEST_FILE_ID
