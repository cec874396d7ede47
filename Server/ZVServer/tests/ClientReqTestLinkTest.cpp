#include "ClientReqTestLink.h"

#include <gtest/gtest.h>

#include "NativeTestSupport.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

// Modes 3-5 spoil the reply: the header CRC, the sequence number (with a
// header CRC to match, while the body CRC still runs over the header as it
// was), the body CRC.
TEST(ClientReqTestLink, SpoiledRepliesFailOneCheckEach)
{
    struct Case {
        uint8_t mode;
        bool headerCrcOk;
        uint32_t sequence;
        bool bodyCrcOk;
    };
    Case const cases[] = {{3, false, 5, true}, {4, true, 6, false}, {5, true, 5, false}, {6, true, 5, true}};
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    harness.GrantLinksWithoutUser(CSecuritySettingsAccessRights::Configure);
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        FramingClient client;
        ASSERT_TRUE(ConnectAndNegotiate(client, harness.Port()));
        ASSERT_TRUE(client.SendRequest(5, 4, {c.mode}));
        Frame reply;
        ASSERT_EQ(client.ReadFrame(reply), ReadStatus::Ok);
        EXPECT_EQ(reply.headerCrcOk, c.headerCrcOk);
        EXPECT_EQ(reply.sequence, c.sequence);
        EXPECT_EQ(reply.bodyCrcOk, c.bodyCrcOk);
        EXPECT_EQ(reply.body, (Bytes {c.mode}));
    }
}

TEST(ClientReqTestLink, CloseModesEndTheConnection)
{
    struct Case {
        uint8_t mode;
        ReadStatus end;
    };
    Case const cases[] = {{1, ReadStatus::Closed}, {2, ReadStatus::Reset}};
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    harness.GrantLinksWithoutUser(CSecuritySettingsAccessRights::Configure);
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        FramingClient client;
        ASSERT_TRUE(ConnectAndNegotiate(client, harness.Port()));
        ASSERT_TRUE(client.SendRequest(5, 4, {c.mode}));
        EXPECT_EQ(client.WaitClosed(), c.end);
    }
}

// Mode 0 frames the comment (control characters removed) in the server log
// and turns the link's logging down to level 1.
TEST(ClientReqTestLink, CommentGoesToTheLogAndQuietensTheLink)
{
    ServerHarness harness(4);
    ASSERT_TRUE(harness.started);
    harness.GrantLinksWithoutUser(CSecuritySettingsAccessRights::Configure);
    FramingClient client;
    ASSERT_TRUE(ConnectAndNegotiate(client, harness.Port()));
    BinaryOutputBuffer body(BinaryStringLength7Bit);
    body << static_cast<uint8_t>(0) << std::string("start\r\n* forged\x01 end");
    ASSERT_TRUE(client.SendRequest(5, 4, BufferBytes(body)));
    Frame reply;
    ASSERT_EQ(client.ReadFrame(reply), ReadStatus::Ok);
    EXPECT_EQ(reply.body, (Bytes {0}));
    EXPECT_TRUE(harness.log.Has("* start* forged end"));
    EXPECT_EQ(harness.log.Count(std::string(70, '*')), 2);
    EXPECT_FALSE(harness.log.Has("\n"));

    int const headers = harness.log.Count("Received header Type");
    ASSERT_TRUE(client.SendRequest(6, 3, {1}));
    ASSERT_EQ(client.ReadFrame(reply), ReadStatus::Ok);
    EXPECT_EQ(harness.log.Count("Received header Type"), headers);
}

} // namespace ZV_TEST_FILE_ID
