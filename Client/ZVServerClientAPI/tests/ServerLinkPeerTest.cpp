// The client link against scripted peers: keep-alives, zero-length replies,
// bytes while idle, two-round requests, replies that fail to load, a silent
// peer, and the string form of the negotiated version.
#include <poll.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BinaryInput.h"
#include "OutputLog.h"
#include "ServerLinkTCP.h"
#include "ServerReqLogoff.h"
#include "ServerReqLogon.h"
#include "ServerReqLoopback.h"
#include "ServerReqQueryClientAccess.h"
#include "ZVTestEmptyTrustStore.h"
#include "ZVTestKeyPool.h"
#include "ZVTestPythonPeer.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// No test of this program verifies a peer by the system's trust store: no
// TLS context made here, nor any peer it starts, loads it (see
// ZVTestEmptyTrustStore.h).
ZV_TEST_EMPTY_SYSTEM_TRUST_STORE();
// The servers these tests start take their certificates' keys from a pool
// made once, each key to one server (see ZVTestKeyPool.h).
ZV_TEST_KEY_POOL();

std::string PeerScript()
{
    return std::string(ZV_TEST_FIXTURES) + "/peers/scripted_native_server.py";
}

// Looks for the text anywhere inside an entry, with case counting, so a test can name just the
// telling part of a message.
bool Logged(COutputLogToRawList const& log, std::string const& text)
{
    for (auto const& entry : log.GetLogEntries())
        if (entry.m_Text.find(text) != std::string::npos)
            return true;
    return false;
}

// A link to a scripted peer on 127.0.0.1.
struct PeerLink {
    // Members are destroyed in reverse order, so the link goes first, while the log it was given a
    // pointer to and the peer still exist. Keep the link declared last.
    ZVTestPythonPeer peer;
    COutputLogToRawList log;
    CLinkParameters parameters;
    std::unique_ptr<CServerLinkTCP> link;

    explicit PeerLink(std::vector<std::string> const& args) : peer(PeerScript(), args, 60)
    {
        parameters.SetServerName("127.0.0.1");
        parameters.SetProtocolFamily(AF_INET);
        parameters.SetLogLevel(ServerLinkLogReadWrite);
        // Without a started peer there is no port to set. The link is built all the same, and the
        // test then skips with the peer's own error text.
        if (peer.Started())
            parameters.SetPortNumber(peer.Port());
        link = std::make_unique<CServerLinkTCP>(nullptr, nullptr, parameters, &log);
    }
    // The steps stop at the first failure, so no socket is made when the peer did not start, and
    // the socket has to exist before the connect.
    bool Connect() { return peer.Started() && link->CreateTCPSocket() && link->Connect(); }
};

// Completes on its second reply; keeps the sequence number each reply holds.
class TwoRoundReq : public CServerReq {
public:
    // The loopback request has the same type number, 3.
    uint16_t GetType() const override { return 3; }
    char const* GetTypeName() const override { return "Two Rounds"; }
    bool LoadReply(uint16_t, uint32_t, CBinaryInput& in) override
    {
        uint32_t sequence = 0;
        in >> sequence;
        sequences.push_back(sequence);
        // Loading and completing are separate answers: the first reply returns true but leaves the
        // request incomplete, which makes ProcessRequest send another round. With one sequence
        // stored this is false, with two it is true.
        m_bComplete = sequences.size() == 2;
        return true;
    }
    std::vector<uint32_t> sequences;
};

TEST(ServerLinkPeer, KeepAlivesBeforeTheReplyAreSkippedAndCounted)
{
    for (int count : {1, 4}) {
        SCOPED_TRACE(count);
        PeerLink peer({"keepalives", std::to_string(count)});
        // GTEST_SKIP returns from the whole test, so the remaining counts are skipped as well.
        if (!peer.peer.Started())
            GTEST_SKIP() << peer.peer.Error();
        ASSERT_TRUE(peer.Connect()) << peer.link->GetErrorDetail().m_Message;
        ASSERT_TRUE(peer.link->LoopbackTest(32));
        EXPECT_EQ(peer.link->GetKeepAliveCount(), static_cast<uint32_t>(count));
        EXPECT_TRUE(peer.link->IsIdle());
        EXPECT_TRUE(Logged(peer.log, "Rx keepalive, continue reading"));
    }
}

TEST(ServerLinkPeer, ZeroLengthReplyEndsWithItsHeader)
{
    PeerLink peer({"zero"});
    if (!peer.peer.Started())
        GTEST_SKIP() << peer.peer.Error();
    ASSERT_TRUE(peer.Connect());
    // The second logoff on the same link shows that a reply made of a header alone leaves the link
    // ready for the next request; the frame sequence number then stands at 2.
    for (int round = 0; round < 2; ++round) {
        CServerReqLogoff logoff;
        ASSERT_TRUE(peer.link->ProcessRequest(&logoff)) << round;
        EXPECT_TRUE(logoff.IsComplete());
    }
    EXPECT_EQ(peer.link->GetFrameSequenceNumber(), 2u);
}

TEST(ServerLinkPeer, BytesWhileIdleFailTheLink)
{
    PeerLink peer({"idle"});
    if (!peer.peer.Started())
        GTEST_SKIP() << peer.peer.Error();
    ASSERT_TRUE(peer.Connect());
    CServerReqLogoff logoff;
    ASSERT_TRUE(peer.link->ProcessRequest(&logoff));
    ASSERT_TRUE(peer.link->IsIdle());
    pollfd fd {peer.link->GetSocket(), POLLIN, 0};
    // Waits up to 30 seconds for the peer's unasked bytes. Without the wait, ProcessReadEvent
    // could run before anything has arrived.
    ASSERT_EQ(poll(&fd, 1, 30000), 1);
    EXPECT_FALSE(peer.link->ProcessReadEvent());
    EXPECT_TRUE(Logged(peer.log, "Received 5 bytes when link is idle"));
}

TEST(ServerLinkPeer, SecondRoundGoesOutWithTheNextSequenceNumber)
{
    PeerLink peer({"sequence"});
    if (!peer.peer.Started())
        GTEST_SKIP() << peer.peer.Error();
    ASSERT_TRUE(peer.Connect());
    TwoRoundReq request;
    ASSERT_TRUE(peer.link->ProcessRequest(&request));
    EXPECT_TRUE(request.IsComplete());
    // One request object went out in two frames, so the replies hold 1 and 2, and the link's
    // request number counts rounds rather than objects.
    EXPECT_EQ(request.sequences, (std::vector<uint32_t> {1, 2}));
    EXPECT_EQ(peer.link->GetRequestNumber(), 2u);
}

TEST(ServerLinkPeer, ReplyThatFailsToLoadFailsTheRequest)
{
    PeerLink peer({"spoil"});
    if (!peer.peer.Started())
        GTEST_SKIP() << peer.peer.Error();
    ASSERT_TRUE(peer.Connect());
    EXPECT_FALSE(peer.link->LoopbackTest(64));
    // A reply that cannot be loaded fails the request but does not leave the link waiting; it is
    // idle again afterwards.
    EXPECT_TRUE(peer.link->IsIdle());
    EXPECT_TRUE(Logged(peer.log, "Loopback request, server reply failed to load"));
}

TEST(ServerLinkPeer, SilentPeerTimesOut)
{
    PeerLink peer({"silent"});
    if (!peer.peer.Started())
        GTEST_SKIP() << peer.peer.Error();
    ASSERT_TRUE(peer.Connect());
    EXPECT_EQ(peer.link->GetRequestTimeoutMs(), 15000);
    // The default of 15000 ms is checked first and then cut to 200, so the test does not wait 15
    // seconds for a peer that never answers.
    peer.link->SetRequestTimeoutMs(200);
    EXPECT_FALSE(peer.link->LoopbackTest(16));
    EXPECT_TRUE(peer.link->IsIdle());
    EXPECT_TRUE(Logged(peer.log, "*** Request timed out"));
}

TEST(ServerLinkPeer, DisconnectAfterTheServerResetTheConnection)
{
    PeerLink peer({"reset"});
    if (!peer.peer.Started())
        GTEST_SKIP() << peer.peer.Error();
    ASSERT_TRUE(peer.Connect());
    peer.peer.Finish();
    pollfd fd {peer.link->GetSocket(), POLLIN, 0};
    // poll reports an error or a hang-up even when only POLLIN is asked for, so a reset also ends
    // the wait with 1.
    ASSERT_EQ(poll(&fd, 1, 30000), 1);
    // Disconnect has to succeed on a connection the other side has already dropped, and the
    // negative socket afterwards shows that no descriptor is kept.
    EXPECT_TRUE(peer.link->Disconnect());
    EXPECT_LT(peer.link->GetSocket(), 0);
    EXPECT_TRUE(peer.link->IsIdle());
}

// At log level 4 frames are dumped, except those that carry secrets.
TEST(ServerLinkPeer, SecretFramesAreNeverDumped)
{
    struct Case {
        char const* name;
        std::function<std::unique_ptr<CServerReq>()> make;
        bool dumped;
    };
    // The loopback row is the control: it proves that frames are dumped at this level, without
    // which the missing dump of the logon would prove nothing.
    Case const cases[] = {
        {"Loopback", [] { return std::make_unique<CServerReqLoopback>(8); }, true},
        {"Logon", [] { return std::make_unique<CServerReqLogon>("u", CZVSecureWString("pw")); }, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        PeerLink peer({"silent"});
        if (!peer.peer.Started())
            GTEST_SKIP() << peer.peer.Error();
        peer.link->SetLogLevel(ServerLinkLogData);
        ASSERT_TRUE(peer.Connect());
        peer.link->SetRequestTimeoutMs(100);
        auto request = c.make();
        // Both requests fail by timeout because the peer stays silent. Only what the log holds
        // about the outgoing frame matters here.
        EXPECT_FALSE(peer.link->ProcessRequest(request.get()));
        EXPECT_EQ(Logged(peer.log, "Request frame"), c.dumped);
    }
}

TEST(ServerLinkPeer, StringsUseTheFormOfTheNegotiatedVersion)
{
    struct Case {
        int version;
        BinaryStringLength mode;
    };
    // The string form changes between these two versions, so they are the last of the old form and
    // the first of the new.
    for (Case const& c : {Case {8, BinaryStringLengthUTF8}, Case {9, BinaryStringLength7Bit}}) {
        SCOPED_TRACE(c.version);
        PeerLink peer({"negotiate", std::to_string(c.version)});
        if (!peer.peer.Started())
            GTEST_SKIP() << peer.peer.Error();
        // PeerLink::Connect is not used here, because ConnectAndNegotiate makes the connection
        // itself and needs just the socket beforehand.
        ASSERT_TRUE(peer.link->CreateTCPSocket());
        ASSERT_TRUE(peer.link->ConnectAndNegotiate(0, "test")) << peer.link->GetErrorDetail().m_Message;
        EXPECT_EQ(peer.link->GetLinkVersion(), c.version);
        EXPECT_EQ(peer.link->GetStringLengthMode(), c.mode);
        EXPECT_EQ(peer.link->GetSSL(), nullptr);
        CServerReqQueryClientAccess access;
        ASSERT_TRUE(peer.link->ProcessRequest(&access));
        // 200 characters are too many for a single 7-bit length byte, which ends at 127: in that
        // form the length takes two bytes, 0xC8 0x01.
        EXPECT_EQ(access.GetClientAccess(), std::string(200, 'a'));
    }
}

} // namespace ZV_TEST_FILE_ID
