/*
 * Drives the server's OPC UA side as a client would, checking reply types, status codes, endpoint
 * data, log lines and summary values. A typical test starts a server through the harness and
 * connects a test client to its port. It then either steps through Hello, OpenSecureChannel and
 * requests by hand, or lets OpenChannel and Call do whole round trips. Replies are read in order,
 * so a test must take one reply before it can check the next. Where the network would hide a rule
 * or make timing uncertain, a link or server object is called directly, with a clock that the test
 * moves.
 */
#include "OpcUAServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "OpcUAClientLink.h"
#include "OpcUALinkOnSocketPair.h"
#include "OpcUAServerHarness.h"
#include "OpcUATestClient.h"
#include "TagDatabaseSummary.h"
#include "ZVFilePath.h"
#include "ZVHostInformation.h"
#include "ZVTcpServerLink.h"
#include "ZVTestFileText.h"
#include "ZVTestProcess.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;
using Reply = OpcUATestClient::Reply;

// A GetEndpoints request, which needs no session.
void SendGetEndpoints(OpcUATestClient& client)
{
    // Only sends: the caller must take the answer with Next(), or it would be mistaken for the
    // reply to a later message.
    OpcUAGetEndpointsRequest request;
    request.m_RequestHeader.m_RequestHandle = 5;
    client.SendRequest(request);
}

// Refused messages get an ERR; some keep the connection (the client is then
// served), the others end it.
TEST(OpcUAClientLink, RefusedMessagesGetAnERR)
{
    // One server serves all rows, each on a new connection, so a row that ends its link does not
    // disturb the next.
    OpcUAServerHarness harness;
    struct Row {
        char const* m_Name;
        // True when the row needs an open channel before m_Send; the other rows send their own
        // Hello.
        bool m_OpenFirst;
        // Must leave just the refusal unread, so a row that sends Hello also takes the ACK.
        std::function<void(OpcUATestClient&)> m_Send;
        uint32_t m_Error;
        // Decides what is checked after the ERR: a served GetEndpoints, or the server closing the
        // connection.
        bool m_StaysOpen;
    };
    std::vector<Row> const rows = {
        {"MSG before OpenSecureChannel", false,
         [](OpcUATestClient& c) {
             c.SendHello();
             // An ASSERT in a lambda returns from the lambda only; the row's own checks still run
             // afterwards.
             ASSERT_EQ(c.Next()->m_Type, "ACK");
             SendGetEndpoints(c);
         },
         0x807F0000, true},
        {"second Hello", false,
         [](OpcUATestClient& c) {
             c.SendHello();
             ASSERT_EQ(c.Next()->m_Type, "ACK");
             c.SendHello();
         },
         0x80010000, true},
        {"second Issue", true, [](OpcUATestClient& c) { c.SendOpen(0); }, 0x80530000, false},
        {"SignAndEncrypt on the None policy", false,
         [](OpcUATestClient& c) {
             c.SendHello();
             ASSERT_EQ(c.Next()->m_Type, "ACK");
             // Request type 0 is Issue, the lifetime is 600000 ms and security mode 3 is
             // SignAndEncrypt, which the None policy cannot provide.
             c.SendOpen(0, 600000, 3);
         },
         0x80540000, false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Name);
        OpcUATestClient client(harness.Port());
        ASSERT_TRUE(client.IsConnected());
        if (row.m_OpenFirst)
            ASSERT_TRUE(client.OpenChannel());
        row.m_Send(client);
        std::optional<Reply> reply = client.Next();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->m_Type, "ERR");
        EXPECT_EQ(reply->m_Error, row.m_Error);
        if (row.m_StaysOpen) {
            // The link still answers: an open channel serves GetEndpoints.
            if (!row.m_OpenFirst) {
                // These rows have only done the Hello, and a MSG without a channel is refused, so
                // the channel is opened first. No new Hello is sent: the ERR must have left the
                // acknowledged connection as it was.
                client.SendOpen(0);
                std::optional<Reply> open = client.Next();
                ASSERT_TRUE(open);
                EXPECT_EQ(open->m_Type, "OPN");
            }
            SendGetEndpoints(client);
            std::optional<Reply> answer = client.Next();
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->m_Type, "MSG");
        } else {
            EXPECT_TRUE(client.WaitForClose());
        }
    }
}

// A service the server does not run (Call, TransferSubscriptions) is
// answered with a ServiceFault for that request; the channel stays open.
TEST(OpcUAClientLink, UnsupportedServiceGetsAServiceFault)
{
    OpcUAServerHarness harness;
    OpcUATestClient client(harness.Port());
    ASSERT_TRUE(client.OpenChannel());
    // 712 is the binary encoding id of the Call request, 841 that of TransferSubscriptions. Both
    // go over the same channel, so the second round also depends on the first fault having left it
    // usable.
    for (uint32_t encoding : {712u, 841u}) {
        SCOPED_TRACE(encoding);
        OpcUARequestHeader header;
        header.m_RequestHandle = 4711;
        // A GetEndpoints body under the unsupported service's encoding id.
        OpcUAGetEndpointsRequest request;
        request.m_RequestHeader = header;
        // The body does not fit the id it is sent under, so the server has to refuse by the id and
        // read no further than the request header, whose handle it needs for the fault.
        client.SendRequest(request, encoding);
        std::optional<Reply> reply = client.Next();
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->m_Type, "MSG");
        BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed,
                                       reinterpret_cast<unsigned char const*>(reply->m_Body.data()),
                                       static_cast<unsigned>(reply->m_Body.size()));
        // A message body starts with the node id of its encoding, followed by the response header,
        // so the two must be loaded in this order.
        OpcUANodeId id;
        id.LoadUAItem(in);
        OpcUAResponseHeader response;
        response.LoadUAItem(in);
        EXPECT_EQ(id.GetNumericId(), 397u); // ServiceFault
        // The echoed handle is what lets a client match the fault to its request.
        EXPECT_EQ(response.m_RequestHandle, 4711u);
        // BadServiceUnsupported.
        EXPECT_EQ(response.m_ServiceResult, 0x800B0000u);
        // The link goes on serving.
        SendGetEndpoints(client);
        std::optional<Reply> answer = client.Next();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->m_Type, "MSG");
    }
}

// The server answers a Hello with the smaller of the announced size and its own limit. 8192 is
// below the limit and comes back unchanged; 65536 is cut to 16384.
TEST(OpcUAClientLink, AcknowledgeTakesTheSmallerBufferSizes)
{
    OpcUAServerHarness harness;
    struct Row {
        uint32_t m_Announced;
        uint32_t m_Acknowledged;
    } const rows[] = {{8192, 8192}, {65536, 16384}};
    for (Row const& row : rows) {
        OpcUATestClient client(harness.Port());
        client.SendHello(row.m_Announced, row.m_Announced);
        std::optional<Reply> ack = client.Next();
        ASSERT_TRUE(ack);
        ASSERT_EQ(ack->m_Type, "ACK");
        // The ACK body is a row of 32-bit numbers: the protocol version at offset 0, the receive
        // buffer size at 4 and the send buffer size at 8.
        EXPECT_EQ(OpcUATestClient::ReadU32(ack->m_Body, 4), row.m_Acknowledged) << row.m_Announced;
        EXPECT_EQ(OpcUATestClient::ReadU32(ack->m_Body, 8), row.m_Acknowledged) << row.m_Announced;
    }
}

// Follows one channel through Issue (request type 0) and Renew (type 1): the token id goes from 1
// to 2 while the channel id stays the same.
TEST(OpcUAClientLink, IssueAndRenewTokens)
{
    OpcUAServerHarness harness;
    OpcUATestClient client(harness.Port());
    client.SendHello();
    ASSERT_EQ(client.Next()->m_Type, "ACK");
    client.SendOpen(0, 600000);
    std::optional<Reply> issued = client.Next();
    ASSERT_TRUE(issued);
    ASSERT_EQ(issued->m_Type, "OPN");
    OpcUAOpenSecureChannelResponse const first = OpcUATestClient::DecodeOpen(issued->m_Body);
    EXPECT_EQ(first.m_ResponseHeader.m_RequestHandle, 77u);
    EXPECT_EQ(first.m_SecurityToken.m_TokenId, 1u);
    EXPECT_EQ(first.m_SecurityToken.m_RevisedLifetime, 600000u);
    // Zero is no valid channel id: a client sends 0 in its first OpenSecureChannel message because
    // it has none yet.
    EXPECT_NE(first.m_SecurityToken.m_ChannelId, 0u);
    EXPECT_EQ(first.m_ServerNonce.GetBytes(), std::vector<uint8_t>({1}));

    // Asks for two hours, above the server's limit, so the lifetime comes back as 3600000 ms, one
    // hour. The 600000 ms asked for above was within the limit and was granted as it stood.
    client.SendOpen(1, 7200000);
    std::optional<Reply> renewed = client.Next();
    ASSERT_TRUE(renewed);
    ASSERT_EQ(renewed->m_Type, "OPN");
    OpcUAOpenSecureChannelResponse const second = OpcUATestClient::DecodeOpen(renewed->m_Body);
    EXPECT_EQ(second.m_SecurityToken.m_TokenId, 2u);
    EXPECT_EQ(second.m_SecurityToken.m_RevisedLifetime, 3600000u);
    EXPECT_EQ(second.m_SecurityToken.m_ChannelId, first.m_SecurityToken.m_ChannelId);

    // The renewed token serves the next request.
    SendGetEndpoints(client);
    std::optional<Reply> answer = client.Next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->m_Type, "MSG");
}

// A Renew must name the channel it renews. (The connection layer already
// refuses an OpenSecureChannel message for another channel; the service's
// own rule is tried on the link directly.)
TEST(OpcUAClientLink, RenewOfAnotherChannelIsRefused)
{
    OpcUAServerHarness harness;
    // The link runs on a socket pair instead of the harness's port, so the test can call its
    // receive method itself. The harness still supplies the log and the server object.
    OpcUALinkOnSocketPair pair(harness.log, *harness.server);
    // Renew needs an existing channel, so a Hello and a first OpenSecureChannel are put through
    // the link before the rows run.
    ASSERT_TRUE(pair.Deliver(OpcUAHelloAndOpen()));
    ASSERT_TRUE(pair.link->ReceivedFirstOPN());
    OpcUAOpenSecureChannelRequest renew;
    renew.m_RequestType = 1;
    renew.m_SecurityMode = 1;
    // Encoded once; each row reads it through a new input object that starts at the first byte.
    std::string const body = OpcUAEncoded(renew, OpcUAOpenSecureChannelRequest::UABinaryEncoding);
    struct Row {
        char const* m_Name;
        // The channel id as the message header would carry it; the encoded Renew body is the same
        // in both rows.
        uint32_t m_HeaderChannelId;
        unsigned m_Result;
        uint32_t m_Error;
    } const rows[] = {
        {"another channel", pair.link->GetSecurityChannelId() + 1, OpcUAConnectionProtocol::ResultReportError,
         0x80220000},
        {"its own channel", pair.link->GetSecurityChannelId(), OpcUAConnectionProtocol::ResultContinue, 0},
    };
    for (Row const& row : rows) {
        // Clears the code left by the row before; otherwise the accepted Renew would still show
        // 0x80220000 instead of 0.
        pair.link->SetErrorCode(0);
        BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed,
                                       reinterpret_cast<unsigned char const*>(body.data()),
                                       static_cast<unsigned>(body.size()));
        EXPECT_EQ(pair.link->OpcUACpReceiveOPNMessage(row.m_HeaderChannelId, static_cast<unsigned>(body.size()), in),
                  row.m_Result)
            << row.m_Name;
        EXPECT_EQ(pair.link->GetErrorCode(), row.m_Error) << row.m_Name;
    }
}

// Level 2 logs each request and its response as one line under the link's
// name; level 3 adds the headers and bodies; level 1 logs neither.
TEST(OpcUAClientLink, RequestLinesFollowTheLogLevel)
{
    struct Row {
        // Kept as text because it is passed on as a command line word.
        char const* level;
        int lines;
        bool headers;
    };
    Row const rows[] = {{"1", 0, false}, {"2", 1, false}, {"3", 1, true}};
    for (Row const& row : rows) {
        SCOPED_TRACE(row.level);
        // The level is a start argument, so each row starts its own server, which also gives it a
        // log without lines from other rows.
        OpcUAServerHarness harness({"-opcualoglevel", row.level});
        OpcUATestClient client(harness.Port());
        ASSERT_TRUE(client.OpenChannel());
        SendGetEndpoints(client);
        // The response line is written before the response is sent.
        ASSERT_TRUE(client.Next().has_value());
        // GetAllLinks hands the links out with a reference that the caller has to give back, hence
        // the Release loop below.
        std::list<CZVTcpServerLink*> links;
        harness.UAServer()->GetAllLinks(links);
        ASSERT_EQ(links.size(), 1u);
        // Copied into a string while the link is still held, so it stays valid after Release.
        std::string const prefix = links.front()->GetLogPrefix();
        for (CZVTcpServerLink* link : links)
            link->Release();
        std::vector<std::string> const lines = harness.log.Lines();
        // Compares whole lines, so the text must be just the prefix and these words. One
        // GetEndpoints was sent, so at levels 2 and 3 the count is 1.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), prefix + " GetEndpoints request:"), row.lines)
            << harness.log.All();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), prefix + " GetEndpoints response:"), row.lines)
            << harness.log.All();
        // Looks through the whole log, so below level 3 the OpenSecureChannel exchange must not
        // have written its header either.
        EXPECT_EQ(harness.log.Has("RequestHeader"), row.headers);
        EXPECT_EQ(harness.log.Has("ResponseHeader"), row.headers);
    }
}

// Link numbers start at 1001 on a newly started server. Opening the channel first makes sure the
// server has accepted the connection and lists the link before it is asked.
TEST(OpcUAServer, FirstLinkIsNumbered1001)
{
    OpcUAServerHarness harness;
    OpcUATestClient client(harness.Port());
    ASSERT_TRUE(client.OpenChannel());
    std::list<CZVTcpServerLink*> links;
    harness.UAServer()->GetAllLinks(links);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links.front()->GetLinkId(), 1001u);
    for (CZVTcpServerLink* link : links)
        link->Release();
}

std::string SummaryText(TagDatabaseSummary const& summary, char const* name)
{
    for (auto const& sample : summary.GetSamples())
        if (sample.m_Name == name)
            return sample.m_Value;
    return "<none>";
}

TEST(OpcUAServer, EndpointCertificateAndSummary)
{
    OpcUAServerHarness harness;
    std::string const host = CZVHostInformation().GetHostName();
    OpcUAServer* ua = harness.UAServer();
    EXPECT_EQ(ua->GetEndpointUrl(), "opc.tcp://" + host + ":" + std::to_string(harness.Port()));
    EXPECT_EQ(ua->GetApplicationUrn(), "urn:" + host + ":VelmarckSoftware:VelmarckSCADA");

    OpcUATestClient client(harness.Port());
    ASSERT_TRUE(client.OpenChannel());
    TagDatabaseSummary summary;
    // Taken while the client is still connected, which is why one active link is expected.
    harness.server->GetServerSummary(summary);
    EXPECT_EQ(SummaryText(summary, "OPC UA Server Endpoint"), ua->GetEndpointUrl());
    EXPECT_EQ(SummaryText(summary, "OPC UA Server Active Links"), "1");
    EXPECT_EQ(SummaryText(summary, "OPC UA Server Bad Requests"), "0");
    EXPECT_EQ(SummaryText(summary, "OPC UA Server"), "<none>");

    // The certificate that GetEndpoints hands out names the application URI
    // and the host.
    OpcUAGetEndpointsRequest request;
    auto endpoints = client.Call<OpcUAGetEndpointsResponse>(OpcUARequestHeader(), request);
    ASSERT_TRUE(endpoints);
    ASSERT_FALSE(endpoints->m_Endpoints.empty());
    // Endpoint 0 is the one with the None policy; it carries the server certificate too. The
    // reference points into endpoints, which must outlive it.
    std::vector<uint8_t> const& der = endpoints->m_Endpoints[0].m_ServerCertificate.GetBytes();
    ASSERT_FALSE(der.empty());
    // Only the look inside the certificate needs the program; the checks above have already run
    // when the test is skipped here.
    if (!ZVTestProcess::FindProgram("openssl"))
        GTEST_SKIP() << "openssl not installed";
    std::string const file = harness.dir.File("server.der");
    ZVTestWriteFile(file, std::string(der.begin(), der.end()));
    std::string text;
    // Has openssl turn the DER file into readable text. An exit code other than 0 means that the
    // bytes were no readable certificate.
    ASSERT_EQ(ZVTestProcess::Run({"openssl", "x509", "-inform", "DER", "-noout", "-text", "-in", file}, text), 0);
    // OPC UA clients compare this URI with the application URI in the endpoint description, so the
    // two must be the same text.
    EXPECT_NE(text.find("URI:urn:" + host + ":VelmarckSoftware:VelmarckSCADA"), std::string::npos) << text;
    EXPECT_NE(text.find("DNS:" + host), std::string::npos) << text;
}

// The URL is made from the configured port during initialisation, so it is complete before any
// socket exists.
TEST(OpcUAServer, DefaultPortMakesTheEndpointUrl)
{
    // Built and initialised only: nothing listens.
    OpcUAServerHarness harness;
    OpcUAServer server(&harness.log, OpcUAServer::DefaultPort, false, harness.server.get());
    // A folder apart from the one the harness's own OPC UA server uses, created before the server
    // is initialised on it.
    std::filesystem::create_directories(harness.dir.File("other"));
    ASSERT_TRUE(server.InitialiseOpcUAServer(CZVFilePath(harness.dir.File("other"))));
    EXPECT_EQ(server.GetEndpointUrl(), "opc.tcp://" + CZVHostInformation().GetHostName() + ":20296");
    EXPECT_FALSE(server.IsSocketServerRunning());
}

// The order matters as much as the names: node ids carry the index into this array, and 0 belongs
// to the OPC UA standard. With three entries the valid indexes are 0 to 2, so index 3 finds
// nothing.
TEST(OpcUAServer, NamespaceArray)
{
    OpcUAServerHarness harness;
    std::vector<std::string> const expected = {"http://opcfoundation.org/UA/",
                                               "http://www.velmarck.com/scada/TagDatabase",
                                               "http://www.velmarck.com/VelmarckSCADA/Diag"};
    EXPECT_EQ(harness.UAServer()->GetNamespaceUris(), expected);
    EXPECT_EQ(harness.UAServer()->FindNamespace(3), nullptr);
}

// GetEndpoints and FindServers need no session and ignore the token.
TEST(OpcUADiscovery, EndpointsByPolicyAndProfile)
{
    struct Row {
        char const* m_Name;
        bool m_Weak;
        // The transport profiles the client asks for; an empty list means no filter.
        std::vector<std::string> m_Profiles;
        // In the order the server lists them, since the results are compared by index.
        std::vector<std::pair<std::string, int>> m_Expected; // policy name, security level
    };
    // The level ranks the policies for a client and does not follow the list order: the levels run
    // 0, 4, 3, 5.
    std::vector<std::pair<std::string, int>> const four = {
        {"None", 0}, {"Basic256Sha256", 4}, {"Aes128_Sha256_RsaOaep", 3}, {"Aes256_Sha256_RsaPss", 5}};
    std::vector<std::pair<std::string, int>> const six = {
        {"None", 0},           {"Basic128Rsa15", 1},         {"Basic256", 2},
        {"Basic256Sha256", 4}, {"Aes128_Sha256_RsaOaep", 3}, {"Aes256_Sha256_RsaPss", 5}};
    std::vector<Row> const rows = {
        {"default", false, {}, four},
        {"weak policies allowed", true, {}, six},
        {"binary profile asked", false, {OpcUAServer::TransportProfileUri}, four},
        {"only HTTPS asked", false, {"http://opcfoundation.org/UA-Profile/Transport/https-uabinary"}, {}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.m_Name);
        // Weak policies are enabled by a start argument, so each row needs its own server.
        OpcUAServerHarness harness(row.m_Weak ? std::vector<std::string> {"-opcuaweak"} : std::vector<std::string> {});
        OpcUATestClient client(harness.Port());
        ASSERT_TRUE(client.OpenChannel());
        OpcUAGetEndpointsRequest request;
        for (std::string const& profile : row.m_Profiles)
            request.m_ProfileUris.push_back(OpcUAString(profile));
        auto response = client.Call<OpcUAGetEndpointsResponse>(OpcUARequestHeader(), request);
        ASSERT_TRUE(response);
        // Must stop the test on a mismatch, because the loop indexes the response by the expected
        // size. For the HTTPS row both are 0 and the loop does not run.
        ASSERT_EQ(response->m_Endpoints.size(), row.m_Expected.size());
        for (size_t i = 0; i < row.m_Expected.size(); ++i) {
            OpcUATypeEndpointDescription const& endpoint = response->m_Endpoints[i];
            std::string const policy = endpoint.m_SecurityPolicyUri.GetString();
            EXPECT_EQ(policy.substr(policy.find('#') + 1), row.m_Expected[i].first);
            EXPECT_EQ(endpoint.m_SecurityLevel, row.m_Expected[i].second);
            // Mode 1 is None and 3 is SignAndEncrypt; no endpoint offers signing alone.
            EXPECT_EQ(endpoint.m_SecurityMode, i == 0 ? 1 : 3);
            // The None endpoint also offers Basic256Sha256 for user names.
            ASSERT_EQ(endpoint.m_UserIdentityTokens.size(), i == 0 ? 3u : 2u);
            if (i == 0) {
                EXPECT_EQ(endpoint.m_UserIdentityTokens[2].m_TokenType, 1);
                EXPECT_EQ(endpoint.m_UserIdentityTokens[2].m_SecurityPolicyUri.GetString(),
                          "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256");
                // A client names its chosen token policy by this id alone, so the two user name
                // entries must not share one.
                EXPECT_NE(endpoint.m_UserIdentityTokens[2].m_PolicyId.GetString(),
                          endpoint.m_UserIdentityTokens[1].m_PolicyId.GetString());
            }
            // Token type 0 is anonymous and 1 is user name.
            EXPECT_EQ(endpoint.m_UserIdentityTokens[0].m_TokenType, 0);
            EXPECT_EQ(endpoint.m_UserIdentityTokens[1].m_TokenType, 1);
            std::string const tokenPolicy = endpoint.m_UserIdentityTokens[1].m_SecurityPolicyUri.GetString();
            // && binds before ||, so Basic256 is expected on the None endpoint and on policies
            // with "Basic" but not "Sha256" in their names. Basic128Rsa15 thus gives Basic256,
            // while Basic256Sha256 and the Aes policies use their own name.
            EXPECT_EQ(tokenPolicy.substr(tokenPolicy.find('#') + 1),
                      i == 0 || policy.find("Basic") != std::string::npos && policy.find("Sha256") == std::string::npos
                          ? "Basic256"
                          : row.m_Expected[i].first);
            EXPECT_EQ(endpoint.m_EndpointUrl.GetString(), harness.UAServer()->GetEndpointUrl());
        }
    }
}

// The request asks for a different server's URI and carries a token that belongs to no session,
// yet the answer is this server's own description.
TEST(OpcUADiscovery, FindServersAlwaysDescribesThisServer)
{
    OpcUAServerHarness harness;
    OpcUATestClient client(harness.Port());
    ASSERT_TRUE(client.OpenChannel());
    OpcUAFindServersRequest request;
    request.m_ServerUris.push_back(OpcUAString("urn:another:server"));
    OpcUARequestHeader header;
    header.m_AuthenticationToken = OpcUANodeId(0, 12345);
    header.m_RequestHandle = 9;
    auto response = client.Call<OpcUAFindServersResponse>(header, request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->m_ResponseHeader.m_RequestHandle, 9u);
    ASSERT_EQ(response->m_Servers.size(), 1u);
    OpcUATypeApplicationDescription const& server = response->m_Servers[0];
    EXPECT_EQ(server.m_ProductUri.GetString(), "urn:VelmarckSoftware:VelmarckSCADA");
    EXPECT_EQ(server.m_ApplicationName.GetText().GetString(), "Velmarck SCADA");
    EXPECT_EQ(server.m_ApplicationUri.GetString(), harness.UAServer()->GetApplicationUrn());
    ASSERT_EQ(server.m_DiscoveryUrls.size(), 1u);
    EXPECT_EQ(server.m_DiscoveryUrls[0].GetString(), harness.UAServer()->GetEndpointUrl());
}

TEST(OpcUAServer, TestModesAnswerWithTheSetCode)
{
    OpcUAServerHarness harness;
    OpcUAServer* ua = harness.UAServer();
    constexpr uint32_t kBadOutOfMemory = 0x80030000;
    // A refused code must leave the mode unset, which the 0 below confirms.
    EXPECT_FALSE(ua->SetUATestModeResponseERR(426, 0x12345678)) << "codes outside the status table are refused";
    EXPECT_EQ(ua->GetUATestMode(), 0u);

    // The first argument selects the request type: 426 stands for GetEndpoints, 444 further down
    // for OpenSecureChannel. Other requests are served as usual, so the client can still open its
    // channel here.
    ASSERT_TRUE(ua->SetUATestModeResponseServiceFault(426, kBadOutOfMemory));
    {
        OpcUATestClient client(harness.Port());
        ASSERT_TRUE(client.OpenChannel());
        OpcUAGetEndpointsRequest request;
        OpcUARequestHeader header;
        header.m_RequestHandle = 3;
        uint32_t encoding = 0;
        // Call hands back a response even for a fault, with the fault's header in it. The encoding
        // id, 397 for ServiceFault, is what tells it from a real answer.
        auto response = client.Call<OpcUAGetEndpointsResponse>(header, request, &encoding);
        ASSERT_TRUE(response);
        EXPECT_EQ(encoding, 397u);
        EXPECT_EQ(response->m_ResponseHeader.m_ServiceResult, kBadOutOfMemory);
        EXPECT_EQ(response->m_ResponseHeader.m_RequestHandle, 3u);
    }
    // Set for the same request as before, so the ERR must take the place of the ServiceFault.
    ASSERT_TRUE(ua->SetUATestModeResponseERR(426, kBadOutOfMemory));
    {
        OpcUATestClient client(harness.Port());
        ASSERT_TRUE(client.OpenChannel());
        SendGetEndpoints(client);
        std::optional<Reply> reply = client.Next();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->m_Type, "ERR");
        EXPECT_EQ(reply->m_Error, kBadOutOfMemory);
    }
    ASSERT_TRUE(ua->SetUATestModeResponseERR(444, kBadOutOfMemory));
    {
        OpcUATestClient client(harness.Port());
        // The open itself is the request that has to fail, so the steps are sent singly instead of
        // through OpenChannel, which expects success.
        client.SendHello();
        ASSERT_EQ(client.Next()->m_Type, "ACK");
        client.SendOpen(0);
        std::optional<Reply> reply = client.Next();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->m_Type, "ERR");
        EXPECT_EQ(reply->m_Error, kBadOutOfMemory);
        EXPECT_TRUE(client.WaitForClose());
    }
    EXPECT_TRUE(harness.log.Has("*** Test mode respond with ERR BadOutOfMemory (0x80030000) for request object "
                                "OpenSecureChannelRequest"));
}

// A request that cannot be decoded closes its link as a protocol error; the
// server serves the next client.
TEST(OpcUAClientLink, UndecodableRequestClosesTheLink)
{
    OpcUAServerHarness harness;
    {
        OpcUATestClient client(harness.Port());
        ASSERT_TRUE(client.OpenChannel());
        OpcUAConnectionProtocol::MSGToSend message(client.GetNextRequestId());
        // A valid encoding id makes the server choose the GetEndpoints decoder, so the failure
        // comes from the body and not from an unknown service.
        OpcUANodeId(0, OpcUAGetEndpointsRequest::UABinaryEncoding).SaveUAItem(message.m_Body);
        // The request header should start here with a node id. Byte 1 announces its four-byte
        // form, but the message ends after this one byte, so decoding runs out of input.
        message.m_Body << static_cast<unsigned char>(1);
        client.SendUAMSG(std::move(message));
        std::optional<Reply> reply = client.Next();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->m_Type, "ERR");
        // BadDecodingError.
        EXPECT_EQ(reply->m_Error, 0x80070000u);
        EXPECT_TRUE(client.WaitForClose());
    }
    TagDatabaseSummary summary;
    // Read after the link has closed, when the failed request has been counted.
    harness.server->GetServerSummary(summary);
    EXPECT_EQ(SummaryText(summary, "OPC UA Server Bad Requests"), "1");
    OpcUATestClient next(harness.Port());
    EXPECT_TRUE(next.OpenChannel());
}

// The idle-session check runs once a second on whole seconds, also after a
// late wake-up; it does not catch up with the checks it missed.
TEST(OpcUAServer, IdleCheckWakesOnceASecond)
{
    OpcUAServerHarness harness;
    // This second server is not started, so no socket thread runs for it; the test calls the
    // thread's methods itself and decides when time passes.
    OpcUAServer server(&harness.log, 0, false, harness.server.get());
    // The clock counts in units of 100 ns, so a second is 10000000 of them.
    constexpr long long kSecond = 10000000;
    // 1000.1234567 s, deliberately between two whole seconds.
    long long now = 1000 * kSecond + 1234567;
    // Captured by reference, so changing now moves the server's clock. It has to be set before
    // OnSocketThreadStart, which plans the first check.
    server.SetClock([&] { return now; });
    server.OnSocketThreadStart();
    EXPECT_EQ(server.GetNextSocketThreadTimeout(now), 1001 * kSecond);
    int wakes = 0;
    // The end is at 1010.1234567 s, so the checks due at 1001 to 1010 fall inside: ten wakes.
    long long const end = now + 10 * kSecond;
    while (true) {
        long long const next = server.GetNextSocketThreadTimeout(now);
        if (next > end)
            break;
        // Each wake comes at, say, 1001.003 s, and the next check is still due at 1002, not
        // 1002.003.
        now = next + 30000; // 3 ms late
        server.OnSocketThreadTimeout();
        ++wakes;
    }
    EXPECT_EQ(wakes, 10);
    // The loop ends with now at 1010.003 s, so this gives 1012.503 s. The checks due at 1011 and
    // 1012 are covered by the single call below.
    now += 25 * kSecond / 10; // 2.5 s late
    server.OnSocketThreadTimeout();
    // Integer division drops the fraction: 1012.503 s becomes 1012, and one more gives 1013, the
    // next whole second still ahead.
    EXPECT_EQ(server.GetNextSocketThreadTimeout(now), (now / kSecond + 1) * kSecond);
}

} // namespace ZV_TEST_FILE_ID
