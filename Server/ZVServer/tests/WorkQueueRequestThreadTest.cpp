#include "WorkQueueRequestThread.h"

#include <gtest/gtest.h>

#include <chrono>

#include "NativeTestSupport.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

Bytes Milliseconds(uint32_t ms)
{
    Bytes body;
    PutLE(body, ms, 4);
    return body;
}

// Two links' slow requests run one after the other on the work queue, each
// link keeping its client alive every second (the server's 5 s shortened),
// while a third link on the same worker thread is served at once. Each
// request sleeps 2 s. Only lower bounds are checked, which a loaded machine
// cannot break: the first link sees a keep-alive (due at 1 s, a second of
// margin), the second, waiting for the first request too, at least two, and
// its reply comes no sooner than both sleeps in turn allow.
TEST(WorkQueueRequestThread, SlowRequestsRunInTurnWithKeepAlives)
{
    using Clock = std::chrono::steady_clock;
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    harness.server.SetClientKeepAliveIntervalMs(1000);
    harness.GrantLinksWithoutUser(CSecuritySettingsAccessRights::Configure);
    FramingClient first;
    FramingClient second;
    FramingClient third;
    ASSERT_TRUE(ConnectAndNegotiate(first, harness.Port()));
    ASSERT_TRUE(ConnectAndNegotiate(second, harness.Port()));
    ASSERT_TRUE(ConnectAndNegotiate(third, harness.Port()));

    ASSERT_TRUE(first.SendRequest(41, 10, Milliseconds(2000)));
    ASSERT_TRUE(harness.log.WaitFor("Sleeping for 2000 ms"));
    // The first request sleeps until 2 s after this at the earliest.
    auto const firstSleeping = Clock::now();
    ASSERT_TRUE(second.SendRequest(42, 10, Milliseconds(2000)));
    ASSERT_TRUE(harness.log.WaitForCount("Queue request type 10 (Test Work Queue), size 4...", 2));

    ASSERT_TRUE(third.SendRequest(43, 3, {4, 3}));
    Frame reply;
    ASSERT_EQ(third.ReadFrame(reply, 4000), ReadStatus::Ok) << "the worker thread was blocked";
    EXPECT_EQ(reply.body, (Bytes {4, 3}));

    int keepAlives = -1;
    ASSERT_EQ(first.ReadReply(reply, 41, keepAlives), ReadStatus::Ok);
    EXPECT_GE(keepAlives, 1);
    EXPECT_EQ(reply.type, 10);
    EXPECT_EQ(reply.sequence, 41u);
    EXPECT_EQ(reply.length, 0u);
    EXPECT_TRUE(reply.headerCrcOk);

    ASSERT_EQ(second.ReadReply(reply, 42, keepAlives), ReadStatus::Ok);
    // Run beside the first, the second would end about 2 s after it was
    // sent; in turn, no sooner than 4 s after the first began sleeping.
    auto const secondTook = Clock::now() - firstSleeping;
    EXPECT_GE(secondTook, std::chrono::milliseconds(3000)) << "the second request did not wait for the first";
    EXPECT_GE(keepAlives, 2);
    EXPECT_EQ(reply.type, 10);
    EXPECT_EQ(reply.sequence, 42u);
}

// A link that goes while its request sleeps: the request still ends, its
// completion finds no link and is dropped, and nothing is left behind.
TEST(WorkQueueRequestThread, LinkClosedWhileQueuedDropsTheCompletion)
{
    ServerHarness harness(3);
    ASSERT_TRUE(harness.started);
    harness.GrantLinksWithoutUser(CSecuritySettingsAccessRights::Configure);
    {
        FramingClient client;
        ASSERT_TRUE(ConnectAndNegotiate(client, harness.Port()));
        ASSERT_TRUE(harness.log.WaitForCount("Deleted", 1));
        ASSERT_TRUE(client.SendRequest(2, 10, Milliseconds(800)));
        ASSERT_TRUE(harness.log.WaitFor("Sleeping for 800 ms"));
    }
    ASSERT_TRUE(harness.log.WaitForCount("Deleted", 2)) << harness.log.All();
    EXPECT_EQ(harness.tcp.GetLinkCount(), 0u);
}

} // namespace ZV_TEST_FILE_ID
