#include "OpcUASession.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GuessesBesideRoundTrips.h"
#include "OpcUAServer.h"
#include "OpcUAServerHarness.h"
#include "OpcUAServiceCreateSession.h"
#include "OpcUATestClient.h"
#include "OpcUAUserNameSessionClient.h"
#include "TextOutputString.h"
#include "ZVTestPamAccount.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;
using SessionClient = UserNameSessionClient;

OpcUARequestHeader Header(OpcUANodeId token = {}, uint32_t handle = 42)
{
    return UserNameSessionHeader(token, handle);
}

constexpr uint32_t kBadSecurityChecksFailed = 0x80130000;
constexpr uint32_t kBadIdentityTokenInvalid = 0x80200000;
constexpr uint32_t kBadIdentityTokenRejected = 0x80210000;
constexpr uint32_t kBadSessionIdInvalid = 0x80250000;
constexpr uint32_t kBadSessionClosed = 0x80260000;
constexpr uint32_t kBadSessionNotActivated = 0x80270000;
constexpr uint32_t kBadNothingToDo = 0x800F0000;

TEST(OpcUASession, SessionChecksOfServices)
{
    OpcUAServerHarness harness;
    SessionClient client(harness.Port());
    // No session on the channel.
    EXPECT_EQ(client.ActivateAnonymous(), kBadSessionIdInvalid);
    EXPECT_EQ(client.ReadResult(OpcUANodeId(0, 1)), kBadSessionIdInvalid);

    ASSERT_TRUE(client.Create());
    struct Row {
        char const* m_Name;
        OpcUANodeId m_Token;
        uint32_t m_Result;
    } const beforeActivation[] = {
        {"null token", OpcUANodeId(), kBadSecurityChecksFailed},
        {"another token", OpcUANodeId(0, 99), kBadSessionIdInvalid},
        {"the session's token, not activated", client.m_Token, kBadSessionNotActivated},
    };
    for (Row const& row : beforeActivation)
        EXPECT_EQ(client.ReadResult(row.m_Token), row.m_Result) << row.m_Name;

    EXPECT_EQ(client.ActivateAnonymous(), 0u);
    uint32_t handle = 0;
    EXPECT_EQ(client.ReadResult(client.m_Token, 1234, &handle), kBadNothingToDo);
    EXPECT_EQ(handle, 1234u) << "the ServiceFault echoes the request handle";
    EXPECT_EQ(client.ReadResult(OpcUANodeId()), kBadSecurityChecksFailed);

    // CloseSession drops the session from the channel.
    OpcUACloseSessionRequest close;
    auto closed = client.Call<OpcUACloseSessionResponse>(Header(client.m_Token), close);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->m_ResponseHeader.m_ServiceResult, 0u);
    EXPECT_EQ(client.ReadResult(client.m_Token), kBadSessionIdInvalid);
    EXPECT_EQ(harness.UAServer()->GetServerDiagnosticsSummary().m_CurrentSessionCount, 0u);
    EXPECT_EQ(harness.UAServer()->GetServerDiagnosticsSummary().m_CumulatedSessionCount, 1u);
}

// A client that reconnected activates its session on the new channel; the
// session then serves there and no longer on its old channel. Without that
// ActivateSession the token is refused on another channel, and a session
// never activated, or another user, does not move.
TEST(OpcUASession, ActivateSessionMovesTheSessionToANewChannel)
{
    constexpr uint32_t kBadIdentityChangeNotSupported = 0x80C60000;
    OpcUAServerHarness harness;
    SessionClient old(harness.Port());
    ASSERT_TRUE(old.Create());
    ASSERT_EQ(old.ActivateAnonymous(), 0u);
    SessionClient fresh(harness.Port());
    EXPECT_EQ(fresh.ReadResult(old.m_Token), kBadSessionIdInvalid);
    EXPECT_EQ(fresh.Activate(fresh.UserName("someone", "secret", old.m_ServerNonce.GetBytes(), false), &old.m_Token),
              kBadIdentityChangeNotSupported);
    EXPECT_EQ(fresh.ReadResult(old.m_Token), kBadSessionIdInvalid);

    OpcUATypeAnonymousIdentityToken anonymous;
    anonymous.m_PolicyId = OpcUAString("anonymous");
    EXPECT_EQ(fresh.Activate(OpcUAExtensionObject(anonymous), &old.m_Token), 0u);
    EXPECT_EQ(fresh.ReadResult(old.m_Token), kBadNothingToDo) << "the session serves on the new channel";
    EXPECT_EQ(old.ReadResult(old.m_Token), kBadSessionIdInvalid) << "and no longer on the old one";
    // The same session: nothing new was created.
    EXPECT_EQ(harness.UAServer()->GetServerDiagnosticsSummary().m_CumulatedSessionCount, 1u);

    SessionClient created(harness.Port());
    ASSERT_TRUE(created.Create());
    EXPECT_EQ(fresh.Activate(OpcUAExtensionObject(anonymous), &created.m_Token), kBadSessionIdInvalid)
        << "a session never activated stays on its channel";
    EXPECT_EQ(created.ActivateAnonymous(), 0u);
}

TEST(OpcUASession, TimeoutAndNameOfNewSessions)
{
    OpcUAServerHarness harness;
    struct Row {
        double m_Requested;
        char const* m_Name;
        double m_Revised;
        std::string m_SessionName;
    } const rows[] = {
        {3600000, nullptr, 600000, "OpcUA_1"},
        {30000, "", 30000, "OpcUA_2"},
        {1000, "Mine", 1000, "Mine"},
    };
    // A channel serves one session: each on a channel of its own.
    std::vector<std::unique_ptr<SessionClient>> clients;
    for (Row const& row : rows) {
        clients.push_back(std::make_unique<SessionClient>(harness.Port()));
        auto response = clients.back()->Create(row.m_Requested, row.m_Name);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->m_RevisedSessionTimeout, row.m_Revised);
        EXPECT_EQ(response->m_ServerNonce.GetBytes().size(), 32u);
        EXPECT_FALSE(response->m_ServerCertificate.IsNull());
        EXPECT_EQ(response->m_ServerEndpoints.size(), 4u);
        OpcUASession* session = harness.UAServer()->FindSession(response->m_AuthenticationToken);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->GetSessionDiagnostics().m_SessionName.GetString(), row.m_SessionName);
        EXPECT_EQ(response->m_SessionId, session->GetSessionDiagnostics().m_SessionId);
        session->Release();
    }
    CTextOutputString dump;
    EXPECT_EQ(harness.UAServer()->DumpSessions(dump), 3);
    EXPECT_NE(dump.GetString().find("1) SessionName OpcUA_1, State 0 (Created)"), std::string::npos) << dump.GetString();
}

TEST(OpcUASession, RequestedTimeoutConversionSaturates)
{
    struct Row {
        double m_In;
        unsigned m_Out;
    } const rows[] = {
        {-5, 0},
        {std::nan(""), 0},
        {1500.9, 1500},
        {1e20, std::numeric_limits<unsigned>::max()},
    };
    for (Row const& row : rows)
        EXPECT_EQ(OpcUAServiceCreateSession::RequestedTimeoutToMs(row.m_In), row.m_Out) << row.m_In;
}

// On a server that lets guests on, an anonymous token must name the
// anonymous policy the endpoints offer.
TEST(OpcUASession, AnonymousTokensNameTheOfferedPolicy)
{
    OpcUAServerHarness harness;
    struct Row {
        char const* m_PolicyId;
        uint32_t m_Result;
    } const rows[] = {
        {"anonymous", 0u},
        {"", kBadIdentityTokenInvalid},
        {"open-sesame", kBadIdentityTokenInvalid},
        {"username", kBadIdentityTokenInvalid},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_PolicyId);
        SessionClient client(harness.Port());
        ASSERT_TRUE(client.Create());
        OpcUATypeAnonymousIdentityToken anonymous;
        anonymous.m_PolicyId = OpcUAString(row.m_PolicyId);
        EXPECT_EQ(client.Activate(OpcUAExtensionObject(anonymous)), row.m_Result);
        EXPECT_EQ(client.ReadResult(client.m_Token), row.m_Result == 0 ? kBadNothingToDo : kBadSessionNotActivated);
    }
}

TEST(OpcUASession, IdentityTokens)
{
    // Authentication available and no guest configured: guests are refused.
    OpcUAServerHarness harness({}, true);
    SessionClient client(harness.Port());
    ASSERT_TRUE(client.Create());
    OpcUATypeX509IdentityToken x509;
    x509.m_PolicyId = OpcUAString("certificate");
    std::vector<uint8_t> const nonce = client.m_ServerNonce.GetBytes();
    struct Row {
        char const* m_Name;
        OpcUAExtensionObject m_Token;
        uint32_t m_Result;
    } const rows[] = {
        {"X509", OpcUAExtensionObject(x509), kBadIdentityTokenInvalid},
        {"no token", OpcUAExtensionObject(), kBadIdentityTokenInvalid},
        {"anonymous while guests are refused", OpcUAExtensionObject(OpcUATypeAnonymousIdentityToken()),
         kBadIdentityTokenRejected},
        {"plaintext password", client.UserName("nobody", "secret", nonce, false), kBadIdentityTokenInvalid},
        {"another nonce", client.UserName("nobody", "secret", std::vector<uint8_t>(32, 7)),
         kBadIdentityTokenInvalid},
        {"password refused", client.UserName("nobody", "secret", nonce), kBadIdentityTokenRejected},
    };
    int failures = harness.server->GetLogonFailCount();
    for (Row const& row : rows) {
        EXPECT_EQ(client.Activate(row.m_Token), row.m_Result) << row.m_Name;
        EXPECT_EQ(harness.server->GetLogonFailCount(), ++failures) << row.m_Name;
    }
    OpcUASession* session = harness.UAServer()->FindSession(client.m_Token);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->GetSessionState(), OpcUASession::Created);
    session->Release();
}

// A user name's password is checked off the link's thread: while wrong
// passwords are checked (each held by the authentication's fail delay),
// another channel's round trips go on; the requests sent behind a checked
// ActivateSession are answered after it, in order.
TEST(OpcUASession, PasswordChecksStallNoOtherChannel)
{
    ZV_PAM_OR_SKIP();
    ZVTestPamAccount account;
    ASSERT_TRUE(account.CreateUser());
    ASSERT_TRUE(account.SetFailDelay(300000));
    OpcUAServerHarness harness({}, true, &account);
    ASSERT_TRUE(harness.started);
    SessionClient reader(harness.Port());
    SessionClient guesser(harness.Port());
    ASSERT_TRUE(guesser.Create());
    std::vector<uint8_t> const nonce = guesser.m_ServerNonce.GetBytes();

    OpcUAActivateSessionRequest activate;
    activate.m_RequestHeader = Header(guesser.m_Token, 1);
    activate.m_UserIdentityToken = guesser.UserName(account.m_User, "wrong", nonce);
    guesser.SendRequest(activate);
    OpcUAReadRequest read;
    read.m_RequestHeader = Header(guesser.m_Token, 2);
    guesser.SendRequest(read);
    for (auto [handle, result] : {std::pair {1u, kBadIdentityTokenRejected}, {2u, kBadSessionNotActivated}}) {
        std::optional<OpcUATestClient::Reply> reply = guesser.Next();
        ASSERT_TRUE(reply && reply->m_Type == "MSG");
        BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed,
                                       reinterpret_cast<unsigned char const*>(reply->m_Body.data()),
                                       static_cast<unsigned>(reply->m_Body.size()));
        OpcUANodeId encoding;
        encoding.LoadUAItem(in);
        OpcUAResponseHeader header;
        header.LoadUAItem(in);
        EXPECT_EQ(header.m_RequestHandle, handle);
        EXPECT_EQ(header.m_ServiceResult, result) << handle;
    }

    // Every round trip of the other channel is a Read without a session.
    GuessesBesideRoundTrips const timed = TimeRoundTripsDuringGuesses(
        5,
        [&](int) {
            return guesser.Activate(guesser.UserName(account.m_User, "wrong", nonce)) == kBadIdentityTokenRejected;
        },
        [&] { return reader.ReadResult(OpcUANodeId(0, 1)) == kBadSessionIdInvalid; });
    EXPECT_EQ(timed.refused, 5);
    EXPECT_GT(timed.guessSeconds, 0.75);
    EXPECT_TRUE(RoundTripsStayedShort(timed));
    EXPECT_EQ(harness.server->GetLogonFailCount(), 6);

    // The right password activates the session for the user.
    EXPECT_EQ(guesser.Activate(guesser.UserName(account.m_User, account.m_Password, nonce)), 0u);
    EXPECT_EQ(guesser.ReadResult(guesser.m_Token), kBadNothingToDo);
}

// Wrong passwords from one client address hold up only that address: a
// right password from another address is answered while guesses of eight
// channels, sent before it, still wait for their refusal. Every guess is
// refused in the end.
TEST(OpcUASession, WrongPasswordsOfOneAddressHoldUpNoOtherAddress)
{
    ZV_PAM_OR_SKIP();
    ZVTestPamAccount account;
    ASSERT_TRUE(account.CreateUser());
    ASSERT_TRUE(account.UseCheapHash());
    ASSERT_TRUE(account.SetFailDelay(OrderFailDelayMicroseconds));
    OpcUAServerHarness harness({}, true, &account);
    ASSERT_TRUE(harness.started);
    constexpr int Guessers = 8;
    std::vector<std::unique_ptr<SessionClient>> guessers;
    for (int g = 0; g < Guessers; ++g) {
        guessers.push_back(std::make_unique<SessionClient>(harness.Port(), GuesserAddress));
        ASSERT_TRUE(guessers.back()->Create());
    }
    SessionClient user(harness.Port());
    ASSERT_TRUE(user.Create());

    LogonBesideGuessers const result = LogonWhileLinksGuess(
        Guessers,
        [&](int g) {
            SessionClient& guesser = *guessers[size_t(g)];
            return guesser.Activate(guesser.UserName(account.m_User, "wrong", guesser.m_ServerNonce.GetBytes())) ==
                   kBadIdentityTokenRejected;
        },
        [&] {
            return user.Activate(user.UserName(account.m_User, account.m_Password, user.m_ServerNonce.GetBytes())) ==
                   0u;
        });
    EXPECT_TRUE(result.loggedOn);
    EXPECT_GT(result.unansweredThroughout, 0);
    EXPECT_TRUE(result.allRefused);
    EXPECT_GE(result.refused, Guessers);
    EXPECT_EQ(user.ReadResult(user.m_Token), kBadNothingToDo);
}

// The session's minute of idleness passes on a server clock the test moves,
// after the session was activated: nothing depends on how fast this machine
// answers.
TEST(OpcUASession, IdleSessionIsRemovedAndItsChannelToldSo)
{
    OpcUAServerHarness harness;
    OpcUAServerOnTestClock clocked(harness);
    ASSERT_TRUE(clocked.started);
    SessionClient client(clocked.ua.GetPort());
    ASSERT_TRUE(client.Create(60000));
    EXPECT_EQ(client.ActivateAnonymous(), 0u);
    EXPECT_EQ(client.ReadResult(client.m_Token), kBadNothingToDo);
    clocked.offset = 3600LL * 10000000;
    ASSERT_TRUE(harness.log.WaitFor("Delete expired session 1"));
    EXPECT_EQ(clocked.ua.GetServerDiagnosticsSummary().m_SessionTimeoutCount, 1u);
    EXPECT_EQ(clocked.ua.GetServerDiagnosticsSummary().m_CurrentSessionCount, 0u);
    EXPECT_EQ(client.ReadResult(client.m_Token), kBadSessionClosed);
}

// Sessions created and never activated (clients that leave after
// CreateSession, as a flood does) belong to no logon: when they expire, the
// first one's line is written and the others are counted in the summary of
// the lines of links that never logged on. An activated session's expiry is
// written as before.
TEST(OpcUASession, SessionsNeverActivatedExpireSummedUp)
{
    OpcUAServerHarness harness;
    OpcUAServerOnTestClock clocked(harness);
    ASSERT_TRUE(clocked.started);
    SessionClient active(clocked.ua.GetPort());
    ASSERT_TRUE(active.Create(60000));
    EXPECT_EQ(active.ActivateAnonymous(), 0u);
    std::vector<std::unique_ptr<SessionClient>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<SessionClient>(clocked.ua.GetPort()));
        ASSERT_TRUE(idle.back()->Create(60000));
    }
    clocked.offset = 3600LL * 10000000;
    // All four expire in one pass under the session lock, which the
    // diagnostics wait for.
    ASSERT_TRUE(harness.log.WaitFor("Delete expired session 1"));
    EXPECT_EQ(clocked.ua.GetServerDiagnosticsSummary().m_SessionTimeoutCount, 4u);
    EXPECT_EQ(harness.log.Count("Delete expired session"), 2);
    EXPECT_EQ(harness.log.Count("(never activated)"), 1);
    clocked.ua.StopTcpServer();
    EXPECT_EQ(harness.log.Count("Delete expired session # (never activated) 3"), 1) << harness.log.All();
}

} // namespace ZV_TEST_FILE_ID
