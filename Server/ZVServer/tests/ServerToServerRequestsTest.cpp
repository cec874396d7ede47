// The handlers of the server-to-server requests (types 81-84) on detached
// links, with the partner's side written by the client classes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ClientRequestFactory.h"
#include "NativeTestSupport.h"
#include "ServerArguments.h"
#include "ServerReqServerToServerAuthenticate.h"
#include "ServerStateManager.h"
#include "ZVServerArgumentWords.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

// The key of the test certificate, which the partner links below pin.
EVP_PKEY* PartnerKey()
{
    return SSL_CTX_get0_privatekey(TestCertificate::Get().server.GetContext());
}

// A detached link whose server's state manager holds the pass phrase (none
// for an empty one) and, unless told otherwise, pins the test certificate
// as its partner's.
struct PartnerLink : DetachedLink {
    explicit PartnerLink(std::string const& passPhrase, bool pinned = true)
    {
        link->SetLinkVersion(69);
        CServerArguments arguments;
        std::vector<std::string> words {"scada-host"};
        ZVTestTempDir dir;
        if (!passPhrase.empty()) {
            std::string const file = dir.File("phrase");
            std::ofstream(file) << passPhrase << "\n";
            chmod(file.c_str(), 0600);
            words.insert(words.end(), {"-passphrase-file", file});
        }
        if (pinned)
            words.insert(words.end(), {"-partner-certificate", TestCertificate::Get().pemPath});
        std::string error;
        EXPECT_TRUE(ZVParseServerArgumentWords(words, arguments, error)) << error;
        server.GetServerStateManager().ApplyServerConfiguration(arguments, log);
    }

    CClientLink::PartnerAuthentication& Authentication() { return link->GetPartnerAuthentication(); }
};

// Runs one request of the type on the link: reads the body, processes it and
// builds the reply. Reading errors propagate as the link would see them.
struct Outcome {
    ClientRequestResult result = ClientRequestFailure;
    Bytes reply;
};

Outcome RunRequest(CClientLink* link, uint16_t type, Bytes const& body)
{
    ClientRequestMetadata const* metadata = CClientRequestFactory::GetMetadataForRequestType(type);
    CClientReq* req = metadata->CreateClientRequest(link, 69);
    req->AddRef();
    std::unique_ptr<CClientReq, void (*)(CClientReq*)> hold(req, [](CClientReq* r) { r->Release(); });
    ReplyInput in(body);
    try {
        req->ReadClientRequest(static_cast<uint32_t>(body.size()), in);
    } catch (...) {
        req->ClearClientLink();
        throw;
    }
    Outcome outcome;
    outcome.result = req->ProcessRequestAndBuildClientReply();
    outcome.reply = BufferBytes(req->GetReplyBuffer());
    return outcome;
}

// The partner's side of Authenticate: round 1 on the link, the challenge
// answered by the client class; its round-2 body.
Bytes AnswerChallenge(CClientLink* link, ServerReqServerToServerAuthenticate& client)
{
    BinaryOutputBuffer round1 = BodyFor(69);
    client.SaveRequest(69, round1);
    Outcome const challenge = RunRequest(link, 81, BufferBytes(round1));
    ReplyInput in(challenge.reply);
    EXPECT_TRUE(client.LoadReply(69, static_cast<uint32_t>(challenge.reply.size()), in));
    BinaryOutputBuffer round2 = BodyFor(69);
    client.SaveRequest(69, round2);
    return BufferBytes(round2);
}

// Both rounds; the client holds the verdict read (result 3 when round 2 did
// not complete).
std::unique_ptr<ServerReqServerToServerAuthenticate> Authenticated(CClientLink* link, std::string const& passPhrase,
                                                                   EVP_PKEY* key = PartnerKey())
{
    auto client = std::make_unique<ServerReqServerToServerAuthenticate>(CZVSecureWString(passPhrase), key);
    Outcome const verdict = RunRequest(link, 81, AnswerChallenge(link, *client));
    ReplyInput in(verdict.reply);
    client->LoadReply(69, static_cast<uint32_t>(verdict.reply.size()), in);
    return client;
}

int Authenticate(CClientLink* link, std::string const& passPhrase, EVP_PKEY* key = PartnerKey())
{
    return Authenticated(link, passPhrase, key)->GetAuthenticationResult();
}

Bytes Round2(Bytes const& response)
{
    Bytes body {2};
    PutLE(body, response.size(), 4);
    body.insert(body.end(), response.begin(), response.end());
    return body;
}

TEST(ServerToServerRequests, RoundOneGivesAFreshChallengeEachTime)
{
    PartnerLink partner("secret");
    Outcome const first = RunRequest(partner.link, 81, {1});
    Outcome const second = RunRequest(partner.link, 81, {1});
    ASSERT_EQ(first.result, ClientRequestComplete);
    ASSERT_EQ(first.reply.size(), 36u);
    EXPECT_EQ(GetLE(first.reply.data(), 4), 32u);
    EXPECT_NE(first.reply, second.reply);
}

// The verdicts: the right phrase 0 (and the link may send 82-84), a wrong
// one 2, none configured here 1; the version, state and time went main
// follow the verdict. A refused check closes the link after its reply, is
// counted and logged with its cause.
TEST(ServerToServerRequests, AuthenticationVerdicts)
{
    struct Case {
        char const* configured;
        char const* sent;
        int result;
        char const* cause;
    };
    Case const cases[] = {
        {"secret", "secret", 0, ""},
        {"secret", "Secret", 2, "result 2: the pass phrase differs between the two servers"},
        {"secret", "", 2, "result 2: the pass phrase differs between the two servers"},
        {"", "secret", 1, "result 1: the answering server has no pass phrase"},
    };
    for (Case const& c : cases) {
        PartnerLink partner(c.configured);
        EXPECT_EQ(Authenticate(partner.link, c.sent), c.result) << c.configured << "/" << c.sent;
        EXPECT_EQ(partner.Authentication().m_bAuthorised, c.result == 0);
        EXPECT_EQ(partner.Authentication().m_bCloseAfterReply, c.result != 0);
        EXPECT_EQ(partner.server.GetServerStateManager().GetRefusedPartnerAuthenticationCount(),
                  c.result != 0 ? 1u : 0u);
        if (c.result != 0)
            EXPECT_TRUE(partner.log.Has(c.cause)) << partner.log.All();
    }
}

// The pass phrase alone proves nothing: the sender must also sign the
// challenge with the key of the certificate pinned for the partner. Without
// that signature, with another key's, or on a server that pinned no partner
// certificate, the right pass phrase is refused, the link stays
// unauthorised (82-84 fail on it) and the log says what was missing.
TEST(ServerToServerRequests, ThePassPhraseAloneIsNoProof)
{
    TestCertificate other;
    ASSERT_TRUE(other.ok) << other.error;
    struct Case {
        char const* name;
        bool pinned;
        EVP_PKEY* key;
        int result;
        char const* logged;
    };
    Case const cases[] = {
        {"the partner's key", true, PartnerKey(), 0, ""},
        {"no signature", true, nullptr, 2, "the connecting server sent no signature by its certificate's key"},
        {"another key", true, SSL_CTX_get0_privatekey(other.server.GetContext()), 2,
         "the connecting server's key differs from the certificate the answering server holds for it"},
        {"nothing pinned here", false, PartnerKey(), 2, "the answering server holds no partner certificate"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        PartnerLink partner("secret", c.pinned);
        EXPECT_EQ(Authenticate(partner.link, "secret", c.key), c.result);
        EXPECT_EQ(partner.Authentication().m_bAuthorised, c.result == 0);
        EXPECT_TRUE(partner.log.Has(c.logged)) << partner.log.All();
        if (c.result == 0)
            continue;
        for (uint16_t type : {82, 83, 84})
            EXPECT_THROW(RunRequest(partner.link, type, {1, 0, 0, 0, 0}), std::runtime_error) << type;
    }
    // A signature that claims more bytes than the body holds, or none at
    // all, fails the request as the link reads it.
    for (Bytes const& tail : {Bytes {0, 0, 0, 0}, Bytes {9, 0, 0, 0, 1}, Bytes {1, 8, 0, 0}}) {
        PartnerLink partner("secret");
        Bytes body = Round2(Bytes(32, 1));
        body.insert(body.end(), tail.begin(), tail.end());
        EXPECT_THROW(RunRequest(partner.link, 81, body), std::invalid_argument);
    }
}

// The verdict's other fields: database version (0 without a database), the
// state and the time went main.
TEST(ServerToServerRequests, VerdictCarriesStateAndTimeWentMain)
{
    PartnerLink partner("secret");
    auto const client = Authenticated(partner.link, "secret");
    ASSERT_TRUE(client->IsComplete());
    EXPECT_EQ(client->GetAuthenticationResult(), 0);
    EXPECT_EQ(client->GetRemoteServerVersion(), 0u);
    EXPECT_EQ(client->GetRemoteServerState().GetState(), ServerState::Start);
    EXPECT_EQ(client->GetRemoteServerTimeWentMain().GetValue(), 0);
}

// A challenge answers one check: the response to it replayed after a new
// round 1 fails, a response to another link's challenge fails, and a round
// 2 without any round 1 fails.
TEST(ServerToServerRequests, ChallengeIsPerLinkAndAnswersOnce)
{
    PartnerLink partner("secret");
    ServerReqServerToServerAuthenticate client {CZVSecureWString("secret"), PartnerKey()};
    Bytes const answer = AnswerChallenge(partner.link, client);
    // Replayed after a new round 1.
    RunRequest(partner.link, 81, {1});
    EXPECT_EQ(RunRequest(partner.link, 81, answer).reply.at(0), 2);

    // Another link's challenge: its round 1 opens none here.
    PartnerLink other("secret");
    ServerReqServerToServerAuthenticate otherClient {CZVSecureWString("secret"), PartnerKey()};
    Bytes const otherAnswer = AnswerChallenge(other.link, otherClient);
    PartnerLink fresh("secret");
    EXPECT_EQ(RunRequest(fresh.link, 81, otherAnswer).reply.at(0), 2);
    // The link that issued it accepts its own answer once.
    EXPECT_EQ(RunRequest(other.link, 81, otherAnswer).reply.at(0), 0);
    EXPECT_EQ(RunRequest(other.link, 81, otherAnswer).reply.at(0), 2);
}

// Malformed Authenticate bodies fail the request as the link reads it.
TEST(ServerToServerRequests, MalformedAuthenticateBodies)
{
    struct Case {
        Bytes body;
        char const* what;
    };
    Case const cases[] = {
        {{3}, "Invalid type"},
        {{0}, "Invalid type"},
        {Round2(Bytes(31, 1)), "Invalid response length"},
        {Round2(Bytes(33, 1)), "Invalid response length"},
        {{2, 0xff, 0xff, 0xff, 0xff}, "Invalid response length"},
    };
    for (Case const& c : cases) {
        PartnerLink partner("secret");
        try {
            RunRequest(partner.link, 81, c.body);
            ADD_FAILURE() << c.what;
        } catch (std::invalid_argument const& e) {
            EXPECT_STREQ(e.what(), c.what);
        }
    }
    // Round 2 cut short runs out of data.
    PartnerLink partner("secret");
    Bytes cut = Round2(Bytes(32, 1));
    cut.resize(20);
    EXPECT_THROW(RunRequest(partner.link, 81, cut), CBinaryInput::EOFException);
}

// Types 82-84 are served only on a link whose Authenticate succeeded;
// elsewhere reading them fails, which closes the link.
TEST(ServerToServerRequests, PartnerRequestsNeedAnAuthorisedLink)
{
    for (uint16_t type : {82, 83, 84}) {
        PartnerLink partner("secret");
        EXPECT_THROW(RunRequest(partner.link, type, {7, 0, 0, 0, 0}), std::runtime_error) << type;
        EXPECT_EQ(Authenticate(partner.link, "wrong"), 2);
        EXPECT_THROW(RunRequest(partner.link, type, {7, 0, 0, 0, 0}), std::runtime_error) << type;
    }
    PartnerLink partner("secret");
    ASSERT_EQ(Authenticate(partner.link, "secret"), 0);
    Outcome const state = RunRequest(partner.link, 82, {});
    EXPECT_EQ(state.reply, Bytes({ServerState::Start}));
}

// Process Update: applied only on a standby; elsewhere, and for a type out
// of 1-7, the reply is false. The payload length must lie inside the body.
TEST(ServerToServerRequests, ProcessUpdateOutsideStandbyAnswersFalse)
{
    PartnerLink partner("secret");
    ASSERT_EQ(Authenticate(partner.link, "secret"), 0);
    for (uint8_t type : {1, 7, 8, 0}) {
        Outcome const outcome = RunRequest(partner.link, 83, {type, 0, 0, 0, 0});
        EXPECT_EQ(outcome.result, ClientRequestComplete);
        EXPECT_EQ(outcome.reply, Bytes({0})) << int(type);
    }
    EXPECT_THROW(RunRequest(partner.link, 83, {2, 9, 0, 0, 0, 1}), CBinaryInput::EOFException);
    EXPECT_THROW(RunRequest(partner.link, 83, {2, 0xff, 0xff, 0xff, 0xff}), CBinaryInput::EOFException);
}

// A routed request: a type without an entry (or one a standby never routes)
// fails without creating an inner request; a body cut short fails too.
TEST(ServerToServerRequests, RoutedRequestOfAnUnknownTypeFails)
{
    PartnerLink partner("secret");
    ASSERT_EQ(Authenticate(partner.link, "secret"), 0);
    CClientAccessContext context("10.1.1.1");
    context.SetUserName("op", 2);
    struct Case {
        uint16_t type;
        char const* logged;
    };
    Case const cases[] = {{2, "*** Invalid request type 2 received"},
                          {500, "*** Invalid request type 500 received"},
                          {84, "*** Invalid request type 84 received"},
                          {12, "Request 'Tag Command', EOFException at offset"}};
    for (Case const& c : cases) {
        BinaryOutputBuffer body = BodyFor(69);
        context.SaveAccessContext(69, body);
        body << c.type << 1u << static_cast<uint8_t>(1);
        Outcome const outcome = RunRequest(partner.link, 84, BufferBytes(body));
        EXPECT_EQ(outcome.result, ClientRequestFailure) << c.type;
        EXPECT_TRUE(partner.log.Has(c.logged)) << c.logged;
        // The link's own context is back.
        EXPECT_EQ(partner.link->GetClientAccessContext().GetClientAddress(), "");
    }
}

} // namespace ZV_TEST_FILE_ID
