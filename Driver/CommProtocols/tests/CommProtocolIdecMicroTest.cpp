// The IDEC serial link on the loopback port: replies delimited by CR and
// checked by their XOR digits, echoes skipped, errors counted.
#include "CommProtocolIdecMicro.h"

#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "MessageHintsSend.h"
#include "RecordingMessageHandler.h"
#include "TestClock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

constexpr unsigned char ENQ = 0x05, ACK = 0x06, NAK = 0x15, CR = 0x0D, LF = 0x0A;

// lead, text, the XOR of lead and text as two hex digits, CR.
Bytes Message(unsigned char lead, std::string const& text, bool goodCheck = true)
{
    // The lead byte goes in first so that the XOR below includes it. For ACK and "01D0123" the
    // check is 0x43, and the whole message is 1 + 7 + 2 + 1 = 11 bytes.
    Bytes bytes {lead};
    bytes.insert(bytes.end(), text.begin(), text.end());
    unsigned char check = 0;
    for (unsigned char b : bytes)
        check ^= b;
    // Flipping one bit after the XOR keeps two valid hex digits that cannot match, so the row
    // tests the comparison and not the parsing of the digits.
    if (!goodCheck)
        check ^= 0x01;
    char hex[3];
    std::snprintf(hex, sizeof(hex), "%02X", check);
    bytes.push_back(static_cast<unsigned char>(hex[0]));
    bytes.push_back(static_cast<unsigned char>(hex[1]));
    bytes.push_back(CR);
    return bytes;
}

// Uppercase digits without separators, the form in which the recording handler describes the bytes
// of a message.
std::string Hex(Bytes const& bytes)
{
    std::string text;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof(hex), "%02X", b);
        text += hex;
    }
    return text;
}

// The protocol number selects which lead bytes open a message. With 0, ACK and NAK replies are
// forwarded and ENQ messages are skipped as echoes; with 1, an ENQ message is forwarded and an ACK
// is discarded.
struct Link {
    explicit Link(int idecProtocol = 0) : protocol(&port, &handler, "IDEC", idecProtocol, false)
    {
        port.SetCommProtocol(&protocol);
    }
    CTestClock clock;
    CLoopbackPort port {clock};
    CRecordingMessageHandler handler;
    CommProtocolIdecMicro protocol;
};

// Concatenates the parts in order, so a row can put an echo or a stray byte in front of a reply.
Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (auto const& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace

TEST(IdecMicro, ReceivePaths)
{
    Bytes const reply = Message(ACK, "01D0123");
    Bytes const nakReply = Message(NAK, "0102");
    Bytes const echo = Message(ENQ, "01RD");
    Bytes const bad = Message(ACK, "01D0123", false);
    // Forwarded messages keep their lead, check digits and CR, and discard counts include the CR,
    // so the bad reply counts all 11 bytes. The least that passes is four bytes: ACK, its own
    // value as the digits "06", and CR. Two or three bytes give error 0 rather than the check
    // error 2.
    struct Case {
        char const* name;
        int protocol;
        Bytes bytes;
        Lines calls;
    } const cases[] = {
        {"ACK reply forwarded whole", 0, reply, {"ProcessRxMessage(" + Hex(reply) + ")"}},
        {"NAK reply forwarded whole", 0, nakReply, {"ProcessRxMessage(" + Hex(nakReply) + ")"}},
        {"echo skipped without report", 0, Join({echo, reply}), {"ProcessRxMessage(" + Hex(reply) + ")"}},
        {"LF ignored", 0, Join({{LF}, reply}), {"ProcessRxMessage(" + Hex(reply) + ")"}},
        {"wrong check", 0, bad, {"ReportCommunicationError(2)", "ReportDiscardedBytes(11)"}},
        {"lone CR in idle", 0, {CR}, {"ReportDiscardedBytes(1)"}},
        {"ACK CR is too short", 0, {ACK, CR}, {"ReportCommunicationError(0)", "ReportDiscardedBytes(2)"}},
        {"ACK digit CR is too short", 0, {ACK, '6', CR}, {"ReportCommunicationError(0)", "ReportDiscardedBytes(3)"}},
        {"shortest reply: ACK and its check", 0, Message(ACK, ""), {"ProcessRxMessage(0630360D)"}},
        {"ENQ message with protocol 1", 1, echo, {"ProcessRxMessage(" + Hex(echo) + ")"}},
        {"ACK discarded with protocol 1", 1, {ACK}, {"ReportDiscardedBytes(1)"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs its own link, since the protocol number is fixed at construction and a
        // part reply would carry over.
        Link link(c.protocol);
        link.port.Deliver(c.bytes);
        EXPECT_EQ(link.handler.Describe(false), c.calls);
    }
}

TEST(IdecMicro, ReplyInPiecesAfterTheRequest)
{
    Link link;
    IOTxFrameBuffer request;
    request.ResetTxFrame();
    Bytes const bytes = Message(ENQ, "01RD");
    request.PutBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
    link.protocol.SendDataMessage(request, MessageHintsSend());
    ASSERT_EQ(link.port.GetSends().size(), 1u);
    EXPECT_EQ(link.port.GetSends()[0].bytes, bytes);
    EXPECT_EQ(link.port.GetSends()[0].flag, 0);
    Bytes const reply = Message(ACK, "010A");
    // The reply comes in byte by byte while the request's send is still pending, so receiving must
    // not wait for the send to complete.
    for (unsigned char b : reply)
        link.port.Deliver({b});
    link.port.CompleteSend();
    // The order matters: the report of zero discarded bytes comes from starting the request with
    // nothing buffered, then the reply is forwarded, and the completion comes last because
    // CompleteSend is called last.
    EXPECT_EQ(link.handler.Describe(false),
              (Lines {"ReportDiscardedBytes(0)", "ProcessRxMessage(" + Hex(reply) + ")", "TxMessageComplete(0, 0)"}));
}

TEST(IdecMicro, NewRequestDropsAPartReply)
{
    Link link;
    // Without a CR these three bytes stay in the receive buffer as the start of a reply.
    link.port.Deliver({ACK, '0', '1'});
    IOTxFrameBuffer request;
    request.ResetTxFrame();
    // One byte is enough as a request, because the test looks at what sending does to the receive
    // side and not at what goes out.
    request.PutUint8(ENQ);
    link.protocol.SendDataMessage(request, MessageHintsSend());
    // The stale bytes are reported with their count but without a communication error. If they
    // were kept, they would be joined to the answer to the new request.
    EXPECT_EQ(link.handler.Describe(false), (Lines {"ReportDiscardedBytes(3)"}));
    EXPECT_EQ(link.protocol.GetRxState(), CommProtocolIdecMicro::RxIdle);
}

TEST(IdecMicro, BufferOverrun)
{
    Link link;
    Bytes bytes {ACK};
    // Resizing keeps the ACK and appends 512 '0' characters. With no CR the reply has no end, and
    // the whole run of 513 bytes is reported as one discard.
    bytes.resize(513, '0');
    link.port.Deliver(bytes);
    EXPECT_EQ(link.handler.Describe(false), (Lines {"ReportCommunicationError(0)", "ReportDiscardedBytes(513)"}));
    EXPECT_EQ(link.handler.GetLogLines(), (Lines {"**** Buffer overrun"}));
    link.handler.Clear();
    // The link starts afresh with the next reply.
    Bytes const reply = Message(ACK, "01");
    link.port.Deliver(reply);
    EXPECT_EQ(link.handler.GetMessages(), (std::vector<Bytes> {reply}));
}

TEST(IdecMicro, CheckErrorLogText)
{
    Link link;
    // The two digits before the CR are taken as the check and the rest as covered bytes, so "00"
    // is compared with the XOR of ACK, '0' and '1'.
    link.port.Deliver({ACK, '0', '1', '0', '0', CR});
    // ACK ^ '0' ^ '1' = 0x07
    EXPECT_EQ(link.handler.GetLogLines(), (Lines {"**** Rx frame CRC error ExpectedBCC 0x07, RxBCC 0x00"}));
}

TEST(IdecMicro, LinkFailureForgetsThePartReply)
{
    Link link;
    link.port.Deliver({ACK, '0'});
    link.port.FailLink();
    Bytes const reply = Message(ACK, "01");
    link.port.Deliver(reply);
    // The two early bytes disappear without a discard report, and the new reply is forwarded
    // whole. Had they stayed, they would stand in front of its ACK and spoil its framing.
    EXPECT_EQ(link.handler.Describe(false), (Lines {"ProcessRxMessage(" + Hex(reply) + ")"}));
}

}  // namespace ZV_TEST_FILE_ID
