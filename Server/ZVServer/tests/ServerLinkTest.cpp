// The client library's server link against the server in this process.
#include "ServerLinkTCP.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

#include "ClientApiModule.h"
#include "OpenSSLClientSocket.h"
#include "PasswordMasterKey.h"
#include "ServerModule.h"
#include "ServerOnFolder.h"
#include "ServerReqDBIGetState.h"
#include "ServerState.h"
#include "ServerReqLogoff.h"
#include "ServerReqQueryClientAccess.h"
#include "ZVSecureWString.h"
#include "ServerLinkTestSupport.h"
#include "ServerReqLoopback.h"
#include "ServerReqLoopbackVMValue.h"
#include "ServerReqNegotiateVersion.h"
#include "ServerReqUpdateDataFormatSettings.h"
#include "TagDatabaseSummary.h"
#include "TcpServer.h"
#include "UtilityModule.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

// The helper makes the TCP socket first, then connects and negotiates, so version, string length
// mode and TLS are all settled before the first loopback. The loopback sizes run from an empty
// body to 70000 bytes, more than a 16-bit length could count.
TEST(ServerLink, NegotiatesAndStartsTlsWhenTheServerAsks)
{
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    ClientApiLink client(harness.Port());
    // The constructor copied the test certificate into a temporary "Certificates" folder and
    // stored how many were loaded from it. Checking for 1 here keeps a setup problem from showing
    // up later as a refused TLS handshake.
    ASSERT_EQ(client.context.added, 1);
    ASSERT_TRUE(client.ConnectAndNegotiate()) << client.link->GetErrorDetail().m_Message << "\n" << client.log.All();
    EXPECT_EQ(client.link->GetLinkVersion(), 69);
    EXPECT_EQ(client.link->GetStringLengthMode(), BinaryStringLength7Bit);
    EXPECT_NE(client.link->GetSSL(), nullptr);
    EXPECT_TRUE(client.link->IsIdle());
    // Requests after the upgrade go through TLS.
    for (uint32_t size : {0u, 64u, 4096u, 70000u})
        EXPECT_TRUE(client.link->LoopbackTest(size)) << size;
}

TEST(ServerLink, UntrustedOrWronglyNamedServerFailsBeforeAnyRequest)
{
    // Each case changes one thing from a setup that works: the first keeps the right name but
    // loads no certificate, the second trusts the certificate but calls the server by a name other
    // than the "localhost" it was issued for.
    struct Case {
        char const* name;
        char const* server;
        bool trust;
    };
    Case const cases[] = {{"untrusted", "localhost", false}, {"wrong name", "127.0.0.1", true}};
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ClientApiLink client(harness.Port(), c.server, c.trust);
        EXPECT_FALSE(client.ConnectAndNegotiate());
        // Both causes end in the same message code, so a caller cannot tell a missing trust from a
        // wrong name by the code alone.
        EXPECT_EQ(client.link->GetErrorDetail().m_Code, ZVLIB_MSG_PEER_CERTIFICATE_REFUSED)
            << client.link->GetErrorDetail().m_Message;
        // Only the Negotiate request went out.
        EXPECT_EQ(client.link->GetRequestNumber(), 1u);
        // A failed negotiation must leave the link idle with its socket given up; a negative
        // descriptor means there is none.
        EXPECT_TRUE(client.link->IsIdle());
        EXPECT_LT(client.link->GetSocket(), 0);
    }
}

TEST(ServerLink, RoundTripsOfTheTestAndFormatRequests)
{
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    ClientApiLink client(harness.Port());
    ASSERT_TRUE(client.ConnectAndNegotiate());

    // One integer, one string and one floating point value, so that three different encodings make
    // the trip in one request.
    CValue values[3];
    values[0].SetInteger(-7, ET_DINT);
    values[1].SetString("text", ET_STRING);
    values[2].SetDouble(2.5);
    CServerReqLoopbackVMValue vmValues(3, values);
    ASSERT_TRUE(client.link->ProcessRequestUntilComplete(&vmValues));
    EXPECT_TRUE(vmValues.AllEqual());
    // The count must match the 3 values passed in, so a reply that compared fewer of them cannot
    // pass.
    EXPECT_EQ(vmValues.GetEqualCount(), 3u);

    CDataFormatSettings settings;
    ServerReqUpdateDataFormatSettings update(settings);
    ASSERT_TRUE(client.link->ProcessRequestUntilComplete(&update));
    EXPECT_TRUE(update.IsComplete());

    CServerReqLoopback loopback(1000);
    ASSERT_TRUE(client.link->ProcessRequestUntilComplete(&loopback));
    EXPECT_TRUE(loopback.IsComplete());
}

// DBI Get State against a started server, which has a tag database and its
// own native server: the state alone, then with the summary, the database's
// counters before the server's.
TEST(ServerLink, DbiGetStateWithAndWithoutTheSummary)
{
    // The server is started with "-port 0", so the port it really listens on is known only after
    // the start and is read from the native server below.
    ServerOnFolder s;
    ASSERT_TRUE(s.server->StartServer()) << s.log.All();
    // Trust is off here because the constructor would otherwise copy the harness certificate to
    // "Certificates/ZVServer.cer"; the Trust call below copies to the same path, and copy_file
    // throws when the target exists.
    ClientApiLink client(s.server->GetNativeServer()->GetPort(), "127.0.0.1", false);
    // This has to come after the start and before the handshake: the file is taken from the
    // running server's own folder. The link needs no Recreate, as it was given a pointer to this
    // same TLS context.
    client.context.Trust(s.dir.File("root") + "/Server/Certificates/ZVServer.cer");
    ASSERT_EQ(client.context.added, 1);
    ASSERT_TRUE(client.ConnectAndNegotiate()) << client.link->GetErrorDetail().m_Message << "\n" << client.log.All();

    CServerReqDBIGetState stateOnly(false);
    ASSERT_TRUE(client.link->ProcessRequestUntilComplete(&stateOnly)) << client.log.All();
    EXPECT_EQ(stateOnly.GetServerState().GetState(), ServerState::SingleServer);
    // Without the summary flag the sample list must stay empty, while the state is filled in
    // either way.
    EXPECT_TRUE(stateOnly.GetSummary().GetSamples().empty());

    CServerReqDBIGetState withSummary(true);
    ASSERT_TRUE(client.link->ProcessRequestUntilComplete(&withSummary)) << client.log.All();
    EXPECT_EQ(withSummary.GetServerState().GetState(), ServerState::SingleServer);
    std::vector<std::pair<std::string, std::string>> samples;
    for (TagDatabaseSummary::SampleValue const& sample : withSummary.GetSummary().GetSamples())
        samples.emplace_back(sample.m_Name, sample.m_Value);
    // These four must close the list in this order. The one active link is this test's own client.
    std::vector<std::pair<std::string, std::string>> const server {
        {"Client Active Links", "1"}, {"Client Bad Requests", "0"}, {"OPC UA Server", "Not running"}, {"Login Fails", "0"}};
    // Strictly greater, so at least one database counter comes first; it also keeps the iterator
    // arithmetic below from reaching before the start of the list.
    ASSERT_GT(samples.size(), server.size());
    EXPECT_EQ(samples.front().first, "Total Tags");
    // Compares just the last four samples, so the number of database counters in front of them may
    // change freely.
    EXPECT_EQ(decltype(samples)(samples.end() - server.size(), samples.end()), server);
}

TEST(ServerLink, GenericRequestReturnsTheReplyBody)
{
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    // Test Link runs only for a client that may configure.
    harness.GrantLinksWithoutUser(CSecuritySettingsAccessRights::Configure);
    ClientApiLink client(harness.Port());
    ASSERT_TRUE(client.ConnectAndNegotiate());
    Bytes reply;
    // Type 3 hands back the body as it was sent.
    ASSERT_TRUE(client.Request(3, {1, 2, 3}, reply));
    EXPECT_EQ(reply, (Bytes {1, 2, 3}));
    // Type 4 is Test Link and its single body byte is the mode. Mode 6 comes back intact, unlike
    // modes 3, 4 and 5 in the next test.
    ASSERT_TRUE(client.Request(4, {6}, reply));
    EXPECT_EQ(reply, (Bytes {6}));
}

// Test Link modes spoil the server's reply: the header CRC, the body CRC,
// the sequence number.
TEST(ServerLink, SpoiledRepliesFailWithTheirMessage)
{
    struct Case {
        uint8_t mode;
        unsigned message;
    };
    Case const cases[] = {{3, ZVCLI_MSG_REPLY_HEADER_CRC}, {5, ZVCLI_MSG_REPLY_DATA_CRC}, {4, ZVCLI_MSG_REPLY_SEQUENCE}};
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    // Test Link runs only for a client that may configure.
    harness.GrantLinksWithoutUser(CSecuritySettingsAccessRights::Configure);
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // A new link for each mode, so that the error left by one case cannot be mistaken for the
        // result of the next.
        ClientApiLink client(harness.Port());
        ASSERT_TRUE(client.ConnectAndNegotiate());
        Bytes reply;
        // Request copies the reply out only on success, so the local reply stays empty here.
        EXPECT_FALSE(client.Request(4, {c.mode}, reply));
        EXPECT_TRUE(client.link->IsIdle());
        EXPECT_EQ(client.link->GetErrorDetail().m_Kind, OpenSSLClientSocket::ErrorKindMessage);
        EXPECT_EQ(client.link->GetErrorDetail().m_Code, c.message);
    }
    // Mode 3 sends the header CRC inverted: the text quotes the computed
    // CRC, then the received one.
    ClientApiLink client(harness.Port());
    ASSERT_TRUE(client.ConnectAndNegotiate());
    Bytes reply;
    EXPECT_FALSE(client.Request(4, {3}, reply));
    unsigned computed = 0;
    unsigned received = 0;
    // The result 2 means both numbers were parsed, which also requires the text before them to
    // match letter for letter, spelling included. Text after the second number does not affect the
    // result.
    ASSERT_EQ(std::sscanf(client.link->GetErrorDetail().m_Message.c_str(),
                          "Reply header CRC missmatch. Expected CRC %4x, received CRC %4x.", &computed, &received),
              2)
        << client.link->GetErrorDetail().m_Message;
    // The mask cuts the inverted value back to 16 bits: a computed 0x1234 inverts to 0xFFFFEDCB in
    // a 32-bit unsigned, and 0xEDCB remains to be compared.
    EXPECT_EQ(received, ~computed & 0xFFFFu);
}

TEST(ServerLink, ConnectFailures)
{
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    {
        // No socket yet.
        ClientApiLink client(harness.Port());
        // Connect is called directly, without the CreateTCPSocket call that the helper makes
        // first.
        EXPECT_FALSE(client.link->Connect());
        EXPECT_EQ(client.link->GetErrorDetail().m_Code, ZVCLI_MSG_CONNECT_WITHOUT_SOCKET);
        EXPECT_EQ(client.link->GetErrorDetail().m_Message, "Cannot connect without first creating a socket.");
    }
    {
        // The top-level name "invalid" is reserved and never resolves, so this does not depend on
        // the network the test runs in.
        ClientApiLink client(harness.Port(), "no-such-host.invalid");
        // The name is looked up while the socket is created, so the failure appears here and not
        // in Connect. Resolver wording differs between systems, hence only a non-empty message is
        // required.
        EXPECT_FALSE(client.link->CreateTCPSocket());
        EXPECT_EQ(client.link->GetErrorDetail().m_Kind, CServerLinkTCP::ErrorResolver);
        EXPECT_FALSE(client.link->GetErrorDetail().m_Message.empty());
    }
}

TEST(ServerLink, NoAuthenticationSendsNothing)
{
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    ClientApiLink client(harness.Port());
    ASSERT_TRUE(client.ConnectAndNegotiate());
    // Taken after the negotiation, which counts as a request itself. The link was built with no
    // authentication, so the logon must succeed without raising this number, and no key is needed.
    uint32_t const requests = client.link->GetRequestNumber();
    EXPECT_TRUE(client.link->AuthenticateLink(nullptr));
    EXPECT_EQ(client.link->GetRequestNumber(), requests);
}

// Method 0 logs on with the stored user name and password: the guest logon
// needs no password check. A refused logon leaves the server's first message
// in the error detail.
TEST(ServerLink, AuthenticateLinkLogsOn)
{
    struct Case {
        char const* user;
        bool success;
        unsigned code;
        char const* message;
    };
    // The code and message are compared only for the refused case; the values in the Guest row are
    // fillers.
    Case const cases[] = {
        {"Guest", true, 0, ""},
        {"", false, ZVSVR_MSG_LOGIN_NEEDS_USER_NAME, "To login you must specify a user name."},
    };
    PasswordMasterKey key;
    ASSERT_TRUE(key.GenerateNew());
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    harness.GrantLinksWithoutUser(CSecuritySettingsAccessRights::Refresh);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.user);
        ClientApiLink client(harness.Port());
        // The same key is used to store the password and later to log on with it. An empty user
        // name is accepted at this point; the refusal comes from the server.
        ASSERT_TRUE(client.parameters.SetLogonAuthentication(c.user, &key, CZVSecureWString()));
        // The constructor has already built a link from parameters without authentication, so the
        // link must be built again for the logon settings to take effect.
        client.Recreate();
        ASSERT_TRUE(client.ConnectAndNegotiate());
        uint32_t const requests = client.link->GetRequestNumber();
        EXPECT_EQ(client.link->AuthenticateLink(&key), c.success);
        // Exactly one request in both cases, which shows that the empty user name was sent and not
        // turned down by the client.
        EXPECT_EQ(client.link->GetRequestNumber(), requests + 1);
        EXPECT_TRUE(client.link->IsIdle());
        if (!c.success) {
            EXPECT_EQ(client.link->GetErrorDetail().m_Kind, CServerLinkTCP::ErrorLogonRefused);
            EXPECT_EQ(client.link->GetErrorDetail().m_Code, c.code);
            EXPECT_EQ(client.link->GetErrorDetail().m_Message, c.message);
        }
    }
}

TEST(ServerLink, LogonQueryClientAccessAndLogoff)
{
    PasswordMasterKey key;
    ASSERT_TRUE(key.GenerateNew());
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    harness.GrantLinksWithoutUser(CSecuritySettingsAccessRights::Refresh);
    ClientApiLink client(harness.Port());
    ASSERT_TRUE(client.parameters.SetLogonAuthentication("Guest", &key, CZVSecureWString()));
    client.Recreate();
    ASSERT_TRUE(client.ConnectAndNegotiate());
    ASSERT_TRUE(client.link->AuthenticateLink(&key));

    CServerReqQueryClientAccess access;
    ASSERT_TRUE(client.link->ProcessRequestUntilComplete(&access));
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: the text must open with a line that is exactly "Guest".
    EXPECT_EQ(access.GetClientAccess().rfind("Guest\r\n", 0), 0u) << access.GetClientAccess();

    CServerReqLogoff logoff;
    ASSERT_TRUE(client.link->ProcessRequestUntilComplete(&logoff));
    EXPECT_TRUE(logoff.IsComplete());
    // The link goes on serving requests after the logoff.
    EXPECT_TRUE(client.link->LoopbackTest(16));
}

TEST(ServerLink, DisconnectClosesTheConnection)
{
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    ClientApiLink client(harness.Port());
    ASSERT_TRUE(client.ConnectAndNegotiate());
    // Disconnect is called on a negotiated TLS link and must report success, not merely drop the
    // socket.
    EXPECT_TRUE(client.link->Disconnect()) << client.log.All();
    EXPECT_LT(client.link->GetSocket(), 0);
    EXPECT_TRUE(client.link->IsIdle());
}

} // namespace ZV_TEST_FILE_ID
