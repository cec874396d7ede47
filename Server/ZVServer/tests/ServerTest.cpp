#include "Server.h"

#include <gtest/gtest.h>

#include <string>

#include "ClientLinkMessages.h"
#include "ClientRequestFactory.h"
#include "NativeTestSupport.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

TEST(Server, LastLinkErrorKeepsAtMost255Bytes)
{
    CDriverManager drivers;
    CServer server(&drivers);
    std::string const longText(600, 'e');
    server.SetLastLinkError(1, longText.c_str(), static_cast<uint32_t>(longText.size()));
    EXPECT_EQ(server.GetLastLinkError(), std::string(255, 'e'));
    server.SetLastLinkError(2, "short", 5);
    EXPECT_EQ(server.GetLastLinkError(), "short");
    server.ClearLastLinkError();
    EXPECT_EQ(server.GetLastLinkError(), "");
}

// The rows built so far, each at the slot of its type with its name and
// limit; types without a handler have none.
TEST(Server, RequestTableRows)
{
    struct Row {
        uint16_t type;
        char const* name;
        uint32_t limit;
    };
    Row const rows[] = {{1, "Negotiate Version", 65536},  {3, "Loopback", 268435456},
                        {4, "Test Link Mode", 1024},      {10, "Test Work Queue", 256},
                        {59, "Loopback VM Values", 1048576}, {78, "Update Data Format Settings", 65536},
                        {57, "User Logon", 256},              {58, "User Logoff", 256},
                        {70, "Query Client Access", 256}};
    CClientRequestFactory::CheckRequestFactoryTable();
    for (Row const& row : rows) {
        ClientRequestMetadata const* entry = CClientRequestFactory::GetMetadataForRequestType(row.type);
        ASSERT_NE(entry, nullptr) << row.type;
        EXPECT_EQ(entry->m_RequestType, row.type);
        EXPECT_STREQ(entry->m_pszName, row.name);
        EXPECT_EQ(entry->m_BodyLimit, row.limit);
    }
    for (uint16_t type : {0, 2, 86, 65535})
        EXPECT_EQ(CClientRequestFactory::GetMetadataForRequestType(type), nullptr) << type;
}

// Messages from other threads: a tag completion reaches the link's thread
// (which has no asynchronous request to give it to), a completion for a
// link that has gone is logged, and a routed reply the link is not waiting
// for closes it.
TEST(Server, LinkMessagesReachTheLinksThread)
{
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    FramingClient client;
    ASSERT_TRUE(ConnectAndNegotiate(client, harness.Port()));
    unsigned const linkId = harness.tcp.OnlyLinkId();
    ASSERT_NE(linkId, 0u);

    COutputLogToRawList errors;
    errors.AppendMessage(COutputLog::LogTypeError, 851, "Tag 'Pump', not found.", 22);
    harness.server.OnTagRequestComplete({&harness.tcp, linkId, 9}, "Pump", 5, errors, nullptr);
    EXPECT_TRUE(harness.log.WaitFor("Async tag request 'Pump' completed, CompletionCode = 5"));
    EXPECT_TRUE(harness.log.WaitFor("Tag 'Pump', not found."));
    EXPECT_TRUE(harness.log.WaitFor("*** No async request pending!"));

    harness.server.OnTagRequestComplete({&harness.tcp, linkId + 1000, 9}, "Pump", 0, errors, nullptr);
    EXPECT_TRUE(harness.log.Has("*** PostLinkMessage for link " + std::to_string(linkId + 1000) + " failed"));

    // The link is still there and serves requests.
    ASSERT_TRUE(client.SendRequest(5, 3, {1}));
    Frame reply;
    ASSERT_EQ(client.ReadFrame(reply), ReadStatus::Ok);

    BinaryOutputBuffer body(BinaryStringLength7Bit);
    body << 1;
    ASSERT_TRUE(harness.tcp.PostLinkMessage(new ClientLinkMessageRoutedRequestComplete(linkId, std::move(body))));
    EXPECT_TRUE(harness.log.WaitFor("Routed request complete, but not waiting for completion..."));
    ReadStatus const end = client.WaitClosed();
    EXPECT_TRUE(end == ReadStatus::Closed || end == ReadStatus::Reset);
}

} // namespace ZV_TEST_FILE_ID
