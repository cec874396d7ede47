#include "ClientLink.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "NativeTestSupport.h"
#include "SqlCommandOnServer.h"
#include "WorkQueueGate.h"

// The allocation counters exist in builds with the address sanitizer.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_COUNTS_ALLOCATIONS 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

Bytes Pattern(size_t n)
{
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

// Logs the guest on (the server must allow it).
bool LogOnAsGuest(FramingClient& client, uint32_t sequence)
{
    BinaryOutputBuffer body(BinaryStringLength7Bit);
    body << CZVSecureWString("Guest") << CZVSecureWString("");
    Frame reply;
    return client.SendRequest(sequence, 57, BufferBytes(body)) && client.ReadFrame(reply) == ReadStatus::Ok &&
           reply.type == 57 && !reply.body.empty() && reply.body[0] == 1;
}

// Resident memory of this process.
size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

TEST(ClientLinkFraming, CrcIsModbus)
{
    std::string const check = "123456789";
    EXPECT_EQ(ModbusCrc(reinterpret_cast<uint8_t const*>(check.data()), check.size()), 0x4B37);
    uint8_t header[ReqHeader::Size] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(ReqHeader::ComputeHeaderCrc(header), ModbusCrc(header, 10));
}

// Loopback replies carry the request's sequence and type; an empty body is
// the header alone, so the next reply starts right after it.
TEST(ClientLinkFraming, LoopbackEchoesBodiesOfEverySize)
{
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    FramingClient client;
    ASSERT_TRUE(ConnectAndNegotiate(client, harness.Port()));
    uint32_t sequence = 100;
    for (size_t size : {size_t {0}, size_t {1}, size_t {100000}, size_t {0}, size_t {3}}) {
        SCOPED_TRACE(size);
        Bytes const body = Pattern(size);
        ASSERT_TRUE(client.SendRequest(++sequence, 3, body));
        Frame reply;
        ASSERT_EQ(client.ReadFrame(reply), ReadStatus::Ok);
        EXPECT_EQ(reply.sequence, sequence);
        EXPECT_EQ(reply.type, 3);
        EXPECT_TRUE(reply.headerCrcOk);
        EXPECT_TRUE(reply.bodyCrcOk);
        EXPECT_EQ(reply.body, body);
    }
}

TEST(ClientLinkFraming, RequestSentByteByByteIsServed)
{
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    FramingClient client;
    client.sendChunk = 1;
    ASSERT_TRUE(ConnectAndNegotiate(client, harness.Port()));
    Bytes const body = Pattern(300);
    ASSERT_TRUE(client.SendRequest(7, 3, body));
    Frame reply;
    ASSERT_EQ(client.ReadFrame(reply), ReadStatus::Ok);
    EXPECT_EQ(reply.body, body);
}

// A body as long as the type's limit is read; the reply of type 78 is empty.
TEST(ClientLinkFraming, BodyAtTheTypesLimitIsServed)
{
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    FramingClient client;
    ASSERT_TRUE(ConnectAndNegotiate(client, harness.Port()));
    BinaryOutputBuffer settings(BinaryStringLength7Bit);
    CDataFormatSettings().SaveDataFormatSettings(69, settings);
    Bytes body = BufferBytes(settings);
    body.resize(65536, 0);
    ASSERT_TRUE(client.SendRequest(9, 78, body));
    Frame reply;
    ASSERT_EQ(client.ReadFrame(reply), ReadStatus::Ok);
    EXPECT_EQ(reply.type, 78);
    EXPECT_EQ(reply.sequence, 9u);
    EXPECT_EQ(reply.length, 0u);
    EXPECT_TRUE(reply.headerCrcOk);
}

// A header that announces the largest Loopback body costs memory only as
// the body's bytes arrive.
TEST(ClientLinkFraming, AnnouncedLengthAloneAllocatesLittle)
{
#ifndef ZV_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "needs the address sanitizer's allocation counters";
#else
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    harness.GrantLinksWithoutUser(0);
    FramingClient client;
    ASSERT_TRUE(ConnectAndNegotiate(client, harness.Port()));
    ASSERT_TRUE(LogOnAsGuest(client, 2));
    size_t const before = __sanitizer_get_current_allocated_bytes();
    Bytes frame = EncodeFrame(2, 3, {}, 268435456);
    frame.resize(frame.size() + 1000, 0x11);
    ASSERT_TRUE(client.SendRaw(frame));
    ASSERT_TRUE(harness.log.WaitFor("Received 1000 data bytes"));
    size_t const after = __sanitizer_get_current_allocated_bytes();
    EXPECT_LT(after, before + (16u << 20));
#endif
}

// Waits (at most 30 s) until the server's links hold what the test expects:
// a client sees its link closed before the server has given back what the
// link held.
bool LinkMemoryHeldBecomes(CServer& server, std::function<bool(uint64_t)> const& expected)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!expected(server.GetLinkMemoryHeld()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return expected(server.GetLinkMemoryHeld());
}

// Before a user has logged on, a link takes no large body: links that each
// stream a large Loopback without reading are closed at its header, and the
// process does not grow.
TEST(ClientLinkFraming, LargeBodiesBeforeLogonAreRefused)
{
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    harness.GrantLinksWithoutUser(0);
    size_t const residentBefore = ResidentBytes();
    uint32_t constexpr kLength = 32u << 20;
    Bytes stream = EncodeFrame(2, 3, {}, kLength);
    stream.resize(stream.size() + kLength, 0x5A);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        FramingClient client;
        ASSERT_TRUE(ConnectAndNegotiate(client, harness.Port()));
        // The server closes the link while the bytes are on their way.
        client.SendRaw(stream);
        ReadStatus const end = client.WaitClosed();
        EXPECT_TRUE(end == ReadStatus::Closed || end == ReadStatus::Reset) << static_cast<int>(end);
    }
    EXPECT_TRUE(harness.log.Has("**** Request size 33554432 is not accepted before logon for request type 3"));
    EXPECT_LT(ResidentBytes(), residentBefore + (64u << 20));
    EXPECT_TRUE(LinkMemoryHeldBecomes(harness.server, [](uint64_t held) { return held == 0; }))
        << harness.server.GetLinkMemoryHeld();

    // The limit of a type holds after logon, and a body up to the limit
    // before logon is taken.
    FramingClient client;
    ASSERT_TRUE(ConnectAndNegotiate(client, harness.Port()));
    Bytes const small = Pattern(CClientLink::BodyLimitBeforeLogon);
    ASSERT_TRUE(client.SendRequest(3, 3, small));
    Frame reply;
    ASSERT_EQ(client.ReadFrame(reply), ReadStatus::Ok);
    EXPECT_EQ(reply.body, small);
    ASSERT_TRUE(LogOnAsGuest(client, 4));
    Bytes const large = Pattern(CClientLink::BodyLimitBeforeLogon + 1);
    ASSERT_TRUE(client.SendRequest(5, 3, large));
    ASSERT_EQ(client.ReadFrame(reply), ReadStatus::Ok);
    EXPECT_EQ(reply.body, large);
}

// Bodies being read and replies not yet read by their clients count against
// one limit for all links: the link that would pass it is closed with the
// reason logged, the others go on, and what a link held is given back when
// it closes.
TEST(ClientLinkFraming, LinksTogetherHoldNoMoreThanTheLimit)
{
    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    harness.GrantLinksWithoutUser(0);
    harness.server.SetLinkMemoryLimit(6u << 20);
    auto const heldBecomes = [&](std::function<bool(uint64_t)> const& expected) {
        return LinkMemoryHeldBecomes(harness.server, expected);
    };
    Bytes const body = Pattern(4u << 20);
    FramingClient holder;
    // A small receive buffer: the loopback's buffers would otherwise take
    // much of its reply off the server's count before the second link asks.
    ASSERT_TRUE(ConnectAndNegotiate(holder, harness.Port(), 69, nullptr, 64 << 10));
    ASSERT_TRUE(LogOnAsGuest(holder, 2));
    // Its reply waits for a reader that does not read yet.
    ASSERT_TRUE(holder.SendRequest(3, 3, body));
    EXPECT_TRUE(heldBecomes([](uint64_t held) { return held >= (4u << 20); }));

    FramingClient second;
    ASSERT_TRUE(ConnectAndNegotiate(second, harness.Port()));
    ASSERT_TRUE(LogOnAsGuest(second, 2));
    second.SendRequest(3, 3, body);
    ReadStatus const end = second.WaitClosed();
    EXPECT_TRUE(end == ReadStatus::Closed || end == ReadStatus::Reset) << static_cast<int>(end);
    EXPECT_TRUE(harness.log.WaitFor("*** Request of 4194304 bytes refused: the links would hold more than 6291456 bytes"))
        << harness.log.All();
    EXPECT_LE(harness.server.GetLinkMemoryHeld(), 6u << 20);

    Frame reply;
    ASSERT_EQ(holder.ReadFrame(reply), ReadStatus::Ok);
    EXPECT_EQ(reply.body, body);
    holder.Close();
    EXPECT_TRUE(heldBecomes([](uint64_t held) { return held == 0; })) << harness.server.GetLinkMemoryHeld();
}

// Every refusal closes the connection without a byte of reply, and is
// logged, counted and kept as the server's last link error.
TEST(ClientLinkFraming, RefusalsCloseWithoutReply)
{
    struct Case {
        std::string name;
        bool negotiate;
        std::vector<Bytes> frames;
        std::string text;
    };
    Bytes badHeader = EncodeFrame(1, 1, NegotiateBody(69));
    badHeader[10] ^= 0x5A;
    Bytes badBody = EncodeFrame(1, 1, NegotiateBody(69));
    badBody.back() ^= 0x01;
    Bytes oversized = EncodeFrame(2, 78, {}, 65537);
    std::vector<Case> cases = {
        {"header CRC", false, {badHeader}, "*** Received header CRC missmatch, actual CRC 0x"},
        {"size above limit", true, {oversized}, "**** Request size 65537 is not reasonable for request type 78"},
        {"body CRC", false, {badBody}, "*** Received data missmatch, expected CRC 0x"},
        {"first request", false, {EncodeFrame(1, 3, {1, 2, 3})}, "*** The first request type is 3 and not 'Negotiate'"},
        {"obsolete version", false, {EncodeFrame(1, 1, NegotiateBody(12)), EncodeFrame(2, 3, {1})},
         "*** The client is using an obsolete link version 12"},
        {"application without TLS", false,
         {EncodeFrame(1, 1, NegotiateBody(69, false, 5, "HMI")), EncodeFrame(2, 3, {1})},
         "*** The first negotiate request did not secure the link"},
        {"short body", true, {EncodeFrame(2, 10, {1, 2})}, "Request 'Test Work Queue', EOFException at offset 0"},
        {"too many values", true, {EncodeFrame(2, 59, {0, 0, 1, 0})},
         "Request 'Loopback VM Values', exception 'too many values'"},
        {"data while pending", true, {EncodeFrame(2, 10, {0xD0, 0x07, 0, 0}), Bytes {0x55}},
         "*** Rx data in link mode 6"},
        {"silence", false, {}, "*** Timeout waiting for the first request"},
    };
    for (uint16_t type : {0, 2, 5, 7, 8, 11, 19, 20, 61, 62, 69, 86, 65535})
        cases.push_back({"type " + std::to_string(type), false, {EncodeFrame(1, type)},
                         "*** Invalid request type " + std::to_string(type) + " received"});

    ServerHarness harness;
    ASSERT_TRUE(harness.started);
    // Test Work Queue runs only for a client with Configure: with it, the
    // request of "data while pending" is held on the work queue (until the
    // gate opens at the end) while the stray byte comes.
    harness.GrantLinksWithoutUser(CSecuritySettingsAccessRights::Configure);
    WorkQueueGate gate;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t const errors = harness.tcp.GetProtocolErrorCount();
        int32_t const eofs = harness.server.GetRequestEOFExceptionCount();
        int32_t const exceptions = harness.server.GetRequestExceptionCount();
        FramingClient client;
        if (c.negotiate)
            ASSERT_TRUE(ConnectAndNegotiate(client, harness.Port()));
        else
            ASSERT_TRUE(client.Connect(harness.Port()));
        for (size_t i = 0; i < c.frames.size(); ++i) {
            ASSERT_TRUE(client.SendRaw(c.frames[i]));
            Frame reply;
            // Every frame before the last one is answered.
            if (i + 1 < c.frames.size() && c.frames[i + 1].size() > 1)
                ASSERT_EQ(client.ReadFrame(reply), ReadStatus::Ok);
            else if (i + 1 < c.frames.size())
                ASSERT_TRUE(harness.log.WaitFor("Queue request type 10"));
        }
        ReadStatus const end = client.WaitClosed();
        EXPECT_TRUE(end == ReadStatus::Closed || end == ReadStatus::Reset) << static_cast<int>(end);
        ASSERT_TRUE(harness.log.WaitFor(c.text)) << harness.log.All();
        EXPECT_NE(harness.server.GetLastLinkError().find(c.text), std::string::npos);
        EXPECT_EQ(harness.tcp.GetProtocolErrorCount(), errors + 1);
        if (c.name == "short body")
            EXPECT_EQ(harness.server.GetRequestEOFExceptionCount(), eofs + 1);
        if (c.name == "too many values")
            EXPECT_EQ(harness.server.GetRequestExceptionCount(), exceptions + 1);
    }
    EXPECT_TRUE(harness.log.Has("Raw Header Data"));
}

// Statements are kept under growing ids; those not dropped go with the
// link, each logged.
TEST(ClientLinkPreparedQueries, StoreLookupDropAndClear)
{
    DetachedLink detached;
    CDataFormatSettings settings;
    auto* first = new SqlCommandOnServer(&settings, "user", 100, 0, false);
    auto* second = new SqlCommandOnServer(&settings, "user", 100, 0, false);
    // The test's own reference keeps the first one across its drop.
    first->AddRef();
    EXPECT_EQ(detached.link->StorePreparedQuery(first), 1u);
    EXPECT_EQ(detached.link->StorePreparedQuery(second), 2u);
    SqlCommandOnServer* found = detached.link->LookupPreparedQuery(2);
    EXPECT_EQ(found, second);
    if (found != nullptr)
        found->Release();
    EXPECT_EQ(detached.link->LookupPreparedQuery(3), nullptr);
    EXPECT_TRUE(detached.link->DropPreparedQuery(1));
    EXPECT_FALSE(detached.link->DropPreparedQuery(1));
    EXPECT_EQ(detached.link->StorePreparedQuery(first), 3u);
    detached.link->ClearPreparedQueries();
    EXPECT_TRUE(detached.log.Has("** SQL Query #2 not dropped before link closed.  Dropping now."));
    EXPECT_TRUE(detached.log.Has("** SQL Query #3 not dropped before link closed."));
    EXPECT_FALSE(detached.log.Has("SQL Query #1 "));
    first->Release();
}

} // namespace ZV_TEST_FILE_ID
