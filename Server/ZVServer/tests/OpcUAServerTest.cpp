#include "OpcUAServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "OpcUAClientLink.h"
#include "OpcUAServerHarness.h"
#include "OpcUATestClient.h"
#include "ZVTcpServerLink.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;
using Reply = OpcUATestClient::Reply;

// A GetEndpoints request, which needs no session.
void SendGetEndpoints(OpcUATestClient& client)
{
    OpcUAGetEndpointsRequest request;
    request.m_RequestHeader.m_RequestHandle = 5;
    client.SendRequest(request);
}

// Refused messages get an ERR; some keep the connection (the client is then
// served), the others end it.
TEST(OpcUAClientLink, RefusedMessagesGetAnERR)
{
    OpcUAServerHarness harness;
    struct Row {
        char const* m_Name;
        bool m_OpenFirst;
        std::function<void(OpcUATestClient&)> m_Send;
        uint32_t m_Error;
        bool m_StaysOpen;
    };
    std::vector<Row> const rows = {
        {"MSG before OpenSecureChannel", false,
         [](OpcUATestClient& c) {
             c.SendHello();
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
        {"service outside the table (Call)", true,
         [](OpcUATestClient& c) {
             OpcUAGetEndpointsRequest request;
             c.SendRequest(request, 712);
         },
         0x800B0000, true},
        {"second Issue", true, [](OpcUATestClient& c) { c.SendOpen(0); }, 0x80530000, false},
        {"SignAndEncrypt on the None policy", false,
         [](OpcUATestClient& c) {
             c.SendHello();
             ASSERT_EQ(c.Next()->m_Type, "ACK");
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
        EXPECT_EQ(OpcUATestClient::ReadU32(ack->m_Body, 4), row.m_Acknowledged) << row.m_Announced;
        EXPECT_EQ(OpcUATestClient::ReadU32(ack->m_Body, 8), row.m_Acknowledged) << row.m_Announced;
    }
}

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
    EXPECT_NE(first.m_SecurityToken.m_ChannelId, 0u);
    EXPECT_EQ(first.m_ServerNonce.GetBytes(), std::vector<uint8_t>({1}));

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

} // namespace ZV_TEST_FILE_ID
