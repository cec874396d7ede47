/*
 * Runs the subscription services over real client connections to a server in the same process, and
 * checks how Publish answers are matched to requests, who may touch a subscription, and what ends
 * it. The fixture registers fake nodes before a test connects its clients. Tests use Call where a
 * service answers at once. A Publish on a live subscription is answered later, so it goes out
 * through Send and its answer is read separately by NextPublish. Googletest builds a new fixture
 * for each test, so subscription ids and diagnostics counts start afresh.
 */
#include "OpcUAServicePublish.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "OpcUAServerHarness.h"
#include "OpcUASessionTestClient.h"
#include "OpcUASubscriptionStatus.h"
#include "OpcUASubscriptionTestSupport.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;
namespace Status = OpcUASubscriptionStatus;

// The running host with two fake nodes of fixed values in namespace 1.
struct SubscriptionServices : ::testing::Test {
    OpcUAServerHarness harness;

    SubscriptionServices()
    {
        // The increment comes before the value is stored, so Fake.A holds 41 and Fake.B holds 42.
        // A test can tell by the number which node a notification came from.
        int value = 40;
        for (char const* name : {"Fake.A", "Fake.B"}) {
            auto source = std::make_shared<FakeUaSource>();
            source->Set(++value);
            harness.UAServer()->FindNamespace(1)->RegisterNode(
                OpcUANodeId(1, name),
                [source](CClientAccessContext const&) { return std::make_unique<FakeUaNode>(source); });
        }
    }
    // Creates a subscription without monitored items and returns its id. A failed call is recorded
    // as a test failure and gives 0, so the calling test runs on.
    static uint32_t Subscribe(OpcUASessionTestClient& client)
    {
        OpcUACreateSubscriptionRequest request;
        request.m_RequestedPublishingInterval = 100;
        request.m_PublishingEnabled = true;
        auto response = client.Call<OpcUACreateSubscriptionResponse>(request);
        EXPECT_TRUE(response && response->m_ResponseHeader.m_ServiceResult == Status::Good);
        return response ? response->m_SubscriptionId : 0;
    }
    static OpcUATypeMonitoredItemCreateRequest ItemOf(char const* node, int mode = 2)
    {
        OpcUATypeMonitoredItemCreateRequest item;
        item.m_ItemToMonitor.m_NodeId = OpcUANodeId(1, node);
        // Attribute 13 is Value. Mode 2 is Reporting, the highest monitoring mode OPC UA defines,
        // so a caller passes 3 to get an invalid one.
        item.m_ItemToMonitor.m_AttributeId = 13;
        item.m_MonitoringMode = mode;
        item.m_RequestedParameters = UaParameters(7);
        return item;
    }
    // The next message the server sends, decoded as a Publish response.
    static std::optional<OpcUAPublishResponse> NextPublish(OpcUASessionTestClient& client, uint32_t* requestId)
    {
        // Reads whatever message comes next and sends nothing, so the caller must have a Publish
        // outstanding. The request id is set only once a MSG has arrived; otherwise the caller's
        // value stays.
        auto reply = client.Next();
        if (!reply || reply->m_Type != "MSG")
            return std::nullopt;
        *requestId = reply->m_RequestId;
        BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed,
                                       reinterpret_cast<unsigned char const*>(reply->m_Body.data()),
                                       static_cast<unsigned>(reply->m_Body.size()));
        OpcUANodeId encoding;
        // The body starts with the node id of the encoded type, and the response follows in the
        // same stream, so the two loads must keep this order. Another type, such as a
        // ServiceFault, gives no value.
        encoding.LoadUAItem(in);
        OpcUAPublishResponse response;
        if (!encoding.IsInteger(OpcUAPublishResponse::UABinaryEncoding))
            return std::nullopt;
        response.LoadUAItem(in);
        return response;
    }
};

TEST_F(SubscriptionServices, PublishIsAnsweredLaterWithTheRequestIdOfItsMessage)
{
    OpcUASessionTestClient client(harness.Port());
    // With no subscription in the session there is nothing to wait for, so this Publish is refused
    // at once and Call can be used.
    auto refused = client.Call<OpcUAPublishResponse>(OpcUAPublishRequest());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->m_ResponseHeader.m_ServiceResult, Status::Bad_NoSubscription);

    uint32_t const id = Subscribe(client);
    OpcUACreateMonitoredItemsRequest create;
    create.m_SubscriptionId = id;
    // One good item, one unknown node and one invalid mode in a single request: each gets its own
    // status, in request order, and the bad ones do not fail the call.
    create.m_ItemsToCreate = {ItemOf("Fake.A"), ItemOf("Nowhere"), ItemOf("Fake.B", 3)};
    auto created = client.Call<OpcUACreateMonitoredItemsResponse>(create);
    ASSERT_TRUE(created);
    ASSERT_EQ(created->m_Results.size(), 3u);
    EXPECT_EQ(created->m_Results[0].m_StatusCode, Status::Good);
    EXPECT_EQ(created->m_Results[0].m_MonitoredItemId, 1u);
    EXPECT_EQ(created->m_Results[1].m_StatusCode, Status::Bad_NodeIdUnknown);
    EXPECT_EQ(created->m_Results[2].m_StatusCode, Status::Bad_MonitoringModeInvalid);

    // Keep-alives may come first, until the item's first sample.
    std::vector<int> values;
    for (int publishes = 0; values.empty() && publishes < 20; ++publishes) {
        client.Send(OpcUAPublishRequest());
        // Read right after Send, since a later request would replace it. Only one Publish is
        // outstanding per pass, so the next message must carry this id.
        uint32_t const sentId = client.GetLastRequestId();
        uint32_t requestId = 0;
        auto response = NextPublish(client, &requestId);
        ASSERT_TRUE(response);
        EXPECT_EQ(requestId, sentId);
        EXPECT_EQ(response->m_SubscriptionId, id);
        values = UaValuesOf(response->m_NotificationMessage);
    }
    // Just the 41 of Fake.A: the refused item on Fake.B adds no 42.
    EXPECT_EQ(values, (std::vector<int> {41}));
}

TEST_F(SubscriptionServices, ServicesActOnlyOnTheSessionsOwnSubscriptions)
{
    OpcUASessionTestClient owner(harness.Port());
    OpcUASessionTestClient other(harness.Port());
    uint32_t const id = Subscribe(owner);

    OpcUADeleteSubscriptionsRequest foreign;
    foreign.m_SubscriptionIds = {id};
    auto refused = other.Call<OpcUADeleteSubscriptionsResponse>(foreign);
    ASSERT_TRUE(refused);
    // For Delete the refusal stands in the result of the single id, while Modify below, which
    // names one subscription, reports it in the response header.
    EXPECT_EQ(std::vector<uint32_t>(refused->m_Results.begin(), refused->m_Results.end()),
              (std::vector<uint32_t> {Status::Bad_SubscriptionIdInvalid}));
    OpcUAModifySubscriptionRequest modify;
    modify.m_SubscriptionId = id;
    auto modified = other.Call<OpcUAModifySubscriptionResponse>(modify);
    ASSERT_TRUE(modified);
    EXPECT_EQ(modified->m_ResponseHeader.m_ServiceResult, Status::Bad_SubscriptionIdInvalid);

    OpcUASetPublishingModeRequest mode;
    auto empty = owner.Call<OpcUASetPublishingModeResponse>(mode);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->m_ResponseHeader.m_ServiceResult, Status::Bad_NothingToDo);

    OpcUADeleteSubscriptionsRequest twice;
    // The ids are handled in order: the first deletes the subscription, the repeat no longer finds
    // it. The first Good also shows that the other session's attempt left it in place.
    twice.m_SubscriptionIds = {id, id};
    auto deleted = owner.Call<OpcUADeleteSubscriptionsResponse>(twice);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(std::vector<uint32_t>(deleted->m_Results.begin(), deleted->m_Results.end()),
              (std::vector<uint32_t> {Status::Good, Status::Bad_SubscriptionIdInvalid}));
}

// A Publish that acknowledges a deleted subscription still waits for
// another subscription of the session; closing the session ends them.
TEST_F(SubscriptionServices, AcknowledgementOfADeletedSubscriptionAndClosingTheSession)
{
    OpcUASessionTestClient client(harness.Port());
    uint32_t const gone = Subscribe(client);
    uint32_t const kept = Subscribe(client);
    OpcUADeleteSubscriptionsRequest remove;
    remove.m_SubscriptionIds = {gone};
    ASSERT_TRUE(client.Call<OpcUADeleteSubscriptionsResponse>(remove));

    OpcUAPublishRequest publish;
    OpcUATypeSubscriptionAcknowledgement ack;
    ack.m_SubscriptionId = gone;
    // No message with this number was received, but the status expected below is about the
    // subscription id, not the sequence number.
    ack.m_SequenceNumber = 1;
    publish.m_SubscriptionAcknowledgements = {ack};
    client.Send(publish);
    uint32_t requestId = 0;
    auto response = NextPublish(client, &requestId);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->m_SubscriptionId, kept);
    EXPECT_EQ(std::vector<uint32_t>(response->m_Results.begin(), response->m_Results.end()),
              (std::vector<uint32_t> {Status::Bad_SubscriptionIdInvalid}));

    OpcUACloseSessionRequest close;
    // Even with false here, the subscription is expected to be gone after the session closes.
    close.m_DeleteSubscriptions = false;
    ASSERT_TRUE(client.Call<OpcUACloseSessionResponse>(close));
    EXPECT_FALSE(harness.UAServer()->IsValidSubscriptionId(kept));
    EXPECT_EQ(harness.UAServer()->GetServerDiagnosticsSummary().m_CurrentSubscriptionCount, 0u);
}

// Publish requests still queued when the client goes are released with the
// link and its session.
TEST_F(SubscriptionServices, LinkClosedWithPublishesQueued)
{
    {
        // The inner block destroys the client, and with it the connection, while its Publish
        // requests may still be waiting.
        OpcUASessionTestClient client(harness.Port());
        OpcUASetPublishingModeRequest disable;
        disable.m_SubscriptionIds = {Subscribe(client)};
        disable.m_PublishingEnabled = false;
        ASSERT_TRUE(client.Call<OpcUASetPublishingModeResponse>(disable));
        for (int i = 0; i < 5; ++i)
            client.Send(OpcUAPublishRequest());
    }
    OpcUASessionTestClient next(harness.Port());
    // The first client's subscription took id 1. Getting 2 shows that the server still serves new
    // sessions and does not hand out the old id again.
    EXPECT_EQ(Subscribe(next), 2u);
}

} // namespace ZV_TEST_FILE_ID
