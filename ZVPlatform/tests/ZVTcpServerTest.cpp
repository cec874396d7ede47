#include "ZVTcpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <algorithm>
#include <memory>
#include <thread>

#include "ZVSocketTestSupport.h"
#include "ZVMonotonicClock.h"
#include "ZVTcpServerLinkMessage.h"
#include "ZVTcpServerThread.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"
#include "ZVWaitEvent.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace sockettest;

namespace {

class CTestServer;

// Counts its deletions, so that a test sees who disposed of it.
class CTestMessage : public CZVTcpServerLinkMessage {
public:
    CTestMessage(unsigned int linkId, int tag, int result, std::atomic<int>* deleted)
        : CZVTcpServerLinkMessage(linkId), m_Tag(tag), m_Result(result), m_pDeleted(deleted) {}
    ~CTestMessage() override
    {
        if (m_pDeleted != nullptr)
            ++*m_pDeleted;
    }
    CZVTcpServerLinkMessage* CloneMessage() const override { return new CTestMessage(*this); }

    int m_Tag;
    int m_Result;
    std::atomic<int>* m_pDeleted;
};

// A link driven by its peer with one command per send:
//   e<text>  echo the text
//   r<n>     OnRxData returns n
//   t<n>     write mode on; OnTxComplete returns n
//   w        write mode on for good (OnTxComplete returns 0 every pass)
//   T<ms>    time-out ms from now
//   b        block the worker until the test opens the gate
//   s<n>     send n pattern bytes, continuing in OnTxComplete when the
//            socket is full
//   L        its password is being checked from now on; answers "L"
//   W        its logon waits for its check from now on; answers "W"
//   A        its refused logon waits out its delay from now on; answers "A"
//   H        its logon's handshake is under way from now on; answers "H"
//   S        its TLS handshake is under way from now on; answers "S"
//   O        it waits for the server's answer from now on; answers "O"
//   l        the peer has logged on; answers "l"
class CServerTestLink : public CZVTcpServerLink {
public:
    CServerTestLink(TcpServerLinkCreateContext const& context, CTestServer& server);
    ~CServerTestLink() override;

    LinkCallbackResult OnConnect() override;
    LinkCallbackResult OnRxData() override;
    LinkCallbackResult OnTxComplete() override;
    LinkCallbackResult OnTimeout(CZVTimestamp const& now) override;
    LinkCallbackResult OnLinkMessage(CZVTcpServerLinkMessage* message) override;
    void OnDisconnect() override;

    static char PatternByte(size_t index) { return static_cast<char>('a' + index % 23); }

private:
    LinkCallbackResult Flush();

    CTestServer& m_Server;
    int m_TxResult = 0;
    bool m_bBusy = false;
    std::string m_Pending;
};

// What the accepting thread saw when a link was assigned.
struct Assignment {
    unsigned int m_nLinkId;
    CZVTcpServerThread* m_pWorker;
    CZVTcpServerThread* m_pFrontWorker;
    size_t m_nWorkers;
};

class CTestServer : public CZVTcpServer, public CTestRecorder {
public:
    explicit CTestServer(COutputLog* log, unsigned int maxLinks = 24, bool loopbackOnly = true, bool ipv6 = false)
        : CZVTcpServer(log, "ZVLink", 0, maxLinks, ipv6), m_bLoopbackOnly(loopbackOnly) {}
    ~CTestServer() override { StopTcpServer(); }

    // Tests listen on the loopback address only.
    bool CreateSockets() override
    {
        if (!m_bLoopbackOnly)
            return CZVTcpServer::CreateSockets();
        sockaddr_in address = LoopbackAddress(GetPort());
        int s = CreateListenSocket(reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (s == -1)
            return false;
        m_Sockets[m_nSocketCount++] = s;
        int on = 1;
        return ioctl(s, FIONBIO, &on) == 0;
    }
    CZVTcpServerLink* OnAcceptConnection(TcpServerLinkCreateContext const& context) override
    {
        ++m_nFactoryCalls;
        m_AcceptThread = std::this_thread::get_id();
        if (m_bFactoryRefuses)
            return nullptr;
        return new CServerTestLink(context, *this);
    }
    void OnLinkAssignedToWorkerThread(CZVTcpServerLink* link) override
    {
        Assignment assignment {link->GetLinkId(), nullptr, m_Workers.empty() ? nullptr : m_Workers.front(),
                               m_Workers.size()};
        m_Lock.Enter();
        auto it = m_Links.find(link->GetLinkId());
        if (it != m_Links.end())
            assignment.m_pWorker = it->second.m_pWorker;
        m_Lock.Leave();
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Assignments.push_back(assignment);
    }
    void OnLinkThreadStop(CZVTcpServerThread*) override { ++m_nThreadStops; }
    bool IsPartnerAddress(std::string const& address) override { return address == m_Partner; }
    // m_Known ending in '.' makes every address it begins known, all of one
    // client (as the addresses of an IPv6 /64 are).
    // Addresses 127.7.<account>.<client> are known too, each a client of its
    // own (as IPv6 /64s are), of the account of their third number.
    bool IsKnownAddress(std::string const& address) override
    {
        return (!m_Known.empty() &&
                (address == m_Known || (m_Known.back() == '.' && address.rfind(m_Known, 0) == 0))) ||
               address.rfind("127.7.", 0) == 0;
    }
    std::string KnownClientKey(std::string const& address) override
    {
        return !m_Known.empty() && m_Known.back() == '.' && address.rfind(m_Known, 0) == 0
                   ? m_Known
                   : CZVTcpServer::KnownClientKey(address);
    }
    std::string KnownAccount(std::string const& address) override
    {
        return address.rfind("127.7.", 0) == 0 ? "account " + address.substr(6, address.find('.', 6) - 6)
                                                : std::string();
    }

    std::vector<Assignment> Assignments()
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Assignments;
    }
    // Connects a client and waits until the server has dealt with it.
    int Connect(int receiveBuffer = 0)
    {
        size_t before = Assignments().size() + m_nFactoryRefusals;
        int client = ConnectLoopback(GetPort(), receiveBuffer);
        EXPECT_NE(client, -1);
        bool refused = m_bFactoryRefuses;
        EXPECT_TRUE(WaitUntil([&] {
            return refused ? m_nFactoryCalls > before : Assignments().size() > before - m_nFactoryRefusals;
        }));
        if (refused)
            ++m_nFactoryRefusals;
        return client;
    }

    bool m_bLoopbackOnly;
    std::string m_Partner;
    std::string m_Known;
    bool m_bFactoryRefuses = false;
    size_t m_nFactoryRefusals = 0;
    CZVTcpServerLink::LinkCallbackResult m_ConnectResult = CZVTcpServerLink::LinkContinue;
    std::atomic<size_t> m_nFactoryCalls {0};
    std::atomic<int> m_nThreadStops {0};
    std::atomic<int> m_nLiveLinks {0};
    // Links closed to make room that were freed on the accepting thread.
    std::atomic<std::thread::id> m_AcceptThread {};
    std::atomic<int> m_nFreedOnAcceptThread {0};
    CZVWaitEvent m_Blocked;
    CZVWaitEvent m_Gate;

private:
    std::mutex m_Mutex;
    std::vector<Assignment> m_Assignments;
};

CServerTestLink::CServerTestLink(TcpServerLinkCreateContext const& context, CTestServer& server)
    : CZVTcpServerLink(context), m_Server(server)
{
    ++m_Server.m_nLiveLinks;
}

CServerTestLink::~CServerTestLink()
{
    if (m_bCloseToMakeRoom && std::this_thread::get_id() == m_Server.m_AcceptThread.load())
        ++m_Server.m_nFreedOnAcceptThread;
    --m_Server.m_nLiveLinks;
}

CZVTcpServerLink::LinkCallbackResult CServerTestLink::OnConnect()
{
    return m_Server.m_ConnectResult;
}

CZVTcpServerLink::LinkCallbackResult CServerTestLink::OnRxData()
{
    char buffer[256];
    unsigned int count = 0;
    int read = ReadData(buffer, sizeof buffer, count);
    if (read == ReadWriteWouldBlock)
        return LinkContinue;
    if (read == ReadWriteClosed)
        return LinkPeerClosed;
    if (read == ReadWriteError)
        return LinkSocketError;
    std::string command(buffer, count);
    switch (command[0]) {
    case 'e': {
        unsigned int written = 0;
        return WriteData(command.data() + 1, count - 1, written) == ReadWriteData && written == count - 1
                   ? LinkContinue
                   : LinkSocketError;
    }
    case 'r':
        return static_cast<LinkCallbackResult>(std::stoi(command.substr(1)));
    case 't':
        m_TxResult = std::stoi(command.substr(1));
        EnableWriteMode();
        return LinkContinue;
    case 'w':
        m_bBusy = true;
        EnableWriteMode();
        return LinkContinue;
    case 'T': {
        CZVTimestamp due = CZVMonotonicClock::Now();
        due.AddMilliseonds(std::stoi(command.substr(1)));
        SetTimeout(due);
        return LinkContinue;
    }
    case 's':
        for (size_t i = 0, n = std::stoul(command.substr(1)); i < n; ++i)
            m_Pending += PatternByte(i);
        return Flush();
    case 'L':
    case 'W':
    case 'A': {
        SetLogonPending(true);
        m_LogonCheck = command[0] == 'L'   ? CZVTcpServer::LogonCheckRunning
                       : command[0] == 'W' ? CZVTcpServer::LogonCheckWaiting
                                           : CZVTcpServer::LogonCheckAnswered;
        unsigned int written = 0;
        return WriteData(command.data(), 1, written) == ReadWriteData && written == 1 ? LinkContinue : LinkSocketError;
    }
    case 'H': {
        SetHandshakeUnderWay(true);
        unsigned int written = 0;
        return WriteData("H", 1, written) == ReadWriteData && written == 1 ? LinkContinue : LinkSocketError;
    }
    case 'S': {
        SetTlsHandshakeUnderWay(true);
        unsigned int written = 0;
        return WriteData("S", 1, written) == ReadWriteData && written == 1 ? LinkContinue : LinkSocketError;
    }
    case 'O': {
        SetAnswerOwed(true);
        unsigned int written = 0;
        return WriteData("O", 1, written) == ReadWriteData && written == 1 ? LinkContinue : LinkSocketError;
    }
    case 'b':
        m_Server.m_Blocked.SetEvent();
        m_Server.m_Gate.WaitForEvent();
        return LinkContinue;
    case 'l': {
        SetLoggedOn();
        unsigned int written = 0;
        return WriteData("l", 1, written) == ReadWriteData && written == 1 ? LinkContinue : LinkSocketError;
    }
    default:
        return LinkProtocolError;
    }
}

CZVTcpServerLink::LinkCallbackResult CServerTestLink::OnTxComplete()
{
    if (m_bBusy)
        return LinkContinue;
    if (!m_Pending.empty())
        return Flush();
    DisableWriteMode();
    return static_cast<LinkCallbackResult>(m_TxResult);
}

CZVTcpServerLink::LinkCallbackResult CServerTestLink::Flush()
{
    while (!m_Pending.empty()) {
        unsigned int written = 0;
        int result = WriteData(m_Pending.data(), static_cast<unsigned>(m_Pending.size()), written);
        if (result == ReadWriteWouldBlock) {
            m_Server.Record("write mode " + std::to_string(GetLinkId()));
            EnableWriteMode();
            return LinkContinue;
        }
        if (result != ReadWriteData)
            return LinkSocketError;
        m_Pending.erase(0, written);
    }
    DisableWriteMode();
    return LinkContinue;
}

CZVTcpServerLink::LinkCallbackResult CServerTestLink::OnTimeout(CZVTimestamp const&)
{
    m_Server.Record("timeout " + std::to_string(GetLinkId()));
    SetTimeout(CZVTimestamp::Never);
    return LinkContinue;
}

CZVTcpServerLink::LinkCallbackResult CServerTestLink::OnLinkMessage(CZVTcpServerLinkMessage* message)
{
    auto* test = static_cast<CTestMessage*>(message);
    m_Server.Record("message " + std::to_string(GetLinkId()) + " " + std::to_string(test->m_Tag) + " for " +
                    std::to_string(test->GetLinkId()));
    int result = test->m_Result;
    delete message;
    return static_cast<LinkCallbackResult>(result);
}

void CServerTestLink::OnDisconnect()
{
    m_Server.Record("disconnect " + std::to_string(GetLinkId()));
}

class CZVTcpServerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (int client : m_Clients)
            close(client);
    }
    int Connect(CTestServer& server, int receiveBuffer = 0)
    {
        int client = server.Connect(receiveBuffer);
        m_Clients.push_back(client);
        return client;
    }
    // The server's link count dropped to the value.
    static bool LinkCountIs(CTestServer& server, unsigned int count)
    {
        return WaitUntil([&] { return server.GetLinkCount() == count; });
    }

    CLockedTestLog m_Log;
    std::vector<int> m_Clients;
};

} // namespace

TEST_F(CZVTcpServerTest, TwentyFifthLinkStartsASecondWorkerAtTheFront)
{
    CTestServer server(&m_Log, 24);
    ASSERT_TRUE(server.StartTcpServer());
    for (int i = 0; i < 25; ++i)
        Connect(server);
    auto assignments = server.Assignments();
    ASSERT_EQ(assignments.size(), 25u);
    CZVTcpServerThread* first = assignments[0].m_pWorker;
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(assignments[i].m_nLinkId, static_cast<unsigned>(i + 1));
        EXPECT_EQ(assignments[i].m_pWorker, first);
        EXPECT_EQ(assignments[i].m_nWorkers, 1u);
    }
    CZVTcpServerThread* second = assignments[24].m_pWorker;
    EXPECT_NE(second, first);
    EXPECT_EQ(assignments[24].m_pFrontWorker, second);
    EXPECT_EQ(assignments[24].m_nWorkers, 2u);
    EXPECT_EQ(server.GetLinkCount(), 25u);

    // Both workers serve their links.
    for (int index : {0, 24}) {
        ASSERT_TRUE(SendAll(m_Clients[index], "ehello"));
        EXPECT_EQ(RecvExactly(m_Clients[index], 5), "hello");
    }
    // A worker's lines belong to no link: the first of a kind is written,
    // the others are counted with the lines of links that never logged on.
    EXPECT_TRUE(m_Log.Contains("TCPThread 1: Created"));
    EXPECT_FALSE(m_Log.Contains("TCPThread 2: Created"));
    server.StopTcpServer();
    EXPECT_EQ(server.m_nThreadStops, 2);
    EXPECT_EQ(server.m_nLiveLinks, 0);
    EXPECT_TRUE(m_Log.Contains("TCPThread #: Created 2")) << m_Log.Dump();
}

TEST_F(CZVTcpServerTest, CallbackResultsThatClose)
{
    struct Case {
        char const* command;
        PeerEnd expected;
        char const* line;
    } const cases[] = {
        {"r2", PeerEnd::Reset, "Socket closed"},
        {"r3", PeerEnd::Reset, "Socket error"},
        {"r4", PeerEnd::Reset, "Close socket"},
        {"r5", PeerEnd::Reset, "Protocol error"},
        {"r6", PeerEnd::Reset, "TLS error"},
        {"t4", PeerEnd::EndOfStream, "Close socket"},
        {"t5", PeerEnd::Reset, "Protocol error"},
        {"t6", PeerEnd::Reset, "TLS error"},
        {"r7", PeerEnd::StillOpen, nullptr},
        {"t1", PeerEnd::StillOpen, nullptr},
    };
    CTestServer server(&m_Log);
    ASSERT_TRUE(server.StartTcpServer());
    unsigned int linkId = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.command);
        int client = Connect(server);
        ++linkId;
        std::string prefix = "ZVLink " + std::to_string(linkId) + ": ";
        // A link that has logged on writes every line of its own.
        ASSERT_TRUE(SendAll(client, "l"));
        ASSERT_EQ(RecvExactly(client, 1), "l");
        ASSERT_TRUE(SendAll(client, c.command));
        EXPECT_EQ(WaitForPeerEnd(client, c.expected == PeerEnd::StillOpen ? 200 : 30000), c.expected);
        if (c.line != nullptr) {
            EXPECT_TRUE(LinkCountIs(server, 0));
            EXPECT_TRUE(m_Log.Contains(prefix + c.line)) << m_Log.Dump();
            EXPECT_TRUE(server.HasRecord("disconnect " + std::to_string(linkId)));
        } else {
            // Kept: the link still answers.
            ASSERT_TRUE(SendAll(client, "eok"));
            EXPECT_EQ(RecvExactly(client, 2), "ok");
            ASSERT_TRUE(SendAll(client, "r4"));
            EXPECT_EQ(WaitForPeerEnd(client), PeerEnd::Reset);
            EXPECT_TRUE(LinkCountIs(server, 0));
        }
    }
    EXPECT_EQ(server.GetProtocolErrorCount(), 2);
    server.StopTcpServer();
    EXPECT_EQ(server.m_nLiveLinks, 0);
}

TEST_F(CZVTcpServerTest, LargeReplyContinuesInWriteMode)
{
    CTestServer server(&m_Log);
    ASSERT_TRUE(server.StartTcpServer());
    // The client reads only once the server has filled the connection: its
    // receive buffer stays small, so the reply cannot fit in the kernel's
    // buffers however far they grow on the sending side.
    int client = Connect(server, 65536);
    constexpr size_t size = 6000000;
    ASSERT_TRUE(SendAll(client, "s" + std::to_string(size)));
    EXPECT_TRUE(WaitUntil([&] { return server.HasRecord("write mode 1"); }));
    std::string reply = RecvExactly(client, size, 60000);
    ASSERT_EQ(reply.size(), size);
    size_t wrong = 0;
    for (size_t i = 0; i < size; ++i)
        wrong += reply[i] != CServerTestLink::PatternByte(i);
    EXPECT_EQ(wrong, 0u);
    // Write mode is off again: the link goes on answering.
    ASSERT_TRUE(SendAll(client, "edone"));
    EXPECT_EQ(RecvExactly(client, 4), "done");
}

TEST_F(CZVTcpServerTest, RefusedConnections)
{
    CTestServer server(&m_Log);
    ASSERT_TRUE(server.StartTcpServer());

    server.m_ConnectResult = CZVTcpServerLink::LinkPeerClosed;
    int refusedByLink = Connect(server);
    EXPECT_EQ(WaitForPeerEnd(refusedByLink), PeerEnd::EndOfStream);
    // The socket closes before the accepting thread reports the link and
    // releases it: the peer may see the end first.
    EXPECT_TRUE(WaitUntil([&] { return server.Assignments().size() == 1 && server.m_nLiveLinks == 0; }));
    auto assignments = server.Assignments();
    ASSERT_EQ(assignments.size(), 1u);
    EXPECT_EQ(assignments[0].m_pWorker, nullptr);
    EXPECT_EQ(assignments[0].m_nWorkers, 0u);
    EXPECT_EQ(server.m_nLiveLinks, 0);
    EXPECT_FALSE(server.HasRecord("disconnect 1"));
    EXPECT_TRUE(m_Log.Contains("OnConnect() returns 2, closing socket"));

    server.m_bFactoryRefuses = true;
    int refusedByFactory = Connect(server);
    EXPECT_EQ(WaitForPeerEnd(refusedByFactory), PeerEnd::EndOfStream);

    // Both refusals used up a link id.
    server.m_bFactoryRefuses = false;
    server.m_ConnectResult = CZVTcpServerLink::LinkContinue;
    Connect(server);
    assignments = server.Assignments();
    ASSERT_EQ(assignments.size(), 2u);
    EXPECT_EQ(assignments[1].m_nLinkId, 3u);
    EXPECT_NE(assignments[1].m_pWorker, nullptr);
    EXPECT_EQ(server.GetLinkCount(), 1u);
    server.StopTcpServer();
    EXPECT_EQ(server.m_nLiveLinks, 0);
}

TEST_F(CZVTcpServerTest, PostingToAMissingLinkDeletesTheMessage)
{
    std::atomic<int> deleted {0};
    CTestServer server(&m_Log);
    ASSERT_TRUE(server.StartTcpServer());
    EXPECT_FALSE(server.PostLinkMessage(new CTestMessage(999, 0, 0, &deleted)));
    EXPECT_EQ(deleted, 1);

    int client = Connect(server);
    EXPECT_TRUE(server.PostLinkMessage(new CTestMessage(1, 7, 0, &deleted)));
    EXPECT_TRUE(WaitUntil([&] { return server.HasRecord("message 1 7 for 1"); }));
    // The worker deletes a message after its link has handled it.
    EXPECT_TRUE(WaitUntil([&] { return deleted == 2; }));

    // A message result that closes resets the connection, and the link id
    // takes no more messages.
    EXPECT_TRUE(server.PostLinkMessage(new CTestMessage(1, 8, 4, &deleted)));
    EXPECT_EQ(WaitForPeerEnd(client), PeerEnd::Reset);
    EXPECT_TRUE(LinkCountIs(server, 0));
    EXPECT_FALSE(server.PostLinkMessage(new CTestMessage(1, 9, 0, &deleted)));
    EXPECT_EQ(deleted, 4);
    EXPECT_FALSE(server.HasRecord("message 1 9 for 1"));
    server.StopTcpServer();
    EXPECT_FALSE(server.PostLinkMessage(new CTestMessage(1, 10, 0, &deleted)));
    EXPECT_EQ(deleted, 5);
}

TEST_F(CZVTcpServerTest, MessagesPostedBeforeTheWorkerWakesArriveInOrderInOneDispatch)
{
    std::atomic<int> deleted {0};
    CTestServer server(&m_Log);
    server.SetLogLevel(4);
    ASSERT_TRUE(server.StartTcpServer());
    int client = Connect(server);
    ASSERT_TRUE(SendAll(client, "b"));
    server.m_Blocked.WaitForEvent();
    EXPECT_TRUE(server.PostLinkMessage(new CTestMessage(1, 1, 0, &deleted)));
    EXPECT_TRUE(server.PostLinkMessage(new CTestMessage(1, 2, 0, &deleted)));
    server.m_Gate.SetEvent();
    ASSERT_TRUE(WaitUntil([&] { return deleted == 2; }));
    auto records = server.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], "message 1 1 for 1");
    EXPECT_EQ(records[1], "message 1 2 for 1");
    EXPECT_EQ(m_Log.Count("TCPThread 1: Post 2 messages to link 1"), 1) << m_Log.Dump();
    EXPECT_EQ(m_Log.Count("ZVLink 1: Call OnMessage"), 1);
}

// Wakes of a worker that is busy (its link blocks it) never block the
// caller: at most one waits in the worker's pipe. When each wrote a byte, a
// flood that made room at every connection filled the pipe, and the
// accepting thread blocked in the write holding the worker's lock, which
// the worker needed to go on.
TEST_F(CZVTcpServerTest, WakesOfABusyWorkerNeverBlockTheCaller)
{
    CTestServer server(&m_Log);
    ASSERT_TRUE(server.StartTcpServer());
    int client = Connect(server);
    ASSERT_TRUE(WaitUntil([&] { return server.Assignments().size() == 1; }));
    CZVTcpServerThread* worker = server.Assignments()[0].m_pWorker;
    ASSERT_TRUE(SendAll(client, "b"));
    server.m_Blocked.WaitForEvent();
    std::atomic<bool> done {false};
    // More than a pipe holds.
    std::thread waker([&] {
        for (int i = 0; i < 100000; ++i)
            worker->Wake();
        done = true;
    });
    if (!WaitUntil([&] { return done.load(); }, 10000)) {
        // The waker holds the worker's lock in a write that never ends, and
        // the worker would wait for that lock: no stop can end the test.
        ADD_FAILURE() << "a wake blocked its caller";
        std::fflush(nullptr);
        _exit(1);
    }
    server.m_Gate.SetEvent();
    waker.join();
    close(client);
}

TEST_F(CZVTcpServerTest, BroadcastGivesEveryLinkItsOwnCopy)
{
    std::atomic<int> deleted {0};
    CTestServer server(&m_Log);
    ASSERT_TRUE(server.StartTcpServer());
    for (int i = 0; i < 3; ++i)
        Connect(server);
    CTestMessage message(0, 5, 0, &deleted);
    server.BroadcastLinkMessage(&message);
    ASSERT_TRUE(WaitUntil([&] { return deleted == 3; }));
    for (int id = 1; id <= 3; ++id)
        EXPECT_TRUE(server.HasRecord("message " + std::to_string(id) + " 5 for " + std::to_string(id)));
    EXPECT_EQ(message.GetLinkId(), 0u);

    // A message that cannot be copied goes nowhere.
    CZVTcpServerLinkMessage plain(0);
    server.BroadcastLinkMessage(&plain);
    server.StopTcpServer();
    EXPECT_EQ(server.Records().size(), 3u + 3u);  // three messages, three disconnects
}

TEST_F(CZVTcpServerTest, TimeoutsOfQuietAndBusyLinks)
{
    CTestServer server(&m_Log);
    ASSERT_TRUE(server.StartTcpServer());
    int busy = Connect(server);
    int timed = Connect(server);
    Connect(server);  // stays without a time-out
    ASSERT_EQ(server.Assignments()[0].m_pWorker, server.Assignments()[1].m_pWorker);

    // A link in write mode keeps its worker busy on every pass; the due
    // time-out of another link of that worker still comes.
    ASSERT_TRUE(SendAll(busy, "w"));
    ASSERT_TRUE(SendAll(timed, "T50"));
    EXPECT_TRUE(WaitUntil([&] { return server.HasRecord("timeout 2"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.StopTcpServer();
    auto records = server.Records();
    EXPECT_EQ(std::count(records.begin(), records.end(), "timeout 2"), 1);
    EXPECT_FALSE(server.HasRecord("timeout 1"));
    EXPECT_FALSE(server.HasRecord("timeout 3"));
}

TEST_F(CZVTcpServerTest, GetAllLinksAndRemovingTwice)
{
    CTestServer server(&m_Log);
    ASSERT_TRUE(server.StartTcpServer());
    std::list<CZVTcpServerLink*> links;
    server.GetAllLinks(links);
    EXPECT_TRUE(links.empty());
    EXPECT_TRUE(m_Log.Contains("TcpSvr@" + std::to_string(server.GetPort()) + ": GetLinks m_Links.size() = 0"))
        << m_Log.Dump();

    int client = Connect(server);
    server.GetAllLinks(links);
    ASSERT_EQ(links.size(), 1u);
    CZVTcpServerLink* link = links.front();

    // The worker closes and removes the link; the reference taken above keeps it.
    ASSERT_TRUE(SendAll(client, "r4"));
    EXPECT_TRUE(LinkCountIs(server, 0));
    EXPECT_EQ(server.m_nLiveLinks, 1);
    server.RemoveLink(link);
    EXPECT_TRUE(m_Log.Contains("Link 1 already removed from server list"));
    // The worker drops its own reference just after the server's: the last
    // of the two releases deletes the link.
    link->Release();
    EXPECT_TRUE(WaitUntil([&] { return server.m_nLiveLinks == 0; }));
}

TEST_F(CZVTcpServerTest, StopClosesEveryLinkAndJoinsEveryWorker)
{
    CTestServer server(&m_Log, 2);
    ASSERT_TRUE(server.StartTcpServer());
    for (int i = 0; i < 5; ++i)
        Connect(server);
    EXPECT_EQ(server.m_nLiveLinks, 5);
    server.StopTcpServer();
    EXPECT_FALSE(server.IsSocketServerRunning());
    EXPECT_EQ(server.m_nThreadStops, 3);
    EXPECT_EQ(server.m_nLiveLinks, 0);
    EXPECT_EQ(server.GetLinkCount(), 0u);
    EXPECT_TRUE(m_Log.Contains("Releasing 5 remaining links..."));
    EXPECT_TRUE(m_Log.Contains("... All TCP Threads stopped."));
    for (int client : m_Clients)
        EXPECT_EQ(WaitForPeerEnd(client), PeerEnd::Reset);
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(server.HasRecord("disconnect " + std::to_string(i)));

    // The stopped server starts again and serves new links.
    ASSERT_TRUE(server.StartTcpServer());
    int client = Connect(server);
    ASSERT_TRUE(SendAll(client, "eagain"));
    EXPECT_EQ(RecvExactly(client, 5), "again");
}

// A burst of links leaves workers behind: once their links have gone, every
// worker but one ends, and the one left serves the next link.
TEST_F(CZVTcpServerTest, WorkersLeftWithoutLinksEndAllButOne)
{
    CTestServer server(&m_Log, 2);
    ASSERT_TRUE(server.StartTcpServer());
    for (int i = 0; i < 6; ++i)
        Connect(server);
    EXPECT_EQ(server.GetWorkerThreadCount(), 3u);
    // One worker keeps a link for a while: only the others end.
    for (size_t i = 0; i + 1 < m_Clients.size(); ++i)
        close(m_Clients[i]);
    m_Clients.erase(m_Clients.begin(), m_Clients.end() - 1);
    ASSERT_TRUE(LinkCountIs(server, 1));
    EXPECT_TRUE(WaitUntil([&] { return server.GetWorkerThreadCount() == 1; })) << server.GetWorkerThreadCount();
    EXPECT_EQ(server.m_nThreadStops, 2);
    ASSERT_TRUE(SendAll(m_Clients[0], "estill"));
    EXPECT_EQ(RecvExactly(m_Clients[0], 5), "still");

    close(m_Clients[0]);
    m_Clients.clear();
    ASSERT_TRUE(LinkCountIs(server, 0));
    EXPECT_EQ(server.GetWorkerThreadCount(), 1u);
    int client = Connect(server);
    ASSERT_TRUE(SendAll(client, "eagain"));
    EXPECT_EQ(RecvExactly(client, 5), "again");
    EXPECT_EQ(server.m_nThreadStops, 2);
    server.StopTcpServer();
    EXPECT_EQ(server.m_nThreadStops, 3);
    EXPECT_EQ(server.GetWorkerThreadCount(), 0u);
}

TEST_F(CZVTcpServerTest, ServesDescriptorsAboveTheSelectLimit)
{
    // Push every new descriptor of this process above 1024.
    std::vector<int> filler;
    for (int i = 0; i < 1100; ++i) {
        int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd == -1)
            break;
        filler.push_back(fd);
    }
    if (filler.size() < 1100 || filler.back() < 1024) {
        for (int fd : filler)
            close(fd);
        GTEST_SKIP() << "cannot open enough descriptors";
    }
    {
        CTestServer server(&m_Log, 4);
        ASSERT_TRUE(server.StartTcpServer());
        for (int i = 0; i < 12; ++i)
            Connect(server);
        for (int client : m_Clients) {
            EXPECT_GE(client, 1024);
            ASSERT_TRUE(SendAll(client, "ehigh"));
            EXPECT_EQ(RecvExactly(client, 4), "high");
        }
        server.StopTcpServer();
        EXPECT_EQ(server.m_nLiveLinks, 0);
    }
    for (int fd : filler)
        close(fd);
}

TEST_F(CZVTcpServerTest, ListensOnIPv4AndIPv6WithOnePort)
{
    CTestServer server(&m_Log, 24, false, true);
    ASSERT_TRUE(server.StartTcpServer());
    unsigned short port = server.GetPort();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(m_Log.Contains("Create IPv4 listen socket on port 0"));
    EXPECT_TRUE(m_Log.Contains("TcpSvr@" + std::to_string(port) + ": Create IPv6 listen socket on port " +
                               std::to_string(port)))
        << m_Log.Dump();

    int v4 = Connect(server);
    ASSERT_TRUE(SendAll(v4, "e4"));
    EXPECT_EQ(RecvExactly(v4, 1), "4");

    int v6 = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(port);
    if (v6 == -1 || connect(v6, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (v6 != -1)
            close(v6);
        GTEST_SKIP() << "no IPv6 loopback";
    }
    m_Clients.push_back(v6);
    ASSERT_TRUE(SendAll(v6, "e6"));
    EXPECT_EQ(RecvExactly(v6, 1), "6");
    // Its connection's line is written once it has logged on.
    ASSERT_TRUE(SendAll(v6, "l"));
    EXPECT_EQ(RecvExactly(v6, 1), "l");
    EXPECT_TRUE(m_Log.Contains("Accepted connection 2 from ::1"));
}

// The clients' sockets (-1 for none), closed when the test ends.
struct ClosedAtEnd {
    std::vector<int>& fds;
    ~ClosedAtEnd()
    {
        for (int fd : fds)
            if (fd != -1)
                close(fd);
    }
};

// A blocking client from the loopback address source to 127.0.0.1:port; -1
// on failure.
int ConnectFrom(char const* source, unsigned short port)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from {};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to = LoopbackAddress(port);
    if (s == -1 || bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (s != -1)
            close(s);
        return -1;
    }
    return s;
}

// A client from the address source, kept in clients, once the server has
// handed its link to a worker.
int ConnectAssigned(CTestServer& server, unsigned short port, std::vector<int>& clients, std::string const& source)
{
    size_t const before = server.Assignments().size();
    int const fd = ConnectFrom(source.c_str(), port);
    EXPECT_NE(fd, -1) << source;
    clients.push_back(fd);
    EXPECT_TRUE(WaitUntil([&] { return server.Assignments().size() > before; })) << source;
    return fd;
}

// The clients of a started server, closed when the test ends; Connect
// makes one from the address source.
struct AssignedClients {
    explicit AssignedClients(CTestServer& started) : server(started) {}
    CTestServer& server;
    unsigned short const port = server.GetPort();
    std::vector<int> fds;
    ClosedAtEnd const closeAll {fds};
    int Connect(std::string const& source) { return ConnectAssigned(server, port, fds, source); }
};

// Starts the server with a limit of maxLinks links.
bool StartWithLinkLimit(CTestServer& server, unsigned int maxLinks)
{
    CZVTcpServer::LogonLimits limits;
    limits.m_nMaxLinks = maxLinks;
    server.SetLogonLimits(limits);
    return server.StartTcpServer();
}

// A one-letter command sent on the link, answered by its echo.
void SayAndHearTheEcho(int fd, char command)
{
    ASSERT_EQ(send(fd, &command, 1, MSG_NOSIGNAL), 1);
    char got = 0;
    ASSERT_EQ(recv(fd, &got, 1, MSG_WAITALL), 1);
    EXPECT_EQ(got, command);
}

// The server has not closed the link (as far as has reached the client):
// nothing to read, or data but no end.
bool StillOpen(int fd)
{
    pollfd ready {fd, POLLIN, 0};
    if (poll(&ready, 1, 0) == 0)
        return true;
    char byte = 0;
    ssize_t const n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// Links that have not logged on: an address at its share is refused; a full
// server takes the newcomer and closes the oldest link of the address with
// the most; the partner's address is kept apart, never refused, and its own
// oldest link makes room at its share. Refusals are logged once, then summed
// up when the minute of the server's clock has passed.
TEST_F(CZVTcpServerTest, AFullLimitMakesRoomAndRefusalsAreSummedUpOnceAMinute)
{
    CTestServer server(&m_Log);
    std::atomic<long long> offset {0};
    server.SetClock([&] { return CZVTimestamp::UTCNow().GetValue() + offset.load(); });
    CZVTcpServer::LogonLimits limits;
    limits.m_nMaxLinks = 6;
    limits.m_nMaxLinksPerAddress = 4;
    server.SetLogonLimits(limits);
    server.m_Partner = "127.0.0.7";
    ASSERT_TRUE(server.StartTcpServer());
    unsigned short const port = server.GetPort();
    std::vector<int> clients;
    ClosedAtEnd const closeAll {clients};
    auto const connectFrom = [&](char const* source) {
        return ConnectAssigned(server, port, clients, source);
    };

    int const oldest = connectFrom("127.0.0.2");
    for (int i = 0; i < 3; ++i)
        connectFrom("127.0.0.2");
    connectFrom("127.0.0.3");
    int const second = connectFrom("127.0.0.3");
    EXPECT_EQ(server.GetLinksAwaitingLogon(), 6u);

    // 127.0.0.2 has its share: refused at once.
    int const refused = ConnectFrom("127.0.0.2", port);
    ASSERT_NE(refused, -1);
    EXPECT_EQ(WaitForPeerEnd(refused), PeerEnd::EndOfStream);
    close(refused);
    EXPECT_EQ(server.GetLinksAwaitingLogon("127.0.0.2"), 4u);

    // A newcomer gets in; the oldest link of 127.0.0.2 makes room.
    int const newcomer = connectFrom("127.0.0.9");
    EXPECT_EQ(WaitForPeerEnd(oldest), PeerEnd::Reset);
    EXPECT_TRUE(StillOpen(newcomer));
    EXPECT_TRUE(StillOpen(second));
    EXPECT_EQ(server.GetLinksAwaitingLogon(), 6u);
    EXPECT_EQ(server.GetLinksAwaitingLogon("127.0.0.2"), 3u);

    // The partner's links are counted apart: none of the others goes for
    // them, and at its share its own oldest makes room.
    std::vector<int> partner;
    for (int i = 0; i < 5; ++i)
        partner.push_back(connectFrom("127.0.0.7"));
    EXPECT_EQ(WaitForPeerEnd(partner[0]), PeerEnd::Reset);
    for (size_t i = 1; i < partner.size(); ++i)
        EXPECT_TRUE(StillOpen(partner[i])) << i;
    EXPECT_EQ(server.GetLinksAwaitingLogon(), 6u);
    EXPECT_EQ(server.GetLinksAwaitingLogon("127.0.0.7"), 4u);
    EXPECT_TRUE(StillOpen(newcomer));

    // One line for the first refusal, one for the first room made (and no
    // connection line while room is made); the rest is summed up once the
    // minute has passed, at the next event.
    EXPECT_EQ(m_Log.Count("Refusing connections from 127.0.0.2: 4 links from there have not logged on"), 1);
    EXPECT_EQ(m_Log.Count("6 links have not logged on (limit 6): closing the oldest silent link of the address with the "
                          "most of them (127.0.0.2)"),
              1);
    EXPECT_EQ(m_Log.Count("Links not logged on, last"), 0);
    // The connection line of the first link in full; the others' are held by
    // their links, which have not logged on.
    EXPECT_EQ(m_Log.Count("Accepted connection"), 1);
    offset += 61 * CZVTimeInterval::Second;
    connectFrom("127.0.0.10");
    ASSERT_TRUE(WaitUntil([&] { return m_Log.Count("Links not logged on, last 61 s") == 1; }));
    EXPECT_TRUE(m_Log.Contains("1 connections refused at an address's limit (4), 2 links closed to make room at the "
                               "limit in all (6); 2 addresses, the busiest 127.0.0.2 (2), 127.0.0.7 (1)"));
    server.StopTcpServer();
    // The period the stop cut short is summed up too, and so are the lines
    // of the links that never logged on.
    EXPECT_EQ(m_Log.Count("Links not logged on, last 0 s (stopping)"), 1);
    EXPECT_EQ(m_Log.Count("(stopping)"), 2);
}


// Which link a full server closes, one link per address: the one silent
// longest, a link that has said nothing counting from its connection (a
// newcomer that has not spoken yet is not closed before a link that talked
// before it came), whether its logon is under way or not; a link whose
// password is being checked never goes, even when it is the oldest; and when
// only such links are left, the newcomer is refused.
TEST_F(CZVTcpServerTest, AFullLimitClosesTheLinkSilentLongestAndNeverOneUnderItsLogonCheck)
{
    CTestServer server(&m_Log);
    ASSERT_TRUE(StartWithLinkLimit(server, 3));
    AssignedClients clients {server};
    int address = 1;
    auto const connect = [&] {
        return clients.Connect("127.0.3." + std::to_string(address++));
    };
    // Sends the command and reads its answer.
    auto const say = [](int fd, std::string const& command, std::string const& answer) {
        ASSERT_EQ(send(fd, command.data(), command.size(), MSG_NOSIGNAL), static_cast<ssize_t>(command.size()));
        std::string got(answer.size(), '\0');
        ASSERT_EQ(recv(fd, got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(answer.size()));
        EXPECT_EQ(got, answer);
    };

    int const checked = connect();
    say(checked, "L", "L");
    int const talker = connect();
    say(talker, "e1", "1");
    int const silent = connect();
    // The talker has been silent since before the silent link connected: it
    // goes, not the link that has said nothing yet nor the oldest.
    int const first = connect();
    EXPECT_EQ(WaitForPeerEnd(talker), PeerEnd::Reset);
    // Then the silent link, which connected before the newcomer.
    int const second = connect();
    EXPECT_EQ(WaitForPeerEnd(silent), PeerEnd::Reset);
    EXPECT_TRUE(StillOpen(first));
    // A link that has just spoken stays; the one silent since it connected
    // before that goes.
    say(second, "e3", "3");
    int const third = connect();
    EXPECT_EQ(WaitForPeerEnd(first), PeerEnd::Reset);
    EXPECT_TRUE(StillOpen(checked));
    EXPECT_TRUE(StillOpen(second));
    // A logon under way earns no rank: of a link whose check waits and one
    // whose refused logon waits out its delay, the one silent longest goes;
    // one being checked never.
    say(second, "W", "W");
    say(third, "A", "A");
    int const fourth = connect();
    EXPECT_EQ(WaitForPeerEnd(second), PeerEnd::Reset);
    EXPECT_TRUE(StillOpen(third));
    EXPECT_TRUE(StillOpen(checked));
    // Only links under their password check are left: the newcomer is refused.
    say(third, "L", "L");
    say(fourth, "L", "L");
    int const refused = ConnectFrom("127.0.3.99", clients.port);
    ASSERT_NE(refused, -1);
    EXPECT_EQ(WaitForPeerEnd(refused), PeerEnd::EndOfStream);
    close(refused);
    EXPECT_TRUE(m_Log.Contains("Refusing connections from 127.0.3.99: every one of the 3 links that have not logged "
                               "on (limit 3) is having its password checked"))
        << m_Log.Dump();
    for (int fd : {checked, third, fourth})
        EXPECT_TRUE(StillOpen(fd));
    EXPECT_EQ(server.GetLinksAwaitingLogon(), 3u);
}


// The rank of a link by where it stands in its logon and what its client
// has proved, walked whole: a link at each stage, from a new address, from a
// known address and logged on, beside two links of new addresses that spoke
// after it, one a stage before it in the logon and one a stage after. A
// link that proved nothing goes first at every stage but a running check:
// no stage reached without an accepted password ranks above another, the
// one silent longest goes. A known client's link stays from its handshake
// on (the room its client keeps), so does a link whose password is being
// checked, and a link that has logged on is not counted. When a TLS
// handshake ranked above a handshake without it and above a connection, a
// flood of Negotiates that asked for TLS closed every newcomer.
TEST_F(CZVTcpServerTest, EveryStageAndProofOfALinkRanksByOneTable)
{
    using Stage = CZVTcpServer::LogonStage;
    using Proof = CZVTcpServer::ClientProof;
    // The command that takes a link to the stage (none: as it connected).
    auto const commandOf = [](Stage stage) -> char {
        switch (stage) {
        case Stage::Handshake:
            return 'H';
        case Stage::TlsHandshake:
            return 'S';
        case Stage::LogonWaiting:
            return 'W';
        case Stage::LogonRefused:
            return 'A';
        case Stage::LogonChecking:
            return 'L';
        default:
            return 0;
        }
    };
    // The stages a link that proved nothing can be closed in, in the order
    // of a logon.
    Stage const closable[] = {Stage::Connected, Stage::Handshake, Stage::TlsHandshake, Stage::LogonWaiting,
                              Stage::LogonRefused};
    constexpr int kClosable = static_cast<int>(std::size(closable));
    auto const indexOf = [&](Stage stage) {
        return static_cast<int>(std::find(std::begin(closable), std::end(closable), stage) - std::begin(closable));
    };
    for (int s = 0; s < static_cast<int>(Stage::Count); ++s) {
        for (int p = 0; p < static_cast<int>(Proof::Count); ++p) {
            auto const stage = static_cast<Stage>(s);
            auto const proof = static_cast<Proof>(p);
            SCOPED_TRACE("stage " + std::to_string(s) + ", proof " + std::to_string(p));
            bool const stays = proof == Proof::Password || stage == Stage::LogonChecking ||
                               (proof == Proof::KnownClient && stage != Stage::Connected);
            CTestServer server(&m_Log);
            server.m_Known = "127.0.10.1";
            ASSERT_TRUE(StartWithLinkLimit(server, 3));
            AssignedClients clients {server};
            auto const sayIfAny = [](int fd, char command) {
                if (command != 0)
                    SayAndHearTheEcho(fd, command);
            };
            int const link = clients.Connect(proof == Proof::KnownClient ? "127.0.10.1" : "127.0.10.2");
            sayIfAny(link, commandOf(stage));
            if (proof == Proof::Password)
                SayAndHearTheEcho(link, 'l');
            int const at = std::min(indexOf(stage), kClosable - 1);
            int const before = clients.Connect("127.0.10.3");
            sayIfAny(before, commandOf(closable[(at + kClosable - 1) % kClosable]));
            int const after = clients.Connect("127.0.10.4");
            sayIfAny(after, commandOf(closable[(at + 1) % kClosable]));
            clients.Connect("127.0.10.5");
            if (stays) {
                // One more: a link that is not counted made no room yet.
                clients.Connect("127.0.10.6");
                EXPECT_EQ(WaitForPeerEnd(before), PeerEnd::Reset);
                EXPECT_TRUE(StillOpen(link));
            } else {
                EXPECT_EQ(WaitForPeerEnd(link), PeerEnd::Reset);
                EXPECT_TRUE(StillOpen(before));
                EXPECT_TRUE(StillOpen(after));
            }
        }
    }
}

// A known client keeps room for four of its links in their handshake, the
// four it spoke on last, over all its addresses (here 127.0.6.*, as an IPv6
// /64 is one client): its other links, in their handshake or silent, are
// closed for room as anyone's, before a newcomer that spoke after them.
// When every link of a known address went last, an account's logons from a
// few addresses let their floods close every newcomer.
TEST_F(CZVTcpServerTest, AKnownClientKeepsRoomForFourLinksInTheirLogonOverAllItsAddresses)
{
    CTestServer server(&m_Log);
    server.m_Known = "127.0.6.";
    ASSERT_TRUE(StartWithLinkLimit(server, 8));
    AssignedClients clients {server};
    auto const connect = [&](std::string const& address) {
        return clients.Connect(address);
    };

    std::vector<int> known;
    for (int a = 1; a <= 6; ++a) {
        known.push_back(connect("127.0.6." + std::to_string(a)));
        SayAndHearTheEcho(known.back(), 'H');
    }
    int const knownSilent = connect("127.0.6.7");
    int const newcomer = connect("127.0.7.1");
    SayAndHearTheEcho(newcomer, 'H');
    EXPECT_EQ(server.GetLinksAwaitingLogon(), 8u);
    // Three more newcomers: the known client's two links it spoke on first
    // and its silent link go.
    for (int a = 2; a <= 4; ++a)
        connect("127.0.7." + std::to_string(a));
    EXPECT_EQ(WaitForPeerEnd(known[0]), PeerEnd::Reset);
    EXPECT_EQ(WaitForPeerEnd(known[1]), PeerEnd::Reset);
    EXPECT_EQ(WaitForPeerEnd(knownSilent), PeerEnd::Reset);
    EXPECT_TRUE(StillOpen(newcomer));
    for (size_t i = 2; i < known.size(); ++i)
        EXPECT_TRUE(StillOpen(known[i])) << i;
    // Those four go after every other link.
    for (int a = 5; a <= 9; ++a)
        connect("127.0.7." + std::to_string(a));
    EXPECT_EQ(WaitForPeerEnd(newcomer), PeerEnd::Reset);
    for (size_t i = 2; i < known.size(); ++i)
        EXPECT_TRUE(StillOpen(known[i])) << i;
}

// What known clients keep room for is bounded: one account's clients
// together keep at most 16 links in their logon, and all known clients
// together at most half of the limit, whatever their number (an account's
// users logged on from each of many IPv6 /64s, or from every /64 of a /56),
// so newcomers in their handshake always have the rest. When every known
// client kept four, the known links held the whole limit and each newcomer
// was closed for the next.
TEST_F(CZVTcpServerTest, KnownClientsKeepRoomForAtMostSixteenLinksAnAccountAndHalfTheLimit)
{
    constexpr unsigned kLimit = 40;
    struct Case {
        char const* what;
        int accounts;
        int clientsPerAccount;
        int linksPerClient;
        size_t kept;
    };
    Case const cases[] = {
        {"one account, a link from each of 60 clients", 1, 60, 1, 16},
        {"one account, four links from each of 15 clients", 1, 15, 4, 16},
        {"three accounts, four links from each of 6 clients each", 3, 6, 4, kLimit / 2},
    };
    int round = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        CTestServer server(&m_Log);
        ASSERT_TRUE(StartWithLinkLimit(server, kLimit));
        AssignedClients clients {server};
        std::vector<int> known;
        for (int account = 0; account < c.accounts; ++account)
            for (int client = 1; client <= c.clientsPerAccount; ++client)
                for (int link = 0; link < c.linksPerClient; ++link) {
                    int const fd = clients.Connect("127.7." + std::to_string(account) + "." + std::to_string(client));
                    SayAndHearTheEcho(fd, 'H');
                    known.push_back(fd);
                }
        // As many newcomers in their handshake as the limit.
        std::vector<int> newcomers;
        for (unsigned n = 0; n < kLimit; ++n) {
            newcomers.push_back(clients.Connect("127.8." + std::to_string(round) + "." + std::to_string(n + 1)));
            SayAndHearTheEcho(newcomers.back(), 'H');
        }
        ASSERT_TRUE(WaitUntil([&] { return server.m_nLiveLinks.load() == static_cast<int>(kLimit); }))
            << server.m_nLiveLinks.load() << " links";
        size_t const knownOpen = static_cast<size_t>(std::count_if(known.begin(), known.end(), StillOpen));
        size_t const newcomersOpen = static_cast<size_t>(std::count_if(newcomers.begin(), newcomers.end(), StillOpen));
        EXPECT_EQ(knownOpen, c.kept);
        EXPECT_EQ(newcomersOpen, kLimit - c.kept);
        // The newcomers that stay are the last ones.
        EXPECT_TRUE(StillOpen(newcomers.back()));
        ++round;
    }
}

// A link that waits for the server's answer is not silent: a full server
// closes before it links that spoke after it and a link that connected after
// it and has said nothing. It was closed first, as silent since its last
// bytes.
TEST_F(CZVTcpServerTest, ALinkWaitingForTheServersAnswerIsNotClosedAsSilent)
{
    CTestServer server(&m_Log);
    ASSERT_TRUE(StartWithLinkLimit(server, 3));
    AssignedClients clients {server};
    auto const connect = [&](char const* source) { return clients.Connect(source); };

    int const waiting = connect("127.0.9.1");
    SayAndHearTheEcho(waiting, 'O');
    int const talker = connect("127.0.9.2");
    ASSERT_TRUE(SendAll(talker, "e1"));
    EXPECT_EQ(RecvExactly(talker, 1), "1");
    int const silent = connect("127.0.9.3");
    connect("127.0.9.4");
    EXPECT_EQ(WaitForPeerEnd(talker), PeerEnd::Reset);
    connect("127.0.9.5");
    EXPECT_EQ(WaitForPeerEnd(silent), PeerEnd::Reset);
    EXPECT_TRUE(StillOpen(waiting));
    // The answer to a refused logon is held back on purpose: a link waiting
    // for it is silent since it sent its logon, and goes before a link that
    // connected after that (once the two links silent longer have gone).
    SayAndHearTheEcho(waiting, 'A');
    int const later = connect("127.0.9.6");
    connect("127.0.9.7");
    connect("127.0.9.8");
    EXPECT_EQ(WaitForPeerEnd(waiting), PeerEnd::Reset);
    EXPECT_TRUE(StillOpen(later));
}

// A link whose bytes its worker has not read yet (the worker is busy) has
// spoken when the server looks: a full server closes before it a link that
// connected after it and has said nothing.
TEST_F(CZVTcpServerTest, AFullLimitCountsBytesNotReadYetAsSpoken)
{
    CTestServer server(&m_Log);
    ASSERT_TRUE(StartWithLinkLimit(server, 3));
    AssignedClients clients {server};
    auto const connect = [&](char const* source) {
        return clients.Connect(source);
    };

    // Its logon waits for its check: it goes after the links without one.
    int const blocker = connect("127.0.5.1");
    ASSERT_EQ(send(blocker, "W", 1, MSG_NOSIGNAL), 1);
    char waiting = 0;
    ASSERT_EQ(recv(blocker, &waiting, 1, MSG_WAITALL), 1);
    ASSERT_EQ(send(blocker, "b", 1, MSG_NOSIGNAL), 1);
    server.m_Blocked.WaitForEvent();
    // All links share the one worker, which now waits at the gate.
    int const newcomer = connect("127.0.5.2");
    ASSERT_EQ(send(newcomer, "e1", 2, MSG_NOSIGNAL), 2);
    int const silent = connect("127.0.5.3");
    connect("127.0.5.4");
    server.m_Gate.SetEvent();
    EXPECT_EQ(WaitForPeerEnd(silent), PeerEnd::Reset);
    char echo = 0;
    EXPECT_EQ(recv(newcomer, &echo, 1, MSG_WAITALL), 1) << "the newcomer was closed";
    EXPECT_EQ(echo, '1');
}

// The lines of links that never log on: the first of each kind is written
// at once and the others are held by their links; a link that logs on
// writes what it held; the links that end without logging on are counted,
// by kind and address, once the minute of the server's clock has passed.
TEST_F(CZVTcpServerTest, LinesOfLinksThatNeverLogOnAreSummedUpOnceAMinute)
{
    std::atomic<long long> offset {0};
    CTestServer server(&m_Log);
    server.SetClock([&] { return CZVTimestamp::UTCNow().GetValue() + offset.load(); });
    ASSERT_TRUE(server.StartTcpServer());
    for (int i = 0; i < 3; ++i) {
        int const client = Connect(server);
        ASSERT_TRUE(SendAll(client, "r5"));
        EXPECT_EQ(WaitForPeerEnd(client), PeerEnd::Reset);
    }
    ASSERT_TRUE(WaitUntil([&] { return server.m_nLiveLinks == 0; }));
    EXPECT_TRUE(m_Log.Contains("ZVLink 1: Created")) << m_Log.Dump();
    EXPECT_TRUE(m_Log.Contains("ZVLink 1: Protocol error"));
    EXPECT_EQ(m_Log.Count("Accepted connection"), 1);
    for (char const* held : {"ZVLink 2: ", "ZVLink 3: ", "Accepted connection 2", "Accepted connection 3"})
        EXPECT_FALSE(m_Log.Contains(held)) << held;

    // A link that logs on writes the lines it held, in order.
    int const user = Connect(server);
    ASSERT_TRUE(SendAll(user, "e1"));
    EXPECT_EQ(RecvExactly(user, 1), "1");
    EXPECT_FALSE(m_Log.Contains("ZVLink 4: Created"));
    ASSERT_TRUE(SendAll(user, "l"));
    EXPECT_EQ(RecvExactly(user, 1), "l");
    EXPECT_NE(m_Log.Dump().find("Accepted connection 4 from 127.0.0.1\nZVLink 4: Created\n"), std::string::npos)
        << m_Log.Dump();

    // The next line of a link not logged on after the minute writes the
    // summary of the three.
    offset += 61 * CZVTimeInterval::Second;
    int const late = Connect(server);
    ASSERT_TRUE(WaitUntil([&] { return m_Log.Count("Lines of links that never logged on, last 61 s") == 1; }));
    EXPECT_TRUE(m_Log.Contains("Lines of links that never logged on, last 61 s: 3 links from 1 addresses, the "
                               "busiest 127.0.0.1 (3); "))
        << m_Log.Dump();
    for (char const* counted : {"Protocol error 3", "Created 3", "Deleted 3", "Close socket handle 3"})
        EXPECT_TRUE(m_Log.Contains(counted)) << counted;
    close(late);
    server.StopTcpServer();
}

// Every link closed to make room is closed by its worker and freed by the
// last of its holders, never by the accepting thread, which takes the
// newcomer while the worker closes the old link (a protocol link's destructor
// may wait for work of its own). A flood of one address keeps the limit in
// all reached, so each connection closes the oldest link.
TEST_F(CZVTcpServerTest, LinksClosedToMakeRoomAreNeverFreedOnTheAcceptingThread)
{
    CTestServer server(&m_Log);
    CZVTcpServer::LogonLimits limits;
    limits.m_nMaxLinks = 2;
    server.SetLogonLimits(limits);
    ASSERT_TRUE(server.StartTcpServer());
    constexpr int Connections = 300;
    std::vector<int> clients;
    ClosedAtEnd const closeAll {clients};
    for (int i = 0; i < Connections; ++i) {
        int const fd = ConnectFrom("127.0.0.2", server.GetPort());
        ASSERT_NE(fd, -1) << i;
        clients.push_back(fd);
    }
    EXPECT_TRUE(WaitUntil([&] { return server.Assignments().size() == Connections; }));
    EXPECT_TRUE(WaitUntil([&] { return server.m_nLiveLinks.load() <= 2; }));
    EXPECT_EQ(server.m_nFreedOnAcceptThread.load(), 0);
}

}  // namespace ZV_TEST_FILE_ID
