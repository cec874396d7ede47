/*
 * Drives the connection protocol entirely in memory, with no socket and no waiting, and checks
 * what it reports, writes and refuses. Hand-built frames go into ProcessReceivedData; the owner's
 * callbacks turn up as text lines in m_Events, outgoing bytes in m_Written, and the connection's
 * fate in the returned result code. Most tests first bring a ServerOwner through Hello and
 * OpenSecureChannel, because the channel id that later frames must carry exists only after that.
 * Sequence numbers then have to go on from the one in the OPN. Time comes from a settable clock
 * and socket back-pressure from a write budget, so timeouts and partial writes are exact. The last
 * test couples a client and a server by swapping their output buffers.
 */
#include "OpcUAConnectionProtocol.h"
#include "OpcUAEncoding.h"
#include "OpcUANodeId.h"
#include "OpcUAServiceMessages.h"
#include "OpcUAStatusCodes.h"

#include "OpcUAConnectionTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace OpcUAConnectionTest;

namespace {

// The same text that OpnNone puts on the wire, so it can be matched against the URI in the ALG
// event.
std::string const NoneUri = "http://opcfoundation.org/UA/SecurityPolicy#None";

// Appends the bytes as they are, with no length in front; a string field inside a body needs
// UAString around it.
BinaryOutputBuffer BufferOf(std::string const& bytes)
{
    BinaryOutputBuffer buffer(BinaryStringLengthNotAllowed);
    buffer.Write(bytes.data(), static_cast<unsigned>(bytes.size()));
    return buffer;
}

// The server-side owner as the link behaves: answers a Hello with an
// Acknowledge and an OpenSecureChannel with its response and token 7.
class ServerOwner : public RecordingProtocol {
public:
    // Server role with 16384-byte receive and send buffers. The Acknowledge below repeats these
    // sizes, and the refusal table uses 16385 as the first size too large.
    ServerOwner() : RecordingProtocol(false, 16384, 16384) {}
    unsigned OpcUACpReceiveConnectionProtocolMessage(UAMessageType type, unsigned size, CBinaryInput& body) override
    {
        // The recording base runs first, so the event is stored and the body read before the
        // answer goes out. Its 0 is dropped; the caller gets the result of the send instead.
        RecordingProtocol::OpcUACpReceiveConnectionProtocolMessage(type, size, body);
        // Five UInt32 fields: protocol version, receive buffer, send buffer, largest message,
        // largest chunk count.
        BinaryOutputBuffer ack = BufferOf(U32(0) + U32(16384) + U32(16384) + U32(MaxMessageSize) + U32(MaxChunkCount));
        return SendUARequest(2, "ACK", &ack);
    }
    unsigned OpcUACpReceiveOPNMessage(unsigned channelId, unsigned size, CBinaryInput& body) override
    {
        RecordingProtocol::OpcUACpReceiveOPNMessage(channelId, size, body);
        // The symmetric frames of these tests carry token 7, so it has to be current before the
        // first of them is processed.
        SetCurrentTokenId(7);
        BinaryOutputBuffer response = BufferOf("opn-response");
        // The response takes the request id from the OPN being handled, which is how the client
        // pairs the two.
        return SendUAOPNRequest(GetRxMessageSequenceHeader().m_RequestId, OpcUAAsymetricAlgorithm {NoneUri, {}, {}},
                                &response);
    }
};

// The bytes a client sends on a channel after the server gave it `channel`:
// HEL, OPN Issue, a MSG in chunks C C F, a C chunk aborted by A, a single F
// chunk, and CLO.
std::string ClientStream(uint32_t channel)
{
    // Sequence numbers run from 51 to 58 without a gap, and the aborting chunk uses one up as
    // well. Request ids group the chunks: 2 is the chunked message, 3 the aborted one, 4 the
    // single chunk. The OPN has channel 0 because no channel exists yet, so the HEL and OPN bytes
    // are the same whatever `channel` is.
    return Frame("HEL", 'F', HelloBody()) + OpnNone(0, 51, 1, "opn-request")
        + Symmetric("MSG", 'C', channel, 7, 52, 2, "ab") + Symmetric("MSG", 'C', channel, 7, 53, 2, "cd")
        + Symmetric("MSG", 'F', channel, 7, 54, 2, "ef") + Symmetric("MSG", 'C', channel, 7, 55, 3, "lost")
        + Symmetric("MSG", 'A', channel, 7, 56, 3, U32(0x80000000) + UAString("stop"))
        + Symmetric("MSG", 'F', channel, 7, 57, 4, "gh") + Symmetric("CLO", 'F', channel, 7, 58, 5, "");
}

// Request 2 arrives as one 6-byte body joined from three chunks, and the aborted request 3 leaves
// no line. CLO has no line either, as it shows in the result code. The 48 is the Hello body: five
// 4-byte fields, a 4-byte length and 24 characters of URL.
std::vector<std::string> const ExpectedServerEvents = {
    "CP 1 48 " + Hex(HelloBody()),
    "ALG own " + NoneUri + " 0 0",
    "OPN own " + Hex("opn-request"),
    "MSG 2 6 " + Hex("abcdef"),
    "MSG 4 2 " + Hex("gh"),
};

// The secure channel id a server gives out is not known before: the stream
// is fed up to the OPN, then built with the id the server chose.
unsigned FeedClientStream(ServerOwner& server, size_t split)
{
    // Must stay byte for byte the start of ClientStream, since head.size() is used below to cut
    // that stream.
    std::string const head = Frame("HEL", 'F', HelloBody()) + OpnNone(0, 51, 1, "opn-request");
    unsigned last = 0;
    auto feed = [&](std::string const& bytes) {
        // An empty piece is skipped, so `last` keeps the result of the last piece that had bytes.
        if (!bytes.empty())
            last = server.ProcessReceivedData(static_cast<unsigned>(bytes.size()), bytes.data());
    };
    // The cut lies inside the HEL and OPN, or at either end of them. The remainder can only be
    // built by the third call, after the server has processed the OPN and has an id.
    if (split <= head.size()) {
        feed(head.substr(0, split));
        feed(head.substr(split));
        feed(ClientStream(server.GetSecurityChannelId()).substr(head.size()));
    } else {
        // The cut lies behind the OPN: the head goes in whole, and the rest is divided at the same
        // offset counted from the start of the stream.
        feed(head);
        std::string const stream = ClientStream(server.GetSecurityChannelId());
        feed(stream.substr(head.size(), split - head.size()));
        feed(stream.substr(split));
    }
    return last;
}

TEST(OpcUAConnectionProtocol, ServerRoleDeliversEachMessageOfAnExchange)
{
    ServerOwner server;
    // The policy reads 0 until one is chosen and 1 once the OPN has selected None.
    EXPECT_EQ(server.GetSecurityPolicy(), 0u);
    EXPECT_EQ(FeedClientStream(server, 0), OpcUAConnectionProtocol::ResultCloseReceived);
    EXPECT_EQ(server.m_Events, ExpectedServerEvents);
    EXPECT_EQ(server.GetSecurityPolicy(), 1u);
    EXPECT_STREQ(server.GetLastMessageType(), "CLO");

    uint32_t const channel = server.GetSecurityChannelId();
    // 0 is what a client sends when it asks for a new channel, so it cannot serve as an id.
    EXPECT_NE(channel, 0u);
    // ACK, then the OPN response: the new channel id, the None policy, the
    // server's first sequence number and the request's id.
    std::string const ack = Frame("ACK", 'F', U32(0) + U32(16384) + U32(16384) + U32(16777216) + U32(1024));
    // ASSERT rather than EXPECT: the next line's substr would throw if less than the Acknowledge
    // had been written.
    ASSERT_EQ(server.m_Written.substr(0, ack.size()), ack);
    EXPECT_EQ(server.m_Written.substr(ack.size()), OpnNone(channel, 1, 1, "opn-response"));

    ServerOwner other;
    // Only the HEL and OPN matter here. The messages behind them name channel 0, not the one just
    // given out, so the result is not looked at.
    other.ProcessReceivedData(static_cast<unsigned>(ClientStream(0).size()), ClientStream(0).data());
    EXPECT_NE(other.GetSecurityChannelId(), channel);
}

TEST(OpcUAConnectionProtocol, ServerRoleGivesTheSameCallbacksForEverySplit)
{
    // Any id gives the same length because it takes four fixed bytes: 146 bytes of HEL and OPN
    // plus 192 of the rest make 338, so the splits run from 1 to 337.
    size_t const length = ClientStream(1).size();
    for (size_t split = 1; split < length; ++split) {
        // A new server for each split, since channel, sequence number and events carry over
        // between calls.
        ServerOwner server;
        EXPECT_EQ(FeedClientStream(server, split), OpcUAConnectionProtocol::ResultCloseReceived) << split;
        EXPECT_EQ(server.m_Events, ExpectedServerEvents) << "split at " << split;
    }
    // One byte at a time.
    ServerOwner server;
    std::string const head = Frame("HEL", 'F', HelloBody()) + OpnNone(0, 51, 1, "opn-request");
    for (char c : head)
        ASSERT_EQ(server.ProcessReceivedData(1, &c), 0u);
    std::string const rest = ClientStream(server.GetSecurityChannelId()).substr(head.size());
    unsigned last = 0;
    for (char c : rest)
        last = server.ProcessReceivedData(1, &c);
    EXPECT_EQ(last, OpcUAConnectionProtocol::ResultCloseReceived);
    EXPECT_EQ(server.m_Events, ExpectedServerEvents);
}

TEST(OpcUAConnectionProtocol, ErrGivesSevenOnlyInTheClosingState)
{
    // An empty string is just its length of 0, which is why the expected bytes below end in
    // U32(0).
    BinaryOutputBuffer err = BufferOf(U32(0x800B0000) + UAString(""));
    std::string const hello = Frame("HEL", 'F', HelloBody());

    RecordingProtocol going(false, 16384, 16384);
    // Outside the closing state an ERR is an ordinary message: the send gives 0 and the connection
    // goes on to accept a Hello. That Hello is the single event, as this class sends no
    // Acknowledge.
    EXPECT_EQ(going.SendUARequest(6, "ERR", &err), 0u);
    EXPECT_EQ(going.m_Written, Frame("ERR", 'F', U32(0x800B0000) + U32(0)));
    EXPECT_EQ(going.ProcessReceivedData(static_cast<unsigned>(hello.size()), hello.data()), 0u);
    EXPECT_EQ(going.m_Events.size(), 1u);

    RecordingProtocol closing(false, 16384, 16384);
    closing.SetClosingState(true);
    EXPECT_EQ(closing.SendUARequest(6, "ERR", &err), OpcUAConnectionProtocol::ResultErrorSent);

    // Blocked half-way: the 7 comes from WriteData once the rest is out.
    RecordingProtocol blocked(false, 16384, 16384);
    blocked.SetClosingState(true);
    // The ERR is 16 bytes: 8 of header, 4 of code, 4 of string length. Five go out now and eleven
    // wait for WriteData.
    blocked.m_WriteBudget = 5;
    EXPECT_EQ(blocked.SendUARequest(6, "ERR", &err), OpcUAConnectionProtocol::ResultWouldBlock);
    // UINT_MAX means no limit; the budget is then not counted down.
    blocked.m_WriteBudget = UINT_MAX;
    EXPECT_EQ(blocked.WriteData(), OpcUAConnectionProtocol::ResultErrorSent);
}

TEST(OpcUAConnectionProtocol, SocketTakingTenBytesAtATimeFinishesFromWriteData)
{
    RecordingProtocol server(false, 16384, 16384);
    server.m_WritePerCall = 10;
    server.m_WriteBudget = 10;
    // 28 bytes with the header, so the socket takes 10 in the send and then 10 and 8 in two
    // WriteData calls. The ten rounds below only keep a failing test from looping forever.
    BinaryOutputBuffer ack = BufferOf(U32(0) + U32(16384) + U32(16384) + U32(0) + U32(0));
    EXPECT_EQ(server.SendUARequest(2, "ACK", &ack), OpcUAConnectionProtocol::ResultWouldBlock);
    EXPECT_EQ(server.m_Events, std::vector<std::string> {"WM on"});
    EXPECT_EQ(server.m_Written.size(), 10u);
    unsigned result = OpcUAConnectionProtocol::ResultWouldBlock;
    for (int round = 0; round < 10 && result == OpcUAConnectionProtocol::ResultWouldBlock; ++round) {
        server.m_WriteBudget = 10;
        result = server.WriteData();
    }
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(server.m_Written, Frame("ACK", 'F', U32(0) + U32(16384) + U32(16384) + U32(0) + U32(0)));
    // Write mode is switched on once at the first block and off once when all is out, not again
    // for each partial write.
    EXPECT_EQ(server.m_Events, (std::vector<std::string> {"WM on", "WM off"}));
}

struct Refusal {
    char const* name;
    // Bytes after a HEL and an OPN Issue (sequence number 51, token 7),
    // given the channel's id.
    std::function<std::string(uint32_t channel)> bytes;
    uint32_t code;
    // Matches ServerOwner's own size; a row gives a fourth value only when its chunks have to be
    // larger.
    unsigned receiveBufferSize = 16384;
};

TEST(OpcUAConnectionProtocol, RefusalsReportTheirCodeAndDeliverNothing)
{
    std::string const chunk(100, 'x');
    // Each row has one thing wrong and keeps the other fields valid where it can, so that the code
    // can be put down to that one cause. For example, the row with token 8 still has the right
    // channel and the next sequence number, 52.
    std::vector<Refusal> const refusals = {
        {"message type XYZ", [](uint32_t) { return Frame("XYZ", 'F', "abcd"); },
         OpcUAStatusCode::Bad_TcpMessageTypeInvalid},
        {"size above the receive buffer", [](uint32_t) { return std::string("MSGF") + U32(16385); },
         OpcUAStatusCode::Bad_TcpMessageTooLarge},
        {"size field of 2 GB", [](uint32_t) { return std::string("MSGF") + U32(0x80000000); },
         OpcUAStatusCode::Bad_TcpMessageTooLarge},
        {"more chunks than announced",
         [&](uint32_t c) {
             std::string s;
             // With `<=` this makes 1025 chunks, one more than the 1024 announced. One-byte bodies
             // keep the message far below the size limit.
             for (uint32_t i = 0; i <= OpcUAConnectionProtocol::MaxChunkCount; ++i)
                 s += Symmetric("MSG", 'C', c, 7, 52 + i, 2, "x");
             return s;
         },
         OpcUAStatusCode::Bad_TcpMessageTooLarge},
        {"message beyond the announced size",
         [&](uint32_t c) {
             std::string const big(65000, 'y');
             std::string s;
             // Adds chunks until the total passes 16,777,216 bytes: 258 chunks hold 16,770,000, so
             // a 259th is added and makes 16,835,000. That is well under 1024 chunks, and each
             // 65,024-byte frame fits the 65536 buffer set for this row.
             for (uint32_t i = 0; i * big.size() <= OpcUAConnectionProtocol::MaxMessageSize; ++i)
                 s += Symmetric("MSG", 'C', c, 7, 52 + i, 2, big);
             return s;
         },
         OpcUAStatusCode::Bad_TcpMessageTooLarge, 65536},
        {"MSG on another channel", [&](uint32_t c) { return Symmetric("MSG", 'F', c + 1, 7, 52, 2, chunk); },
         OpcUAStatusCode::Bad_TcpSecureChannelUnknown},
        {"OPN Renew on another channel", [](uint32_t c) { return OpnNone(c + 1, 52, 2, "renew"); },
         OpcUAStatusCode::Bad_TcpSecureChannelUnknown},
        {"unknown token id", [&](uint32_t c) { return Symmetric("MSG", 'F', c, 8, 52, 2, chunk); },
         OpcUAStatusCode::Bad_SecureChannelTokenUnknown},
        {"sequence number skipped", [&](uint32_t c) { return Symmetric("MSG", 'F', c, 7, 53, 2, chunk); },
         OpcUAStatusCode::Bad_SequenceNumberInvalid},
        {"sequence number repeated", [&](uint32_t c) { return Symmetric("MSG", 'F', c, 7, 51, 2, chunk); },
         OpcUAStatusCode::Bad_SequenceNumberInvalid},
        {"CLO with a wrong sequence number", [](uint32_t c) { return Symmetric("CLO", 'F', c, 7, 60, 2, ""); },
         OpcUAStatusCode::Bad_SequenceNumberInvalid},
        {"size smaller than the MSG headers", [](uint32_t) { return Frame("MSG", 'F', "short"); },
         OpcUAStatusCode::Bad_DecodingError},
    };
    for (Refusal const& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        ServerOwner server;
        std::string const head = Frame("HEL", 'F', HelloBody()) + OpnNone(0, 51, 1, "opn-request");
        ASSERT_EQ(server.ProcessReceivedData(static_cast<unsigned>(head.size()), head.data()), 0u);
        // Set only after the handshake, so the HEL and OPN are handled under the default size in
        // each row.
        server.SetReceiveBufferSize(refusal.receiveBufferSize);
        size_t const delivered = server.m_Events.size();
        // More bytes follow the refused ones in the same call. They must neither replace the error
        // code nor reach the owner.
        std::string const bytes = refusal.bytes(server.GetSecurityChannelId())
            + Symmetric("MSG", 'F', server.GetSecurityChannelId(), 7, 9999, 9, "after");
        EXPECT_EQ(server.ProcessReceivedData(static_cast<unsigned>(bytes.size()), bytes.data()),
                  OpcUAConnectionProtocol::ResultReportError);
        EXPECT_EQ(server.GetErrorCode(), refusal.code);
        // Also covers the chunk rows: the parts collected before the refusal are not handed over
        // as a message.
        EXPECT_EQ(server.m_Events.size(), delivered);
        EXPECT_FALSE(server.GetErrorText().empty());
    }
}

TEST(OpcUAConnectionProtocol, UnknownSecurityPolicyIsRejectedWithText)
{
    RecordingProtocol server(false, 16384, 16384);
    // The same call with the None URI succeeds first, so the refusal below comes from the URI
    // alone.
    EXPECT_EQ(server.SetSecurityPolicy(NoneUri, false, nullptr, ""), 0u);
    EXPECT_EQ(server.SetSecurityPolicy("http://example.invalid/UA/SecurityPolicy#Rot13", false, nullptr, ""),
              OpcUAStatusCode::Bad_SecurityPolicyRejected);
    EXPECT_NE(server.GetErrorText().find("#Rot13"), std::string::npos);
}

TEST(OpcUAConnectionProtocol, RefusedOpenSecureChannelEndsAfterTheOwnersErr)
{
    class Refusing : public RecordingProtocol {
    public:
        Refusing() : RecordingProtocol(false, 16384, 16384) { m_AcceptOPN = false; }
        bool OpcUACpReceiveOPNAlgorithm(unsigned channelId, OpcUAAsymetricAlgorithm const& algorithm) override
        {
            // Records the ALG line; the answer to the protocol is the `false` returned below,
            // after the ERR has been sent.
            RecordingProtocol::OpcUACpReceiveOPNAlgorithm(channelId, algorithm);
            BinaryOutputBuffer err = BufferOf(U32(0x80120000) + U32(0));
            SendUARequest(6, "ERR", &err);
            return false;
        }
    } server;
    std::string const bytes = Frame("HEL", 'F', HelloBody()) + OpnNone(0, 51, 1, "opn-request");
    // No closing state is set here, unlike in the ERR test: refusing the algorithm is enough for
    // ProcessReceivedData to end with ResultErrorSent.
    EXPECT_EQ(server.ProcessReceivedData(static_cast<unsigned>(bytes.size()), bytes.data()),
              OpcUAConnectionProtocol::ResultErrorSent);
    // ALG being the last event shows that the OPN body was never handed to the owner.
    EXPECT_EQ(server.m_Events.back(), "ALG own " + NoneUri + " 0 0");
}

TEST(OpcUAConnectionProtocol, RenewKeepsThePreviousTokenUntilTheNewOneIsUsed)
{
    int64_t now = 0;
    ServerOwner server;
    // The clock reads `now` by reference, so assigning to the variable moves the protocol's time.
    server.SetClock([&] { return now; });
    std::string head = Frame("HEL", 'F', HelloBody()) + OpnNone(0, 51, 1, "opn-request");
    ASSERT_EQ(server.ProcessReceivedData(static_cast<unsigned>(head.size()), head.data()), 0u);
    uint32_t const c = server.GetSecurityChannelId();
    // Stands for a renewal without a second OPN on the wire: 8 becomes current with a lifetime of
    // 1000 ms, and 7 becomes the previous token.
    server.SetCurrentTokenId(8, 1000);
    auto feed = [&](std::string const& bytes) {
        return server.ProcessReceivedData(static_cast<unsigned>(bytes.size()), bytes.data());
    };
    EXPECT_EQ(feed(Symmetric("MSG", 'F', c, 7, 52, 2, "old")), 0u);
    // The first message with token 8 retires token 7. The next frame has the correct sequence
    // number 54, so only its token can be the reason for the refusal.
    EXPECT_EQ(feed(Symmetric("MSG", 'F', c, 8, 53, 3, "new")), 0u);
    EXPECT_EQ(feed(Symmetric("MSG", 'F', c, 7, 54, 4, "old again")), OpcUAConnectionProtocol::ResultReportError);
    EXPECT_EQ(server.GetErrorCode(), OpcUAStatusCode::Bad_SecureChannelTokenUnknown);

    // 125 % of the lifetime.
    ServerOwner expiring;
    expiring.SetClock([&] { return now; });
    ASSERT_EQ(expiring.ProcessReceivedData(static_cast<unsigned>(head.size()), head.data()), 0u);
    uint32_t const e = expiring.GetSecurityChannelId();
    expiring.SetCurrentTokenId(8, 1000);
    // 1000 ms and a quarter more: at 1250 the token is still good, and one millisecond later it is
    // refused.
    now += 1250;
    std::string const inTime = Symmetric("MSG", 'F', e, 8, 52, 2, "in time");
    EXPECT_EQ(expiring.ProcessReceivedData(static_cast<unsigned>(inTime.size()), inTime.data()), 0u);
    now += 1;
    std::string const late = Symmetric("MSG", 'F', e, 8, 53, 3, "late");
    EXPECT_EQ(expiring.ProcessReceivedData(static_cast<unsigned>(late.size()), late.data()),
              OpcUAConnectionProtocol::ResultReportError);
    EXPECT_EQ(expiring.GetErrorCode(), OpcUAStatusCode::Bad_SecureChannelTokenUnknown);
}

TEST(OpcUAConnectionProtocol, SequenceNumbersMayWrapBelow1024)
{
    ServerOwner server;
    std::string const head = Frame("HEL", 'F', HelloBody()) + OpnNone(0, 0xFFFFFFFE, 1, "opn-request");
    ASSERT_EQ(server.ProcessReceivedData(static_cast<unsigned>(head.size()), head.data()), 0u);
    uint32_t const c = server.GetSecurityChannelId();
    // 0xFFFFFFFF is the regular successor of the OPN's number. The jump to 3 is accepted only as a
    // wrap; elsewhere a gap such as 51 to 53 is an error.
    std::string const bytes = Symmetric("MSG", 'F', c, 7, 0xFFFFFFFF, 2, "a") + Symmetric("MSG", 'F', c, 7, 3, 3, "b");
    EXPECT_EQ(server.ProcessReceivedData(static_cast<unsigned>(bytes.size()), bytes.data()), 0u);
    EXPECT_EQ(server.m_Events.back(), "MSG 3 1 " + Hex("b"));
}

TEST(OpcUAConnectionProtocol, IdleConnectionsCloseAfterTenSeconds)
{
    struct Case {
        char const* name;
        bool hello;
        bool open;
        int64_t closesAt; // -1: never
    };
    for (Case const& c : std::vector<Case> {{"no Hello", false, false, 10000},
                                            {"no OpenSecureChannel after the Acknowledge", true, false, 10500},
                                            {"open channel", true, true, -1}}) {
        SCOPED_TRACE(c.name);
        int64_t now = 0;
        ServerOwner server;
        server.SetClock([&] { return now; });
        // Moving on by 500 ms separates the two starting points: without a Hello the ten seconds
        // count from 0 and end at 10000, with one they count from the Hello and end at 10500.
        now = 500;
        if (c.hello) {
            std::string const hello = Frame("HEL", 'F', HelloBody());
            ASSERT_EQ(server.ProcessReceivedData(static_cast<unsigned>(hello.size()), hello.data()), 0u);
        }
        if (c.open) {
            std::string const opn = OpnNone(0, 1, 1, "x");
            ASSERT_EQ(server.ProcessReceivedData(static_cast<unsigned>(opn.size()), opn.data()), 0u);
        }
        // Steps of 250 hit both deadlines exactly, so 9750 must still give 0 and 10000
        // ResultClosed. The loop variable is also the clock, and the result has to stay the same
        // after the deadline.
        for (now = 500; now <= 30000; now += 250) {
            unsigned const expected = c.closesAt >= 0 && now >= c.closesAt ? OpcUAConnectionProtocol::ResultClosed : 0u;
            ASSERT_EQ(server.CheckIdleTimeout(), expected) << now;
        }
    }
}

// A client role talking to a server role in memory: the client learns the
// channel and token from the OPN response and chunks what it sends.
class ClientOwner : public RecordingProtocol {
public:
    // Larger buffers than the server's 16384, so that the Acknowledge has something to reduce.
    ClientOwner() : RecordingProtocol(true, 65536, 65536) {}
};

class TokenServer : public ServerOwner {
public:
    unsigned OpcUACpReceiveOPNMessage(unsigned channelId, unsigned size, CBinaryInput& body) override
    {
        // Calls the recording base directly and passes over ServerOwner, which would set token 7
        // and send a plain-text response. The client reads its channel and token out of this body,
        // so it has to be a properly encoded one.
        RecordingProtocol::OpcUACpReceiveOPNMessage(channelId, size, body);
        SetCurrentTokenId(42);
        OpcUAOpenSecureChannelResponse response;
        response.m_SecurityToken.m_ChannelId = channelId;
        response.m_SecurityToken.m_TokenId = 42;
        response.m_SecurityToken.m_RevisedLifetime = 600000;
        BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
        // The encoding's node id goes in front of the structure and tells the receiver which type
        // follows.
        OpcUANodeId(0, OpcUAOpenSecureChannelResponse::UABinaryEncoding).SaveUAItem(out);
        response.SaveUAItem(out);
        return SendUAOPNRequest(GetRxMessageSequenceHeader().m_RequestId, OpcUAAsymetricAlgorithm {NoneUri, {}, {}},
                                &out);
    }
};

TEST(OpcUAConnectionProtocol, ClientAndServerRolesTalk)
{
    ClientOwner client;
    TokenServer server;
    auto toServer = [&] {
        std::string bytes;
        // The swap empties the sender's buffer, so each byte is delivered once and the next call
        // carries only new output.
        bytes.swap(client.m_Written);
        return server.ProcessReceivedData(static_cast<unsigned>(bytes.size()), bytes.data());
    };
    auto toClient = [&] {
        std::string bytes;
        bytes.swap(server.m_Written);
        return client.ProcessReceivedData(static_cast<unsigned>(bytes.size()), bytes.data());
    };
    BinaryOutputBuffer hello = BufferOf(HelloBody(65536, 65536));
    ASSERT_EQ(client.SendUARequest(1, "HEL", &hello), 0u);
    ASSERT_EQ(toServer(), 0u);
    ASSERT_EQ(toClient(), 0u);
    EXPECT_EQ(client.m_Events.at(0).substr(0, 5), "CP 2 ");
    // The client's 65536 is cut to the receive buffer the server announced.
    EXPECT_EQ(client.GetSendBufferSize(), 16384u);

    BinaryOutputBuffer opn = BufferOf("opn-request");
    ASSERT_EQ(client.SendUAOPNRequest(client.GetNextRequestId(), OpcUAAsymetricAlgorithm {NoneUri, {}, {}}, &opn), 0u);
    ASSERT_EQ(toServer(), 0u);
    ASSERT_EQ(toClient(), 0u);
    EXPECT_EQ(client.GetSecurityChannelId(), server.GetSecurityChannelId());
    EXPECT_EQ(client.GetCurrentTokenId(), 42u);
    EXPECT_EQ(client.GetSecurityPolicy(), 1u);

    // 40,000 bytes in chunks of the server's receive buffer size.
    OpcUAConnectionProtocol::MSGToSend message(client.GetNextRequestId());
    std::string body;
    // The alphabet repeats every 26 bytes, which does not divide a chunk's 16360, so chunks that
    // were lost or exchanged would show in the comparison.
    for (int i = 0; i < 40000; ++i)
        body += char('a' + i % 26);
    message.m_Body.Write(body.data(), static_cast<unsigned>(body.size()));
    ASSERT_EQ(client.SendUAMSG(std::move(message)), 0u);
    // A copy, because toServer takes the bytes out of m_Written.
    std::string const wire = client.m_Written;
    // Each chunk has 24 bytes of headers, leaving 16360 for the body: 16360 + 16360 + 7280 =
    // 40000, hence three chunks.
    ASSERT_EQ(wire.size(), body.size() + 3 * 24);
    EXPECT_EQ(wire.substr(0, 4), "MSGC");
    EXPECT_EQ(ReadU32(wire, 4), 16384u);
    EXPECT_EQ(wire.substr(16384, 4), "MSGC");
    EXPECT_EQ(wire.substr(2 * 16384, 4), "MSGF");
    // Sequence numbers rise by one from the OPN's 1; the request id is 2.
    for (uint32_t i = 0; i < 3; ++i) {
        // Offsets within a chunk: size at 4, channel at 8, token at 12, sequence number at 16,
        // request id at 20.
        EXPECT_EQ(ReadU32(wire, i * 16384 + 12), 42u);
        EXPECT_EQ(ReadU32(wire, i * 16384 + 16), 2 + i);
        EXPECT_EQ(ReadU32(wire, i * 16384 + 20), 2u);
    }
    ASSERT_EQ(toServer(), 0u);
    // The event line shows only "..." for bodies over 64 bytes, so the joined body itself is
    // compared.
    EXPECT_EQ(server.m_LastBody, body);

    // The answer reuses the id of the request just received, 2, which the client's event shows
    // again.
    OpcUAConnectionProtocol::MSGToSend answer(server.GetRxMessageSequenceHeader().m_RequestId);
    answer.m_Body.Write("done", 4);
    ASSERT_EQ(server.SendUAMSG(std::move(answer)), 0u);
    ASSERT_EQ(toClient(), 0u);
    EXPECT_EQ(client.m_Events.back(), "MSG 2 4 " + Hex("done"));

    BinaryOutputBuffer close = BufferOf("close");
    ASSERT_EQ(client.SendUACLO(client.GetNextRequestId(), &close), 0u);
    EXPECT_EQ(toServer(), OpcUAConnectionProtocol::ResultCloseReceived);
}

} // namespace

} // namespace ZV_TEST_FILE_ID
