// The asynchronous link against scripted peers that the real server cannot
// play: a server that is too old, a standby, a listener that never accepts,
// a server that goes silent, and one that negotiates an early version.
// The test's thread is the application; the deadlines run on a test clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ErrorLog.h"
#include "OpenSSLContext.h"
#include "ServerReqLoopback.h"
#include "ZVTestAsyncServerLink.h"
#include "ZVTestFreePort.h"
#include "ZVTestPythonPeer.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using Link = AsyncServerLink;

std::string PeerScript()
{
    return std::string(ZV_TEST_FIXTURES) + "/peers/async_link_peer.py";
}

CLinkParameters PeerParameters(ZVTestPythonPeer const& peer)
{
    CLinkParameters parameters;
    parameters.SetServerName("127.0.0.1");
    parameters.SetPortNumber(peer.Port());
    parameters.SetProtocolFamily(AF_INET);
    parameters.SetNoAuthentication();
    parameters.SetLogLevel(ServerLinkLogRequest);
    return parameters;
}

// Waits for the peer's next line naming a request it received.
bool PeerReceived(ZVTestPythonPeer& peer, std::string const& expected)
{
    std::string line;
    return peer.ReadLine(line, 30000) && line == expected;
}

// Counts the deletions of its requests.
class CountedLoopback : public CServerReqLoopback {
public:
    explicit CountedLoopback(int* deleted) : CServerReqLoopback(16), m_pDeleted(deleted) {}
    ~CountedLoopback() override { ++*m_pDeleted; }

private:
    int* m_pDeleted;
};

struct PeerTest : ::testing::Test {
    OpenSSLContext tls {false};
    std::unique_ptr<ZVTestAsyncLink> owned = std::make_unique<ZVTestAsyncLink>();
    ZVTestAsyncLink& link = *owned;

    // Starts the link and connects it to the peer.
    bool Connect(ZVTestPythonPeer const& peer)
    {
        link.Initialise(&tls);
        return link.StartAsyncServerLinkThread() && link.StartConnection(PeerParameters(peer)) &&
               link.WaitForState(Link::ConnectionConnected);
    }
    // Queues count Loopbacks that count their deletions in deleted; true
    // once the first has reached the peer.
    bool QueueUnanswered(ZVTestPythonPeer& peer, int count, int& deleted)
    {
        for (int i = 0; i < count; ++i)
            link.StartRequest(new CountedLoopback(&deleted));
        return PeerReceived(peer, "request 3");
    }
};

TEST_F(PeerTest, ServerBelowTheMinimumVersionFails)
{
    ZVTestPythonPeer peer(PeerScript(), {"serve", "55"}, 60);
    if (!peer.Started())
        GTEST_SKIP() << peer.Error();
    link.Initialise(&tls, nullptr, 56);
    ASSERT_TRUE(link.StartAsyncServerLinkThread());
    ASSERT_TRUE(link.StartConnection(PeerParameters(peer)));
    ASSERT_TRUE(link.WaitForState(Link::ConnectionFailed)) << link.m_Log.Text();
    EXPECT_EQ(link.m_States, (std::vector<Link::ConnectionState> {Link::ConnectionConnecting, Link::ConnectionFailed}));
    EXPECT_EQ(link.LastStatusText(), "The Link Tests requires Velmarck SCADA Server Version 3.54 or later");
    EXPECT_TRUE(link.CanConnect());
    EXPECT_FALSE(link.m_bCallbackOffThread);
}

// A standby names its partner: the client that may not use a standby fails
// and keeps the partner as the place to go; one that may, connects.
TEST_F(PeerTest, StandbyServer)
{
    struct Case {
        bool allowStandby;
        Link::ConnectionState result;
        char const* status;
    };
    Case const cases[] = {
        {false, Link::ConnectionFailed,
         "The Link Tests does not support connections to a standby Velmarck SCADA Server."},
        {true, Link::ConnectionConnected, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.allowStandby);
        // 10: a synchronised standby.
        ZVTestPythonPeer peer(PeerScript(), {"serve", "69", "10", "partner.example", "20296"}, 60);
        if (!peer.Started())
            GTEST_SKIP() << peer.Error();
        ZVTestAsyncLink standbyLink;
        standbyLink.Initialise(&tls, nullptr, Link::DefaultMinimumLinkVersion, c.allowStandby);
        ASSERT_TRUE(standbyLink.StartAsyncServerLinkThread());
        CLinkParameters const parameters = PeerParameters(peer);
        ASSERT_TRUE(standbyLink.StartConnection(parameters));
        ASSERT_TRUE(standbyLink.WaitForState(c.result)) << standbyLink.m_Log.Text();
        EXPECT_EQ(standbyLink.LastStatusText(), c.status);
        EXPECT_EQ(standbyLink.IsRedirectAvailable(), !c.allowStandby);
        if (!c.allowStandby) {
            CLinkParameters const& redirect = standbyLink.GetRedirectParameters();
            EXPECT_EQ(redirect.GetServerName(), "partner.example");
            EXPECT_EQ(redirect.GetPortNumber(), "20296");
            EXPECT_EQ(redirect.GetProtocolFamily(), parameters.GetProtocolFamily());
        }
    }
}

// The connect is never answered: the link gives up when the parameters'
// time-out has passed on its clock.
TEST_F(PeerTest, ConnectWithoutAnswerTimesOut)
{
    ZVTestPythonPeer peer(PeerScript(), {"full"}, 60);
    if (!peer.Started())
        GTEST_SKIP() << peer.Error();
    link.Initialise(&tls);
    ASSERT_TRUE(link.StartAsyncServerLinkThread());
    CLinkParameters parameters = PeerParameters(peer);
    ASSERT_TRUE(parameters.ParseLinkParameters(nullptr, "127.0.0.1;Timeout=5"));
    parameters.SetPortNumber(peer.Port());
    parameters.SetProtocolFamily(AF_INET);
    ASSERT_TRUE(link.StartConnection(parameters));
    ASSERT_TRUE(link.WaitForState(Link::ConnectionConnecting));
    EXPECT_EQ(link.LastStatusText(), "Connecting to 127.0.0.1:" + std::to_string(peer.Port()) + " IPv4");
    link.m_Clock.Advance(link, 5);
    ASSERT_TRUE(link.WaitForState(Link::ConnectionFailed)) << link.m_Log.Text();
    EXPECT_EQ(link.LastStatusText(), "The connection timed out");
    EXPECT_NE(link.m_Log.Text().find("Connection timeout"), std::string::npos);
    EXPECT_TRUE(link.CanConnect());
}

// A server that stops answering after Negotiate: 20 seconds on the link's
// clock without a reply or keep-alive fail the link, and the request then
// pending is deleted without a completion.
TEST_F(PeerTest, SilentServerFailsTheLinkAfterTheWatchdog)
{
    ZVTestPythonPeer peer(PeerScript(), {"silent"}, 60);
    if (!peer.Started())
        GTEST_SKIP() << peer.Error();
    ASSERT_TRUE(Connect(peer)) << link.m_Log.Text();
    int deleted = 0;
    ASSERT_TRUE(QueueUnanswered(peer, 1, deleted));
    link.m_Clock.Advance(link, Link::RequestWatchdogSeconds);
    ASSERT_TRUE(link.WaitForState(Link::ConnectionFailed)) << link.m_Log.Text();
    EXPECT_EQ(link.LastStatusText(),
              "The Velmarck SCADA Server sent nothing for 20 seconds while a request was pending.");
    EXPECT_TRUE(link.m_Completions.empty());
    EXPECT_EQ(deleted, 1);
}

// Every keep-alive restarts the watchdog. Each keep-alive is asked for after
// the clock has moved: the link thread sees the clock first, so the
// keep-alive in its log also shows that it did not fail at that time.
TEST_F(PeerTest, KeepAlivesRestartTheWatchdog)
{
    ZVTestPythonPeer peer(PeerScript(), {"keepalive"}, 60);
    if (!peer.Started())
        GTEST_SKIP() << peer.Error();
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line, 30000));
    ASSERT_EQ(line.rfind("poke ", 0), 0u) << line;
    int const pokePort = std::stoi(line.substr(5));
    auto poke = [pokePort] {
        int const fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(pokePort));
        bool const ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return ok;
    };
    ASSERT_TRUE(Connect(peer)) << link.m_Log.Text();
    link.StartRequest(new CServerReqLoopback(16));
    ASSERT_TRUE(PeerReceived(peer, "request 3"));
    for (int round = 1; round <= 2; ++round) {
        // 15 seconds after the request, then 15 after the first keep-alive.
        link.m_Clock.Advance(link, 15);
        ASSERT_TRUE(poke());
        ASSERT_TRUE(link.m_Log.WaitForCount("Rx keepalive, continue reading", round)) << link.m_Log.Text();
    }
    EXPECT_FALSE(link.HasState(Link::ConnectionFailed));
    link.m_Clock.Advance(link, Link::RequestWatchdogSeconds);
    ASSERT_TRUE(link.WaitForState(Link::ConnectionFailed)) << link.m_Log.Text();
    EXPECT_TRUE(link.m_Completions.empty());
}

// Requests queued while connected and lost in a disconnection are deleted
// without a completion; a synchronous request then pending returns the
// offline error, and a second one meanwhile is refused at once.
TEST_F(PeerTest, DisconnectionDropsPendingRequests)
{
    ZVTestPythonPeer peer(PeerScript(), {"silent"}, 60);
    if (!peer.Started())
        GTEST_SKIP() << peer.Error();
    ASSERT_TRUE(Connect(peer)) << link.m_Log.Text();

    CServerReqLoopback synchronous(16);
    CErrorLogToString syncLog;
    bool syncResult = true;
    std::thread caller([&] { syncResult = link.ExecuteRequestSynchronously(&synchronous, syncLog); });
    ASSERT_TRUE(PeerReceived(peer, "request 3"));
    int deleted = 0;
    link.StartRequest(new CountedLoopback(&deleted));
    link.StartRequest(new CountedLoopback(&deleted));
    CServerReqLoopback second(16);
    CErrorLogToString secondLog;
    EXPECT_FALSE(link.ExecuteRequestSynchronously(&second, secondLog));
    EXPECT_EQ(secondLog.GetErrorLog(), "");

    ASSERT_TRUE(link.StartDisconnection());
    ASSERT_TRUE(link.WaitForState(Link::ConnectionDisconnected)) << link.m_Log.Text();
    caller.join();
    EXPECT_FALSE(syncResult);
    EXPECT_EQ(syncLog.GetErrorLog(), "The Velmarck SCADA Server is offline\n");
    EXPECT_TRUE(link.m_Completions.empty());
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(link.LastStatusText(), "");
    EXPECT_TRUE(link.CanConnect());
}

// A server that answers and closes at once: the link fails before the
// application drains its queue, and the application still gets the reply,
// ahead of the Failed change.
TEST_F(PeerTest, AReplyBeforeTheCloseReachesTheApplicationFirst)
{
    ZVTestPythonPeer peer(PeerScript(), {"answer-close"}, 60);
    if (!peer.Started())
        GTEST_SKIP() << peer.Error();
    ASSERT_TRUE(Connect(peer)) << link.m_Log.Text();
    size_t const statesBefore = link.m_States.size();
    link.StartRequest(new CServerReqLoopback(16));
    ASSERT_TRUE(link.m_Log.WaitForCount("Connection failed", 1)) << link.m_Log.Text();
    ASSERT_TRUE(link.WaitForState(Link::ConnectionFailed)) << link.m_Log.Text();
    ASSERT_EQ(link.m_Completions.size(), 1u);
    EXPECT_EQ(link.m_Completions[0].m_ErrorKind, 0u) << link.m_Completions[0].m_Error;
    EXPECT_EQ(link.m_CompletionStates, std::vector<size_t> {statesBefore});
}

// A link deleted under a connection deletes the request in flight and those
// queued behind it.
TEST_F(PeerTest, DeletingTheLinkDeletesItsRequests)
{
    ZVTestPythonPeer peer(PeerScript(), {"silent"}, 60);
    if (!peer.Started())
        GTEST_SKIP() << peer.Error();
    ASSERT_TRUE(Connect(peer)) << link.m_Log.Text();
    int deleted = 0;
    ASSERT_TRUE(QueueUnanswered(peer, 2, deleted));
    owned.reset();
    EXPECT_EQ(deleted, 2);
}

// Without a connection a request completes at once as offline, on the
// application's thread.
TEST_F(PeerTest, RequestsWhileNotConnectedCompleteAsOffline)
{
    link.Initialise(&tls);
    ASSERT_TRUE(link.StartAsyncServerLinkThread());
    link.StartRequest(new CServerReqLoopback(8));
    ASSERT_TRUE(link.WaitForCompletions(1));
    EXPECT_EQ(link.m_Completions[0].m_ErrorKind, CServerReq::ErrorServerOffline);
    EXPECT_EQ(link.m_Completions[0].m_Error, "The Velmarck SCADA Server is offline");
    EXPECT_FALSE(link.m_bCallbackOffThread);

    CServerReqLoopback synchronous(8);
    CErrorLogToString log;
    EXPECT_FALSE(link.ExecuteRequestSynchronously(&synchronous, log));
    EXPECT_EQ(log.GetErrorLog(), "The Velmarck SCADA Server is offline\n");
}

// The report of a connection's end that the application had not taken
// when it stopped the link thread is gone when it starts the thread again:
// its next connection is not taken for failed by the one before's.
TEST_F(PeerTest, AThreadStartedAgainHoldsNoReportOfLinksBefore)
{
    link.Initialise(&tls);
    ASSERT_TRUE(link.StartAsyncServerLinkThread());
    CLinkParameters parameters;
    parameters.SetServerName("127.0.0.1");
    parameters.SetPortNumber(ZVTestFreePort());
    parameters.SetProtocolFamily(AF_INET);
    parameters.SetNoAuthentication();
    ASSERT_TRUE(link.StartConnection(parameters));
    ASSERT_TRUE(link.m_Log.WaitForCount("Connection failed", 1)) << link.m_Log.Text();
    link.StopAsyncServerLinkThread();
    ASSERT_TRUE(link.StartAsyncServerLinkThread());
    link.ProcessAllApplicationHostEvents();
    EXPECT_TRUE(link.m_States.empty());
}

// Update Data Format Settings goes only to a server above link version 43.
TEST(AsyncServerLinkPeer, UpdateDataFormatSettingsNeedsVersion44)
{
    struct Case {
        char const* version;
        bool sent;
    };
    for (Case const& c : {Case {"43", false}, Case {"44", true}}) {
        SCOPED_TRACE(c.version);
        ZVTestPythonPeer peer(PeerScript(), {"serve", c.version}, 60);
        if (!peer.Started())
            GTEST_SKIP() << peer.Error();
        OpenSSLContext tls {false};
        ZVTestMetadataLink link;
        ZVTestTempDir cache;
        link.SetCacheFolder(CZVFilePath(cache.Path()));
        link.Initialise(&tls, 43);
        ASSERT_TRUE(link.StartAsyncServerLinkThread());
        ASSERT_TRUE(link.StartConnection(PeerParameters(peer)));
        ASSERT_TRUE(link.WaitForMetadata(1)) << link.m_Log.Text();
        ASSERT_TRUE(PeerReceived(peer, "request 21"));
        EXPECT_EQ(link.UpdateDataFormatSettings(CDataFormatSettings()), c.sent);
        link.StartRequest(new CServerReqLoopback(8));
        ASSERT_TRUE(link.WaitForCompletions(c.sent ? 2 : 1));
        if (c.sent)
            EXPECT_TRUE(PeerReceived(peer, "request 78"));
        EXPECT_TRUE(PeerReceived(peer, "request 3"));
    }
}

} // namespace ZV_TEST_FILE_ID
