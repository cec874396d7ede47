/*
 * Checks three sides of the server, each at its own depth: the stored text of the last link error
 * on a bare CServer, the table of request types through a detached link, and the hand-over of
 * messages to a link on a started server with a connected client. The table test looks up each
 * expected type, creates its handler and compares both with the row. The message test depends on
 * its order: it needs the negotiated link's id before it can post, and the message that closes the
 * link comes last.
 */
#include "Server.h"

#include <gtest/gtest.h>

#include <string>

#include "ClientLinkMessages.h"
#include "ClientReqServerToServerRouteReq.h"
#include "ClientRequestFactory.h"
#include "NativeTestSupport.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

// The setter takes text and length apart, and 600 bytes come back as the first 255. The shorter
// text that follows must replace the long one whole: were the old length or tail kept, "short"
// would come back with e's behind it. Clearing leaves an empty text.
TEST(Server, LastLinkErrorKeepsAtMost255Bytes)
{
    // Declared before the server, which holds a pointer to it, so that it is destroyed after the
    // server.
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

// The whole table: each row at the slot of its type with its name, limit
// and the way it runs (on the work queue, asynchronously, handed to the main
// server by a routing standby), and a factory that makes a handler of that
// very row (two rows share a handler class and differ only in the record it
// is given); the types without a row have no entry.
TEST(Server, RequestTableRows)
{
    // Separate bits, so that a row can combine them: SQL Execute has all three (1 + 2 + 4 = 7),
    // and 0 means that none applies.
    enum : unsigned { Queue = 1, Async = 2, Routed = 4 };
    struct Row {
        uint16_t type;
        char const* name;
        uint32_t limit;
        unsigned runs;
    };
    // The type is the key, not the name: 28 and 41 are both "Property Find" but differ in limit,
    // 1048576 against 268435456.
    Row const rows[] = {
        {1, "Negotiate Version", 65536, 0},
        {3, "Loopback", 268435456, 0},
        {4, "Test Link Mode", 1024, 0},
        {6, "DBI Get State", 256, 0},
        {9, "Tag Function", 65536, Async | Routed},
        {10, "Test Work Queue", 256, Queue},
        {12, "Tag Command", 65536, Async | Routed},
        {13, "Alarm Ack Condition", 65536, Async | Routed},
        {14, "Tag Multi Command", 65536, Async | Routed},
        {15, "SQL Prepare", 65536, 0},
        {16, "SQL Execute", 65536, Queue | Async | Routed},
        {17, "SQL Drop", 256, 0},
        {18, "SQL Get Execute Plan", 256, 0},
        {21, "Get Metadata", 256, 0},
        {22, "Tag List", 65536, 0},
        {23, "Tag Config Change", 65536, 0},
        {24, "Tag Copy Config", 65536, 0},
        {25, "Tag Get Menu", 65536, 0},
        {26, "Tag Get Config Properties", 65536, 0},
        {27, "Tag Set Properties", 65536, 0},
        {28, "Property Find", 1048576, 0},
        {29, "Property Read", 1048576, 0},
        {30, "Property Browse", 65536, 0},
        {31, "Tag Properties", 1048576, 0},
        {32, "Property Check Browse Position", 65536, 0},
        {33, "Read Multiple Tag Properties", 1048576, 0},
        {34, "Tag Config Property Enum", 65536, Async},
        {35, "Tag Get Status", 65536, 0},
        {36, "Alarm Get Metadata", 256, 0},
        {37, "Tag Get Alarm Conditions", 65536, 0},
        {38, "Tag Get Alarm Condition State", 65536, 0},
        {39, "Alarm Event Get Updates", 65536, 0},
        {40, "Alarm Event Subscription", 256, 0},
        {41, "Property Find", 268435456, 0},
        {42, "Tag File Read", 65536, 0},
        {43, "Tag File Write", 16777216, 0},
        {44, "Auto Detect Get Protocols", 256, 0},
        {45, "Auto Detect Get Com Ports", 256, 0},
        {46, "Auto Detect Start", 256, 0},
        {47, "Auto Detect Query Progress", 256, 0},
        {48, "Auto Detect Cancel", 256, 0},
        {49, "SQL Get Metadata", 256, 0},
        {50, "Hisdata Validate Names", 65536, 0},
        {51, "Hisdata Read", 1048576, 0},
        {52, "Hisdata Load", 67108864, 0},
        {53, "Data Subscription Read", 1048576, 0},
        {54, "Data Subscription Delete", 256, 0},
        {55, "Tag Data Log Get Summary", 65536, 0},
        {56, "Tag Data Log Get Updates", 65536, 0},
        {57, "User Logon", 256, 0},
        {58, "User Logoff", 256, 0},
        {59, "Loopback VM Values", 1048576, 0},
        {60, "Property Find and Read", 1048576, 0},
        {63, "Tag File Write Multiple", 16777216, 0},
        {64, "Tag File Read Graphic Page", 65536, 0},
        {65, "Alarm Get Summary", 1024, 0},
        {66, "Browse Tags", 65536, 0},
        {67, "Tag Get Graphic Binding Options", 65536, 0},
        {68, "Tag Get 61131 Watch Data", 65536, 0},
        {70, "Query Client Access", 256, 0},
        {71, "Tag Get References", 65536, 0},
        {72, "Alarm Ack Multiple", 1048576, Async | Routed},
        {73, "Tag Get Delete Report", 65536, 0},
        {74, "Get Password Master Key", 256, 0},
        {75, "Tag Data Log Retrieve All", 65536, Queue},
        {76, "Tag Database Table Read Metadata", 65536, 0},
        {77, "Tag Database Table Write Metadata", 65536, 0},
        {78, "Update Data Format Settings", 65536, 0},
        {79, "Tag Template", 65536, 0},
        {80, "Tag Template Set Prop Override", 65536, 0},
        {81, "Server to Server Authenticate", 65536, 0},
        {82, "Server to Server Query State Manager", 256, 0},
        {83, "Server to Server Process Update", 16777216, 0},
        {84, "Server to Server Route Req", 16777216, Async},
        {85, "Alarm Get New Active", 65536, 0},
    };
    CClientRequestFactory::CheckRequestFactoryTable();
    DetachedLink detached;
    for (Row const& row : rows) {
        ClientRequestMetadata const* entry = CClientRequestFactory::GetMetadataForRequestType(row.type);
        // A missing entry ends the whole test, because the next lines dereference it. The field
        // checks use EXPECT, so one wrong row doesn't hide the others.
        ASSERT_NE(entry, nullptr) << row.type;
        EXPECT_EQ(entry->m_RequestType, row.type);
        EXPECT_STREQ(entry->m_pszName, row.name) << row.type;
        EXPECT_EQ(entry->m_BodyLimit, row.limit) << row.type;
        // Asked by type alone, apart from the table entry, so the two must be kept in step.
        // Asynchronous doesn't imply routed: 34 and 84 are asynchronous, yet a standby doesn't
        // route them.
        EXPECT_EQ(ClientReqServerToServerRouteReq::IsRoutedRequestType(row.type), (row.runs & Routed) != 0)
            << row.type;
        CClientReq* handler = entry->CreateClientRequest(detached.link, detached.server.GetServerLinkVersion());
        ASSERT_NE(handler, nullptr) << row.type;
        // Holds the handler during the checks; the Release at the end of the loop body gives this
        // reference back. The checks between are all EXPECT, so a failed one can't skip the
        // Release.
        handler->AddRef();
        EXPECT_EQ(handler->GetMetadata(), entry) << row.type;
        EXPECT_EQ(handler->ProcessOnWorkQueue(), (row.runs & Queue) != 0) << row.type;
        // Running asynchronously is a matter of the handler's class, not of a flag, hence the
        // cast.
        EXPECT_EQ(dynamic_cast<CClientReqAsync*>(handler) != nullptr, (row.runs & Async) != 0) << row.type;
        handler->Release();
    }
    // The gaps between the rows from 1 to 85, then the neighbours 0 and 86 and the largest
    // uint16_t. A type newly added to the factory in one of these places fails here until it gets
    // a row above.
    for (uint16_t type : {0, 2, 5, 7, 8, 11, 19, 20, 61, 62, 69, 86, 65535})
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
    // Messages are addressed by this id, so the client must be connected first; 0 would mean there
    // is no link to address.
    unsigned const linkId = harness.tcp.OnlyLinkId();
    ASSERT_NE(linkId, 0u);

    COutputLogToRawList errors;
    // 22 is the length of the text in bytes and must change with it.
    errors.AppendMessage(COutputLog::LogTypeError, 851, "Tag 'Pump', not found.", 22);
    harness.server.OnTagRequestComplete({&harness.tcp, linkId, 9}, "Pump", 5, errors, nullptr);
    // The link's thread writes these lines after the call has returned, so the test waits for
    // them.
    EXPECT_TRUE(harness.log.WaitFor("Async tag request 'Pump' completed, CompletionCode = 5"));
    EXPECT_TRUE(harness.log.WaitFor("Tag 'Pump', not found."));
    EXPECT_TRUE(harness.log.WaitFor("*** No async request pending!"));

    // The harness has one link, so an id 1000 higher belongs to none. Has doesn't wait: the
    // failure must be in the log by the time the call returns.
    harness.server.OnTagRequestComplete({&harness.tcp, linkId + 1000, 9}, "Pump", 0, errors, nullptr);
    EXPECT_TRUE(harness.log.Has("*** PostLinkMessage for link " + std::to_string(linkId + 1000) + " failed"));

    // The link is still there and serves requests.
    ASSERT_TRUE(client.SendRequest(5, 3, {1}));
    Frame reply;
    // Reading the reply shows that the earlier completion didn't close the link, and that this
    // request is done before the next message is posted.
    ASSERT_EQ(client.ReadFrame(reply), ReadStatus::Ok);

    BinaryOutputBuffer body(BinaryStringLength7Bit);
    body << 1;
    // The body is moved into the message and must not be used afterwards.
    ASSERT_TRUE(harness.tcp.PostLinkMessage(new ClientLinkMessageRoutedRequestComplete(linkId, std::move(body))));
    EXPECT_TRUE(harness.log.WaitFor("Routed request complete, but not waiting for completion..."));
    // The client may see the close as an orderly end or as a connection reset; both count.
    ReadStatus const end = client.WaitClosed();
    EXPECT_TRUE(end == ReadStatus::Closed || end == ReadStatus::Reset);
}

} // namespace ZV_TEST_FILE_ID
