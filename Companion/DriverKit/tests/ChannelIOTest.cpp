/*
 * Runs active channels against real peers on the loopback interface or a pseudo terminal pair, and
 * checks the frames, states, threads and completions that result. ChannelRig builds whole channel
 * tags from a configuration, while TaskRig wires an I/O and a protocol straight to a bare task. In
 * both, tags or I/O are set up first, then the tasks start, the test plays the far end, and the
 * rig's destructor stops the tasks before its members go. Results arise on other threads, so tests
 * wait on conditions with a limit or run code on the task itself.
 */
#include "BaseTagChannel.h"
#include "ClientAccessContext.h"
#include "CommProtocol.h"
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
#include "OpenSSLContext.h"
#include "Value.h"
#include "ZVTestCertificates.h"
#include "ZVTestPtyPair.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

using Bytes = std::vector<unsigned char>;
// Upper limit for the waits written here. They return as soon as the awaited event is there, so
// the length costs time only when something fails.
constexpr int WaitMs = 30000;

// A socket of the test's peer on 127.0.0.1, closed with the object. The
// channel's protocol sends requests as they are and takes replies framed.
struct PeerSocket {
    // -1 means no socket. Since moves are declared, the type can't be copied, and one descriptor
    // is not closed by two objects.
    int m_Fd = -1;
    explicit PeerSocket(int fd = -1) : m_Fd(fd) {}
    // The source is left at -1, so the destructor of a moved-from temporary, such as the one
    // Accept() returns, closes nothing.
    PeerSocket(PeerSocket&& other) noexcept : m_Fd(std::exchange(other.m_Fd, -1)) {}
    PeerSocket& operator=(PeerSocket&& other) noexcept
    {
        // Releases the socket held so far. Without this, assigning a new peer to an open one would
        // leak the descriptor and keep the old connection up.
        Close();
        m_Fd = std::exchange(other.m_Fd, -1);
        return *this;
    }
    ~PeerSocket() { Close(); }
    void Close()
    {
        if (m_Fd >= 0)
            close(m_Fd);
        // Makes a second Close() harmless: tests close early and the destructor closes again, by
        // when the system may have given the number to another descriptor.
        m_Fd = -1;
    }
    // With ms 0 this looks once and does not block. It is also true when the other side has
    // closed, since end of stream counts as readable, which WaitForEnd() relies on. On a listening
    // socket it means that a connection is waiting.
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
            // Takes no more than is still missing, so bytes of a following request stay in the
            // socket for the next call. For a request of 1048576 bytes that means at least 4096
            // reads of up to 256 bytes each.
            ssize_t const n = read(m_Fd, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (n <= 0)
                return {};
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }
    // The function must return void for ASSERT_EQ to compile. A short or failed write ends this
    // call and marks the test failed.
    void Write(Bytes const& bytes) const { ASSERT_EQ(write(m_Fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // True once the other side closed (end of stream).
    bool WaitForEnd() const
    {
        // Any byte still unread makes this false, so the replies and requests exchanged before
        // must have been read in full.
        unsigned char byte;
        return WaitReadable() && read(m_Fd, &byte, 1) == 0;
    }
};

// Both fields are stored in network byte order, hence htons and htonl. Port 0 asks bind() to pick
// a free port, which PortOf() then reads back.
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
    // Close-on-exec keeps a child process from inheriting the descriptor. A child holding a copy
    // would keep the port or the connection open after Close() here.
    PeerSocket m_Socket{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    uint16_t m_Port = 0;
    // Once listen() has succeeded the system completes connections by itself, so a channel can
    // come online before the test calls Accept(). The port is stored because it must still be
    // known after the socket is closed, as in the refused-link case.
    TcpListener()
    {
        sockaddr_in address = Loopback(0);
        EXPECT_EQ(bind(m_Socket.m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(m_Socket.m_Fd, 4), 0);
        m_Port = PortOf(m_Socket.m_Fd);
    }
    // Returns a socket of -1 when nobody connects in time. Accept(0) therefore serves as the check
    // that no connection is pending.
    PeerSocket Accept(int ms = WaitMs) const
    {
        if (!m_Socket.WaitReadable(ms))
            return PeerSocket();
        return PeerSocket(accept4(m_Socket.m_Fd, nullptr, nullptr, SOCK_CLOEXEC));
    }
};

// The delays in the configuration carry the type ET_TIME. A plain number, as used for the
// inactivity time-out, would get a different type.
CValue TimeValue(long long ms)
{
    CValue value(ET_TIME);
    value.SetInteger(ms, ET_TIME);
    return value;
}

// The fake driver's instance and channels made from the "FakeChannel" type;
// the tasks run on the system clock.
struct ChannelRig {
    // Declared first because the initializer of instance uses it. Being first also makes it the
    // last member destroyed.
    CRecordingCollection collection;
    COutputLogToRawList log;
    CDriverInstance* instance = collection.FindCreateDriverInstance(FakePluginGetDriverType());

    // Stops the tasks while the collection and the log still exist. Tests that have stopped the
    // instances themselves come through here a second time.
    ~ChannelRig() { collection.StopDriverInstances(log); }

    // The port is passed as text, like the host. The default reconnect delay of 20 ms lets a lost
    // link return quickly; tests that need the link to stay down pass a much longer one.
    static TagConfiguration Configuration(uint16_t port, bool onDemand, unsigned inactivityMs,
                                          long long reconnectMs = 20, long long replyTimeoutMs = 5000)
    {
        MetadataTagMemoryLayout const layout(100, FakeChannelTagType());
        return BuildTagConfiguration(layout, 1,
                                     {{"Host", CValue("127.0.0.1", ET_WSTRING)},
                                      {"Port", CValue(std::to_string(port).c_str(), ET_WSTRING)},
                                      {"OnDemand", CValue(onDemand)},
                                      {"InactivityTimeout", CValue(inactivityMs)},
                                      {"ReconnectDelay", TimeValue(reconnectMs)},
                                      {"ReplyTimeout", TimeValue(replyTimeoutMs)}});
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
        // The number comes from the length of the name: "Line" and "Mail" both give 44. Two
        // channels in one rig therefore need names of different lengths.
        context.m_Identification = {static_cast<uint32_t>(name.size()) + 40, 1};
        context.m_pData = data;
        auto* tag = static_cast<CFakeChannel*>(FakeChannelTagType().GetCreatable()->CreateTag(context));
        // The tag is created before the lock is taken; only adding it to the collection happens
        // under the write lock. Add() must therefore not be called by a thread that already holds
        // that lock.
        CConfigurationWriteLock write(collection.GetConfigurationLock());
        collection.AddNewDriverTag(instance, tag, TagConfigChangeClientCreate, configuration);
        return tag;
    }
    void Start() { collection.StartTasks(0, log); }
    // A channel "Line" to the listener, the tasks started and the link up
    // (null when it did not come up); peer is the far end.
    CFakeChannel* AddOnline(TcpListener const& listener, PeerSocket& peer, long long replyTimeoutMs = 5000)
    {
        // Fixed to an always-connected link without inactivity time-out, since the peer is
        // accepted right after the start and no transaction is there to trigger a connection.
        CFakeChannel* channel = Add("Line", Configuration(listener.m_Port, false, 0, 20, replyTimeoutMs), nullptr);
        Start();
        peer = listener.Accept();
        // An accepted socket only shows that the system finished the connection. The wait makes
        // sure that the channel has noticed it too, so the caller can queue transactions on a link
        // that is up.
        return channel->WaitFor([](CFakeChannel const& c) { return c.m_Connects == 1; }) ? channel : nullptr;
    }

    // Capturing a local by reference works because RunAndWait() returns only after the call has
    // run. Tests also use this as a barrier: when it returns, the task is running and has handled
    // this call.
    static std::thread::id TaskThread(CBaseTag& tag)
    {
        std::thread::id id;
        tag.GetTask()->RunAndWait([&] { id = std::this_thread::get_id(); });
        return id;
    }
    void Read(CFakeChannel& channel, unsigned count)
    {
        // The request appears at the peer as two bytes, the function code and the count, which is
        // why tests read exactly 2 bytes after this call.
        channel.AddTransactionToChannelTaskTransactionQueue(
            new CFakeReadTrans(collection, channel.GetIdentification(), count), 4);
    }
};

// Works on the recorded history, not the current state, so a state the channel has already left,
// such as a failure followed by a quick reconnect, is still found.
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
    // The channel must have a task apart from its driver instance's, otherwise the thread
    // comparison below would say nothing about the channel's own thread.
    EXPECT_NE(channel->GetTask(), &r.instance->GetTask());
    r.Start();
    PeerSocket peer = listener.Accept();
    ASSERT_GE(peer.m_Fd, 0);
    ASSERT_TRUE(channel->WaitFor([](CFakeChannel const& c) { return CountOf(c.m_States, ChannelStateOnline) == 1; }));

    r.Read(*channel, 2);
    EXPECT_EQ(peer.ReadExactly(2), (Bytes{CFakeReadTrans::Function, 2}));
    peer.Write(CFramedTestProtocol::Frame(CFakeReadTrans::Reply({1, 2})));
    ASSERT_TRUE(channel->WaitFor([](CFakeChannel const& c) { return c.m_Completions == 1; }));
    // Snapshot() fetches the thread on which the completion was recorded. It must be the one that
    // runs calls posted to the channel's task, not the port's.
    EXPECT_EQ(channel->Snapshot([](CFakeChannel const& c) { return c.m_CompletionThread; }),
              ChannelRig::TaskThread(*channel));

    peer.Close();
    // Both conditions are checked in one call, so the test goes on only when the failure has been
    // recorded and the disconnect counted.
    ASSERT_TRUE(channel->WaitFor([](CFakeChannel const& c) {
        return CountOf(c.m_States, ChannelStateFailed) >= 1 && c.m_Disconnects == 1;
    }));
    PeerSocket again = listener.Accept();
    ASSERT_GE(again.m_Fd, 0);
    ASSERT_TRUE(channel->WaitFor([](CFakeChannel const& c) { return c.m_Connects == 2; }));
    // Two online entries, one per connection, show that the reconnect went through the state
    // change again and that no online state was reported twice.
    EXPECT_EQ(channel->Snapshot([](CFakeChannel const& c) { return CountOf(c.m_States, ChannelStateOnline); }), 2);
}

// A request that expects no reply finishes on its send's completion: once
// each, in the order queued, whether the channel's task wrote it at once or
// the port's thread had to wait for room (the large one: nobody reads until
// all are queued); a read after them still gets its reply.
TEST(ChannelIO, RequestsWithoutReplyFinishOnceOnTheirSendsCompletion)
{
    TcpListener listener;
    ChannelRig r;
    PeerSocket peer;
    CFakeChannel* channel = r.AddOnline(listener, peer);
    ASSERT_NE(channel, nullptr);
    // TCP keeps no message boundaries, so each request has its own fill byte and length. Bytes out
    // of order or sent twice would make one of the comparisons below fail.
    std::vector<Bytes> const requests{Bytes(3, 0x11), Bytes(1 << 20, 0x22), Bytes(5, 0x33), Bytes(2, 0x44)};
    for (size_t i = 0; i < requests.size(); ++i) {
        FakeTransScript script;
        // One step that sends the bytes, marked as finished without a reply.
        script.m_Steps = {FakeStep{requests[i], true}};
        channel->AddTransactionToChannelTaskTransactionQueue(
            new CFakeChannelTrans(r.collection, "Send " + std::to_string(i), script, channel->GetIdentification()),
            4);
    }
    for (size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(peer.ReadExactly(requests[i].size()), requests[i]) << "request " << i;
    // Reading all the bytes doesn't prove that the completions have run yet, hence the wait. The
    // count must then go from 4 to exactly 5 with the read below.
    ASSERT_TRUE(channel->WaitFor([](CFakeChannel const& c) { return c.m_Completions == 4; }));

    r.Read(*channel, 1);
    EXPECT_EQ(peer.ReadExactly(2), (Bytes{CFakeReadTrans::Function, 1}));
    peer.Write(CFramedTestProtocol::Frame(CFakeReadTrans::Reply({7})));
    ASSERT_TRUE(channel->WaitFor([](CFakeChannel const& c) { return c.m_Completions == 5; }));
}

// Nothing connects until a transaction is queued; the link closes after the
// inactivity time-out once the transaction is done.
TEST(ChannelIO, TcpConnectOnDemandConnectsForATransactionAndClosesWhenIdle)
{
    TcpListener listener;
    ChannelRig r;
    CFakeChannel* channel = r.Add("Mail", listener.m_Port, true, 50);
    r.Start();
    // The result is not needed. The call makes sure the channel's task has run before the test
    // claims that nothing connected; without it the check could pass merely because the task had
    // not begun.
    ChannelRig::TaskThread(*channel);
    EXPECT_EQ(listener.Accept(0).m_Fd, -1) << "connected before any transaction";

    r.Read(*channel, 1);
    PeerSocket peer = listener.Accept();
    ASSERT_GE(peer.m_Fd, 0);
    EXPECT_EQ(peer.ReadExactly(2), (Bytes{CFakeReadTrans::Function, 1}));
    peer.Write(CFramedTestProtocol::Frame(CFakeReadTrans::Reply({7})));
    ASSERT_TRUE(channel->WaitFor([](CFakeChannel const& c) { return c.m_Completions == 1; }));
    // Nothing closes the link on the test's side, so end of stream here can only come from the
    // channel, after its 50 ms of inactivity.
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
        // The peer has read the request but never answers, so the completion below can only come
        // from these routed bytes. They carry the same framing as a reply on the wire.
        EXPECT_TRUE(r.collection.CallOnRxRoutedData(channel->GetIdentification(), reply.data(),
                                                    static_cast<unsigned int>(reply.size())));
        // No channel in the rig has this identification, so the call must report that nobody took
        // the data.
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
        // The new configuration points to the second listener. If the path were rebuilt, the
        // channel would connect there and the request below would not reach the first peer.
        r.collection.ChangeDriverTagConfiguration(channel, TagConfigChangeClientEdit,
                                                  ChannelRig::Configuration(other.m_Port, false, 0));
    }
    r.Read(*channel, 1);
    EXPECT_EQ(peer.ReadExactly(2), (Bytes{CFakeReadTrans::Function, 1}));
    EXPECT_EQ(channel->Snapshot([](CFakeChannel const& c) { return c.m_IOBuilds; }), 1);
    // Checked after the exchange, which gives the running channel time to act on the change. The
    // build count of 1 covers a rebuild that has not connected yet.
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
        // Declared before the rig so that it outlives it: the stopping tasks still write to the
        // block, including from the rig's destructor if the test ends early.
        CTagDataMemoryBlock block(CBaseTagChannelActive::GetTagChannelActiveDataSize());
        TcpListener listener;
        // The port number stays in m_Port though nobody listens on it any more, so the connection
        // attempt is refused.
        if (!c.m_bPeerListens)
            listener.m_Socket.Close();
        ChannelRig r;
        // A link that failed stays down while the test looks.
        CFakeChannel* channel = r.Add("Line", ChannelRig::Configuration(listener.m_Port, false, 0, 600000), &block);
        r.Start();
        PeerSocket const peer = c.m_bPeerListens ? listener.Accept() : PeerSocket();
        // The set-up case has to be online first, because its failure is reported by hand below.
        // The other two wait for the state they expect in the end.
        int const awaited = c.m_bSetupFails ? ChannelStateOnline : c.m_State;
        ASSERT_TRUE(channel->WaitFor([&](CFakeChannel const& f) { return CountOf(f.m_States, awaited) == 1; }));
        // Taken from the running channel and used only until the tasks are stopped below; after
        // that the test reads just the block.
        CChannelTaskActive& task = *channel->GetActiveChannelTask();
        if (c.m_bSetupFails)
            task.GetTask().RunAndWait(
                [&] { task.SetChannelStateInvalidConfig("Setup", "CreateSession", 5, "refused"); });

        // For the failed set-up the four arguments become "Setup: CreateSession failed (5)
        // refused". The refused link has no fixed text here, so the block is compared with what
        // the task itself says.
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
    // Sends one read and answers it with the given bytes. The wait counts failed transactions as
    // well, so the bad reply below also moves the count on. This count is the fake channel's own
    // and is not reset by the command: after the reset the third exchange waits for 3 while the
    // status line says 1.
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
    // The callback must have arrived before the counters are read, since the command is only
    // posted here and carried out later.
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
    // If each command were sent once and ran into its 250 ms reply timeout, 40 of them would take
    // about 10 s.
    constexpr uint32_t Commands = 40;
    TcpListener listener;
    ChannelRig r;
    PeerSocket peer;
    // The peer never answers: each command the stopping channel still sends
    // ends at its reply timeout, kept short so that the stop takes seconds.
    CFakeChannel* channel = r.AddOnline(listener, peer, 250);
    ASSERT_NE(channel, nullptr);
    driver_kit_testing::RecordingCallback callback;
    CClientAccessContext const context("Operator", CSecuritySettingsAccessRights::Refresh);
    for (uint32_t i = 0; i < Commands; ++i) {
        // The index goes along as the request's id and comes back in the completion as m_Id, which
        // lets the test tell the commands apart.
        auto* request = new TaskQueueReqTagCommand(context, channel->GetFullName(), "Read", 0, nullptr, &callback,
                                                   {nullptr, i, 0});
        // i % 8 spreads the commands over the values 0 to 7, so the channel is deleted with
        // differently queued entries waiting.
        channel->AddTransactionToChannelTaskTransactionQueue(
            new CFakeReadTrans(r.collection, channel->GetIdentification(), 1, request), i % 8);
        // Gives up the test's own reference only after the transaction has been handed the
        // request. Releasing it earlier could destroy the request before it is used.
        request->Release();
    }
    EXPECT_EQ(peer.ReadExactly(2).size(), 2u) << "no request on the wire";
    {
        CConfigurationWriteLock write(r.collection.GetConfigurationLock());
        // By now one request has reached the peer, so the deletion meets a transaction in progress
        // as well as queued ones.
        r.collection.DeleteDriverTag(channel);
    }
    std::vector<driver_kit_testing::Completion> const completions = callback.WaitForCount(Commands);
    r.collection.StopDriverInstances(r.log);
    // Counted again after the tasks have stopped, so a second completion that arrives during the
    // stop is caught too. The explicit stop is needed also because callback is destroyed before
    // the rig.
    ASSERT_EQ(callback.Completions().size(), Commands);
    std::vector<bool> seen(Commands, false);
    for (auto const& completion : completions) {
        // Guards the index into seen. With the right total, no repeated id and each id below 40,
        // every command must have completed.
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
    // Uses the driver instance's own task, so protocol and I/O calls run there. As the last member
    // it is destroyed first, before the host and the collection.
    CChannelTaskActive task{collection, instance->GetTask(), nullptr, instance->GetTask().GetNextParentTaskId(),
                            "Task"};

    ~TaskRig() { collection.StopDriverInstances(log); }
    template <typename IO>
    CFramedTestProtocol* Install(IO* io)
    {
        // The same object is passed twice, as the I/O and as the message handler. The template
        // keeps its concrete type, so it can convert to both.
        auto* protocol = new CFramedTestProtocol(io, io);
        io->SetCommProtocol(protocol);
        task.SetIOHandler(io, "io");
        // Comes last: once the tasks run, the I/O may connect and receive, so its protocol and its
        // task must be in place. Settings of the task have to be made before Install().
        collection.StartTasks(0, log);
        return protocol;
    }
    bool WaitOnline()
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
        while (task.GetChannelState() != ChannelStateOnline) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Each empty call waits until the task has handled it, which paces the polling to the
            // task's progress. False means the state was not reached within WaitMs.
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

// Completions go to the fake host because no channel tag exists in this rig. The far end is the
// other side of the pseudo terminal pair, and the test is skipped where socat is missing.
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
    // With start bit, 8 data bits, parity and one stop bit a character has 11 bits. Four
    // characters are 44 bits, 4.58 ms at 9600 baud, and the expected value is the whole 4 ms.
    EXPECT_EQ(characterTime, 4u);

    // PeerSocket uses just poll, read, write and close on its descriptor, so it serves a terminal
    // as well. O_NOCTTY keeps the line from becoming the process's controlling terminal.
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
    // Port 0 lets the system choose, so parallel runs don't collide. The number is known only once
    // the socket is bound, hence the wait for online before asking for it.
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
    // Asks on the task, where the protocol receives, so the value is not read while it is being
    // written. The deadline is shared with the timer loop below.
    while (sender.empty() && std::chrono::steady_clock::now() < deadline)
        r.task.GetTask().RunAndWait([&] { sender = protocol->GetLastSender(); });
    ASSERT_EQ(sender.size(), sizeof(sockaddr_in));
    sockaddr_in from{};
    // Copied because a byte vector's data may not be read through a sockaddr_in pointer. The size
    // was checked just before.
    std::memcpy(&from, sender.data(), sizeof from);
    EXPECT_EQ(ntohs(from.sin_port), PortOf(peer.m_Fd));

    std::thread::id const taskThread = r.Thread();
    r.task.GetTask().RunAndWait([&] { protocol->SetCommProtocolTimer(1); });
    unsigned int fired = 0;
    while (fired == 0 && std::chrono::steady_clock::now() < deadline)
        r.task.GetTask().RunAndWait([&] { fired = protocol->GetTimeoutCount(); });
    // The loop ends at the first count other than zero, so a value above 1 would mean that the
    // timer fired more than once between two looks.
    EXPECT_EQ(fired, 1u);
    std::vector<std::thread::id> threads;
    r.task.GetTask().RunAndWait([&] { threads = protocol->GetCallThreads(); });
    // Covers both the datagram and the timer, since the protocol recorded its calls during the
    // whole test.
    for (std::thread::id thread : threads)
        EXPECT_EQ(thread, taskThread);
}

// The peer is bound before the channel is created, because the channel needs the port number. The
// channel's own port is not known to the test and is learned from the request.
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
    // A failed receive returns -1; the maximum turns it into an empty vector, which fails the
    // comparison instead of forming a range that ends before its start.
    EXPECT_EQ(Bytes(buffer, buffer + std::max<ssize_t>(n, 0)), (Bytes{CFakeReadTrans::Function, 1}));
    Bytes const reply = CFramedTestProtocol::Frame(CFakeReadTrans::Reply({9}));
    // The peer's socket is not connected, so the reply needs a destination, and from holds the
    // address the request came from.
    sendto(peer.m_Fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    ASSERT_TRUE(r.host.WaitForCompleted(1));
    EXPECT_EQ(r.host.GetCompleted()[0].m_Code, TagCompletionSuccess);
}

// What a channel's protocol was handed, in order: each chunk of bytes, and
// "<down>" when the link failed.
struct ReceivedEvents {
    // Guards m_Events, which the channel's thread fills while the test's thread waits. Mutable so
    // that the const wait can lock it.
    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Changed;
    std::vector<std::string> m_Events;

    void Add(std::string event)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Events.push_back(std::move(event));
        m_Changed.notify_all();
    }
    // The events once the link failed (what there is after 30 s otherwise).
    std::vector<std::string> WaitForLinkDown() const
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // The predicate is checked before the first sleep, so a link that failed earlier is not
        // missed. After a time-out the list lacks "<down>" at its end, and the caller's check
        // fails.
        m_Changed.wait_for(lock, std::chrono::milliseconds(WaitMs), [this] {
            return std::find(m_Events.begin(), m_Events.end(), "<down>") != m_Events.end();
        });
        return m_Events;
    }
};

class RecordingProtocol final : public CommProtocol {
public:
    // Keeps only a reference to events, so that object must outlive the protocol. The test
    // declares it before the rig for this reason.
    RecordingProtocol(CFullDuplexIO* io, CCommMessageHandler* handler, ReceivedEvents& events)
        : CommProtocol(io, handler, 0, "Recorder", false), m_Events(events)
    {
    }
    bool IOReceiveData(unsigned int, void const*, unsigned int count, unsigned char const* bytes) override
    {
        // Copies the bytes by count, not up to a zero byte, since the buffer belongs to the
        // caller.
        m_Events.Add(std::string(bytes, bytes + count));
        return true;
    }
    void IOLinkFailed() override { m_Events.Add("<down>"); }

private:
    ReceivedEvents& m_Events;
};

// The server side of TLS on an accepted socket, through memory buffers: the
// test decides which records leave in one write.
class TlsServerPeer {
public:
    // The two BIOs are not freed here: SSL_set_bio handed them to the SSL object, and SSL_free
    // releases them with it. Both calls accept null, so a handshake that failed early is covered.
    // The socket stays the caller's.
    ~TlsServerPeer()
    {
        SSL_free(m_pSSL);
        SSL_CTX_free(m_pContext);
    }
    // Runs the handshake step by step: OpenSSL reads from m_pIn and writes to m_pOut, while
    // Flush() and ReadMore() carry the bytes to and from the socket. The descriptor is only
    // borrowed and must stay open for SendAndClose().
    bool Handshake(int fd, ZVTestCertificates const& certificates)
    {
        m_Fd = fd;
        m_pContext = SSL_CTX_new(TLS_server_method());
        if (m_pContext == nullptr ||
            SSL_CTX_use_certificate_file(m_pContext, certificates.Server().c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(m_pContext, certificates.ServerKey().c_str(), SSL_FILETYPE_PEM) != 1)
            return false;
        m_pSSL = SSL_new(m_pContext);
        m_pIn = BIO_new(BIO_s_mem());
        m_pOut = BIO_new(BIO_s_mem());
        SSL_set_bio(m_pSSL, m_pIn, m_pOut);
        SSL_set_accept_state(m_pSSL);
        for (;;) {
            int const result = SSL_do_handshake(m_pSSL);
            // Comes before the result is looked at, because even the step that finishes the
            // handshake, or fails with an alert, may have left records to send.
            if (!Flush())
                return false;
            if (result == 1)
                return true;
            // Wanting more input is the one error that allows another round. Anything else, or a
            // peer that closes or stays silent for WaitMs, ends the handshake as failed.
            if (SSL_get_error(m_pSSL, result) != SSL_ERROR_WANT_READ || !ReadMore())
                return false;
        }
    }
    // Encrypts bytes, adds the close alert and sends all of it in one write.
    bool SendAndClose(std::string const& bytes)
    {
        if (SSL_write(m_pSSL, bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size()))
            return false;
        // Only adds the close alert to m_pOut behind the data. The result is ignored, as the
        // client's own close alert is not awaited.
        SSL_shutdown(m_pSSL);
        return Flush();
    }

private:
    bool Flush()
    {
        Bytes out;
        unsigned char buffer[4096];
        int n;
        // An empty memory BIO returns a value of 0 or less, which ends the loop. Collecting
        // everything first is what puts data and alert into a single write.
        while ((n = BIO_read(m_pOut, buffer, sizeof buffer)) > 0)
            out.insert(out.end(), buffer, buffer + n);
        return out.empty() || write(m_Fd, out.data(), out.size()) == ssize_t(out.size());
    }
    bool ReadMore()
    {
        pollfd wait{m_Fd, POLLIN, 0};
        unsigned char buffer[4096];
        if (poll(&wait, 1, WaitMs) != 1)
            return false;
        ssize_t const n = read(m_Fd, buffer, sizeof buffer);
        return n > 0 && BIO_write(m_pIn, buffer, static_cast<int>(n)) == n;
    }

    int m_Fd = -1;
    SSL_CTX* m_pContext = nullptr;
    SSL* m_pSSL = nullptr;
    BIO* m_pIn = nullptr;
    BIO* m_pOut = nullptr;
};

struct ReplyCase {
    char const* m_pName;
    bool m_bTLS;
    // Upper limit for one chunk handed to the protocol; the burst cases set it below the length of
    // the reply.
    unsigned int m_ReceiveBufferSize;
    std::string m_Reply;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReplyCase. Without it, a failure would print the parameter as raw bytes.
void PrintTo(ReplyCase const& c, std::ostream* out)
{
    *out << c.m_pName;
}

// Repeats the alphabet so that lost or swapped slices show. As 26 does not divide 1024, full
// slices begin differently: offset 1024 is 'k' and offset 2048 is 'u'.
std::string Burst(size_t count)
{
    std::string text(count, ' ');
    for (size_t i = 0; i < count; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}

class ChannelIOReply : public testing::TestWithParam<ReplyCase> {};

// A peer that answers and closes at once: the protocol is handed every byte
// of the answer, in slices no larger than the I/O's receive buffer, before
// it hears that the link failed.
TEST_P(ChannelIOReply, ReachesTheProtocolBeforeTheLinkFails)
{
    ReplyCase const& c = GetParam();
    ZVTestTempDir dir;
    ZVTestCertificates certificates;
    OpenSSLContext context(false);
    if (c.m_bTLS) {
        if (!ZVTestCertificates::Available())
            GTEST_SKIP() << "openssl is not installed";
        std::string error;
        ASSERT_TRUE(certificates.Make(dir.Path(), "localhost", error)) << error;
        // The client context must know the test's own authority, as the server certificate comes
        // from no public one.
        ASSERT_EQ(SSL_CTX_load_verify_locations(context.GetContext(), certificates.Ca().c_str(), nullptr), 1);
    }
    TcpListener listener;
    ReceivedEvents events;
    TaskRig r;
    ChannelTaskSettings settings;
    // Longer than WaitMs, so no second connection starts while the test waits for the link to
    // fail.
    settings.m_ReconnectDelayMS = 60000;
    r.task.SetSettings(settings);
    auto* io = new ChannelIOSocketTCPAlwaysConnected(&r.task, c.m_ReceiveBufferSize, "127.0.0.1",
                                                     std::to_string(listener.m_Port), c.m_bTLS ? &context : nullptr);
    io->SetCommProtocol(new RecordingProtocol(io, io, events));
    r.task.SetIOHandler(io, "io");
    r.collection.StartTasks(0, r.log);

    PeerSocket peer = listener.Accept();
    ASSERT_GE(peer.m_Fd, 0);
    if (c.m_bTLS) {
        // Lives only in this block, so the TLS state is gone before the socket is closed. The data
        // and the close alert are already with the system by then.
        TlsServerPeer tls;
        ASSERT_TRUE(tls.Handshake(peer.m_Fd, certificates));
        ASSERT_TRUE(tls.SendAndClose(c.m_Reply));
    } else {
        peer.Write(Bytes(c.m_Reply.begin(), c.m_Reply.end()));
    }
    // Closes without waiting for the channel to read, so the end of the stream can already be
    // there when the channel picks up the answer.
    peer.Close();

    std::vector<std::string> received = events.WaitForLinkDown();
    // Guards back() and pop_back(), which are undefined on an empty vector. "<down>" at the end
    // means that no bytes were delivered after the failure.
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), "<down>");
    received.pop_back();
    std::string all;
    for (std::string const& chunk : received) {
        // The burst of 3000 bytes with a 1024-byte buffer needs at least three chunks, for
        // instance 1024, 1024 and 952. Only the limit and the joined text are checked, as TCP may
        // split the data further.
        EXPECT_LE(chunk.size(), c.m_ReceiveBufferSize);
        all += chunk;
    }
    EXPECT_EQ(all, c.m_Reply);
}

// Each case name becomes part of the test's name, so it may hold only letters, digits and
// underscores and must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Table, ChannelIOReply,
                         testing::Values(ReplyCase{"PlainAnswerThenEnd", false, 4096, "221 Bye\r\n"},
                                         ReplyCase{"TlsAnswerThenCloseAlert", true, 4096, "221 Bye\r\n"},
                                         ReplyCase{"PlainBurstLargerThanTheBuffer", false, 1024, Burst(3000)},
                                         ReplyCase{"TlsBurstLargerThanTheBuffer", true, 1024, Burst(3000)}),
                         [](auto const& info) { return std::string(info.param.m_pName); });

} // namespace ZV_TEST_FILE_ID
