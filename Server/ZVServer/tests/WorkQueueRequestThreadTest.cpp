#include "WorkQueueRequestThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "NativeTestSupport.h"
#include "WorkQueueGate.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

Bytes Milliseconds(uint32_t ms)
{
    Bytes body;
    PutLE(body, ms, 4);
    return body;
}

// The next frame on a link whose request is held: a keep-alive for that
// request, however long it takes to come.
::testing::AssertionResult KeepAliveArrives(FramingClient& client, uint32_t sequence)
{
    Frame frame;
    ReadStatus const status = client.ReadFrame(frame);
    if (status != ReadStatus::Ok)
        return ::testing::AssertionFailure() << "no frame, status " << static_cast<int>(status);
    if (frame.type != 1000 || frame.sequence != sequence || frame.length != 0 || !frame.headerCrcOk)
        return ::testing::AssertionFailure() << "not a keep-alive for " << sequence << ": type " << frame.type
                                             << ", sequence " << frame.sequence << ", length " << frame.length;
    return ::testing::AssertionSuccess();
}

// Two links' slow requests run one after the other on the work queue, each
// link kept alive while its request is held or waits behind the other, and
// a third link on the same worker thread is served at once. The requests
// end only when the test releases them, and the keep-alives are awaited as
// they come (the interval is shortened so they come soon, not checked).
TEST(WorkQueueRequestThread, SlowRequestsRunInTurnWithKeepAlives)
{
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    WorkQueueGate gate;
    harness.server.SetClientKeepAliveIntervalMs(50);
    harness.GrantLinksWithoutUser(CSecuritySettingsAccessRights::Configure);
    FramingClient first;
    FramingClient second;
    FramingClient third;
    ASSERT_TRUE(ConnectAndNegotiate(first, harness.Port()));
    ASSERT_TRUE(ConnectAndNegotiate(second, harness.Port()));
    ASSERT_TRUE(ConnectAndNegotiate(third, harness.Port()));

    ASSERT_TRUE(first.SendRequest(41, 10, Milliseconds(1)));
    ASSERT_TRUE(gate.WaitEntered(1));
    ASSERT_TRUE(second.SendRequest(42, 10, Milliseconds(2)));
    ASSERT_TRUE(harness.log.WaitForCount("Queue request type 10 (Test Work Queue), size 4...", 2));

    ASSERT_TRUE(third.SendRequest(43, 3, {4, 3}));
    Frame reply;
    ASSERT_EQ(third.ReadFrame(reply), ReadStatus::Ok) << "the worker thread was blocked";
    EXPECT_EQ(reply.body, (Bytes {4, 3}));

    // Both held: the first in the gate, the second behind it.
    EXPECT_TRUE(KeepAliveArrives(first, 41));
    EXPECT_TRUE(KeepAliveArrives(second, 42));

    gate.Release(1);
    int keepAlives = -1;
    ASSERT_EQ(first.ReadReply(reply, 41, keepAlives), ReadStatus::Ok);
    EXPECT_EQ(reply.type, 10);
    EXPECT_EQ(reply.sequence, 41u);
    EXPECT_EQ(reply.length, 0u);
    EXPECT_TRUE(reply.headerCrcOk);

    ASSERT_TRUE(gate.WaitEntered(2));
    gate.Release(2);
    ASSERT_EQ(second.ReadReply(reply, 42, keepAlives), ReadStatus::Ok);
    EXPECT_EQ(reply.type, 10);
    EXPECT_EQ(reply.sequence, 42u);
    EXPECT_EQ(gate.Entered(), (std::vector<uint32_t> {1, 2}));
    EXPECT_EQ(gate.MostHeldAtOnce(), 1) << "the second request ran beside the first";
}

// A link that goes while its request is held: the request still ends, its
// completion finds no link and is dropped, and nothing is left behind.
TEST(WorkQueueRequestThread, LinkClosedWhileQueuedDropsTheCompletion)
{
    ServerHarness harness(3);
    ASSERT_TRUE(harness.started);
    WorkQueueGate gate;
    harness.GrantLinksWithoutUser(CSecuritySettingsAccessRights::Configure);
    {
        FramingClient client;
        ASSERT_TRUE(ConnectAndNegotiate(client, harness.Port()));
        ASSERT_TRUE(harness.log.WaitForCount("Deleted", 1));
        ASSERT_TRUE(client.SendRequest(2, 10, Milliseconds(800)));
        ASSERT_TRUE(gate.WaitEntered(800));
    }
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (harness.tcp.GetLinkCount() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(harness.tcp.GetLinkCount(), 0u) << "the link outlived its client";
    // Only the negotiation's request has gone so far.
    EXPECT_EQ(harness.log.Count("Deleted"), 1) << harness.log.All();

    gate.Release(800);
    // The request's end: its completion, posted to no link, let it go.
    ASSERT_TRUE(harness.log.WaitForCount("Deleted", 2)) << harness.log.All();
    EXPECT_EQ(harness.tcp.GetLinkCount(), 0u);
}

} // namespace ZV_TEST_FILE_ID
