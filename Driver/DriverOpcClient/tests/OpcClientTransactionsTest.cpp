// The transactions against the answers a server may give: the Hello's
// Acknowledge and ERR, service responses, ServiceFaults, ERR frames, bodies
// that do not decode and answers of the wrong kind; the write whose result
// refuses a value; the status-code texts.
#include "DeviceErrorOpcUAStatusCode.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "OpcUAStatusCodes.h"
#include "OpcUATransactions.h"
#include "TagCompletionCodes.h"

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ZV_TEST_FILE_ID {

// Drives the transaction classes without a socket or a running plug-in. RunOnce begins a
// transaction, lets it build its request and then hands it one reply; the tests compare the
// completion code, the device error code and the request bytes with what each row expects. Bytes,
// Encoded and U32 make the reply bodies, so a reply can be valid, cut short or of the wrong
// service. The kind of a reply travels beside its bytes as a hint, which allows the same bytes to
// be tried under different kinds.
std::string Bytes(BinaryOutputBuffer const& buffer)
{
    std::string out;
    buffer.BeginRead();
    unsigned char const* data = nullptr;
    unsigned length = 0;
    while (buffer.ReadNoCopy(data, length)) {
        out.append(reinterpret_cast<char const*>(data), length);
        buffer.ReadAdvance(length);
    }
    return out;
}

// Puts the encoding node id in front of the message, as service and OpenSecureChannel bodies need
// it. The Hello rows call Bytes on a bare message instead, since an Acknowledge has no such id.
template <class T>
std::string Encoded(T const& message)
{
    BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
    OpcUANodeId(0, T::UABinaryEncoding).SaveUAItem(out);
    message.SaveUAItem(out);
    return Bytes(out);
}

// Little-endian, as OPC UA binary encodes integers: 0x807E0000 becomes the bytes 00 00 7E 80. The
// shift binds tighter than the mask, so each byte is shifted down first and then cut out.
std::string U32(uint32_t v)
{
    return std::string {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}

// The hint starts at -1, a value no test expects, since the expected ones are 0, 1 and 2.
struct Exchange {
    std::string request;
    int sendHint = -1;
    bool finished = false;
};

// Builds the request, then hands the transaction one reply of that kind.
Exchange RunOnce(CChannelTrans& transaction, int replyKind, std::string const& reply)
{
    // The calls keep the order of a real exchange: begin, build the request, process the reply. A
    // transaction is used for one run only, so the tests create a new one for each row.
    Exchange run;
    EXPECT_TRUE(transaction.BeginTransaction(7));
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    MessageHintsSend hints;
    transaction.BuildRequestFrame(0, frame, hints);
    // Slot 0 of the send hints tells what kind of message the request is: the tests expect 0 for a
    // Hello, 1 for an OpenSecureChannel and 2 for a service request.
    run.sendHint = hints.GetIntValue(0);
    for (unsigned i = 0; i < frame.GetLength(); ++i)
        run.request += char(frame.GetByte(i));
    MessageHintsReceive received(0);
    // Slot 0 of the receive hints carries the reply's kind, on a numbering of its own. In the rows
    // below 2 is an Acknowledge, 3 an OpenSecureChannel answer, 5 a service answer and 6 an ERR.
    received.SetIntValue(0, replyKind);
    IORxFrameByteArray const replyFrame(reinterpret_cast<unsigned char const*>(reply.data()),
                                        static_cast<unsigned>(reply.size()));
    unsigned consumed = 0;
    run.finished = transaction.ProcessReplyFrame(0, received, replyFrame, consumed);
    return run;
}

std::string Text(uint32_t status)
{
    std::string text;
    DeviceErrorOpcUAStatusCode(status).GetErrorText(text);
    return text;
}

TEST(OpcClientTransactions, HelloTakesTheAcknowledgeOrFailsWithTheErrorStatus)
{
    CFakeTransactionHost host;
    OpcUAHelloResponse acknowledge;
    // Differs from the 65536 offered in the request, so the success row shows that the value was
    // taken from the reply.
    acknowledge.m_ReceiveBufferSize = 8192;
    BinaryOutputBuffer ack(BinaryStringLengthNotAllowed);
    acknowledge.SaveUAItem(ack);
    struct Row {
        char const* name;
        int kind;
        std::string reply;
        uint8_t code;
        uint32_t deviceError;
    };
    // An ERR body is a status followed by a reason string, and the length 0xFFFFFFFF means a null
    // string. One byte cannot hold the four-byte status, so the short ERR is a format error
    // without a device error. The last row sends a perfectly good Acknowledge under kind 5: there
    // the kind alone causes the failure.
    Row const rows[] = {
        {"an Acknowledge", 2, Bytes(ack), TagCompletionSuccess, 0},
        {"an ERR", 6, U32(0x807E0000) + U32(0xFFFFFFFF), TagCompletionDeviceError, 0x807E0000},
        {"a short ERR", 6, "\x01", TagCompletionReplyFormatError, 0},
        {"a cut Acknowledge", 2, Bytes(ack).substr(0, 10), TagCompletionReplyFormatError, 0},
        {"an answer of another kind", 5, Bytes(ack), TagCompletionReplyFormatError, 0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        OpcUATransHello hello(host, {1, 1}, 65536, 65536, "opc.tcp://127.0.0.1:4840");
        Exchange const run = RunOnce(hello, row.kind, row.reply);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.sendHint, 0);
        EXPECT_EQ(hello.GetCompletionCode(), row.code) << hello.GetErrorText();
        EXPECT_EQ(hello.GetDeviceErrorCode(), row.deviceError);
        if (row.code == TagCompletionSuccess)
            EXPECT_EQ(hello.GetHelloResponse().m_ReceiveBufferSize, 8192u);
    }
    // A further run, this time for the request: the bytes are decoded again to see that both
    // buffer sizes and the URL went out as given. No encoding id is read first, because a Hello
    // has none.
    OpcUATransHello hello(host, {1, 1}, 65536, 65536, "opc.tcp://127.0.0.1:4840");
    Exchange const run = RunOnce(hello, 2, Bytes(ack));
    OpcUAHelloRequest sent;
    BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed,
                                   reinterpret_cast<unsigned char const*>(run.request.data()),
                                   static_cast<unsigned>(run.request.size()));
    sent.LoadUAItem(in);
    EXPECT_EQ(sent.m_ReceiveBufferSize, 65536u);
    EXPECT_EQ(sent.m_SendBufferSize, 65536u);
    EXPECT_EQ(sent.m_EndpointUrl.GetString(), "opc.tcp://127.0.0.1:4840");
}

TEST(OpcClientTransactions, MessagesFailWithTheServersStatus)
{
    CFakeTransactionHost host;
    OpcUAReadResponse good;
    // One result for the one node that each row requests.
    good.m_Results.resize(1);
    OpcUAReadResponse refused;
    refused.m_ResponseHeader.m_ServiceResult = 0x80280000;
    OpcUAServiceFault fault;
    fault.m_ResponseHeader.m_ServiceResult = 0x800D0000;
    OpcUAWriteResponse other;
    struct Row {
        char const* name;
        int kind;
        std::string reply;
        uint8_t code;
        uint32_t deviceError;
    };
    // A status sent by the server, in a response header, a ServiceFault or an ERR, ends as a
    // device error with that status. Here the ERR has no reason string at all and its status still
    // counts. A body that cannot be used is a format error, with a status chosen on the client
    // side: the 12 bytes of the cut response end inside its header. A frame of the wrong kind
    // leaves the device error at 0.
    Row const rows[] = {
        {"a good response", 5, Encoded(good), TagCompletionSuccess, 0},
        {"a bad service result", 5, Encoded(refused), TagCompletionDeviceError, 0x80280000},
        {"a ServiceFault", 5, Encoded(fault), TagCompletionDeviceError, 0x800D0000},
        {"an ERR frame", 6, U32(0x80820000), TagCompletionDeviceError, 0x80820000},
        {"the response of another service", 5, Encoded(other), TagCompletionReplyFormatError,
         OpcUAStatusCode::Bad_UnknownResponse},
        {"a cut response", 5, Encoded(good).substr(0, 12), TagCompletionReplyFormatError,
         OpcUAStatusCode::Bad_DecodingError},
        {"an OpenSecureChannel answer", 3, Encoded(good), TagCompletionReplyFormatError, 0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        auto message = std::make_unique<OpcUAMessageRead>();
        // The request has to be filled in before the message is moved into the transaction, after
        // which the local pointer is null.
        message->Req().m_NodesToRead.resize(1);
        OpcUATransMessage read(host, {1, 1}, std::move(message), OpcUANodeId(1, 77));
        EXPECT_EQ(read.GetTransactionName(), "ReadRequest");
        Exchange const run = RunOnce(read, row.kind, row.reply);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.sendHint, 2);
        EXPECT_EQ(read.GetCompletionCode(), row.code) << read.GetErrorText();
        EXPECT_EQ(read.GetDeviceErrorCode(), row.deviceError);
        // The request went out with the session's token and the run's
        // request number as its handle.
        OpcUAReadRequest sent;
        BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed,
                                       reinterpret_cast<unsigned char const*>(run.request.data()),
                                       static_cast<unsigned>(run.request.size()));
        // The encoding id comes first in the body and must be consumed before the request itself
        // can be decoded.
        OpcUANodeId encoding;
        encoding.LoadUAItem(in);
        EXPECT_TRUE(encoding.IsInteger(OpcUAReadRequest::UABinaryEncoding));
        sent.LoadUAItem(in);
        EXPECT_EQ(sent.m_RequestHeader.m_AuthenticationToken, OpcUANodeId(1, 77));
        EXPECT_EQ(sent.m_RequestHeader.m_RequestHandle, read.GetRequestNumber());
    }
}

TEST(OpcClientTransactions, OpenSecureChannelWantsItsOwnAnswer)
{
    CFakeTransactionHost host;
    OpcUAOpenSecureChannelResponse opened;
    opened.m_SecurityToken.m_RevisedLifetime = 3600000;
    struct Row {
        char const* name;
        int kind;
        uint8_t code;
    };
    // Both rows send the same bytes, so the kind of the frame is all that separates success from
    // failure.
    Row const rows[] = {
        {"an OpenSecureChannel answer", 3, TagCompletionSuccess},
        {"a service answer", 5, TagCompletionReplyFormatError},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        auto message = std::make_unique<OpcUAMessageOpenSecureChannel>();
        // Request type 1 is what makes the transaction count as a renewal; the null node id below
        // means that no session token goes with it.
        message->Req().m_RequestType = 1;
        OpcUATransOpenSecureChannel open(host, {1, 1}, std::move(message), OpcUANodeId());
        EXPECT_TRUE(open.IsRenewal());
        Exchange const run = RunOnce(open, row.kind, Encoded(opened));
        EXPECT_EQ(run.sendHint, 1);
        EXPECT_EQ(open.GetCompletionCode(), row.code);
    }
}

// The command of a write completes with the first refused value's status,
// as the completion code that says why where there is one: never as no
// communication, since the server answered.
TEST(OpcClientTransactions, AWriteResultOtherThanGoodFailsTheWrite)
{
    CFakeTransactionHost host;
    struct Row {
        char const* name;
        std::vector<uint32_t> results;
        uint8_t code;
        uint32_t deviceError;
    };
    // Two statuses share one completion code: 0x803B0000 and 0x801F0000 both give access denied.
    // The last two rows have no code of their own and fall back to the general device error. The
    // device error keeps the server's exact status in every refused row. In the third row the
    // leading 0 is good and skipped, so the second value's status decides.
    Row const rows[] = {
        {"accepted", {0}, TagCompletionSuccess, 0},
        {"not writable", {0x803B0000}, TagCompletionAccessDenied, 0x803B0000},
        {"the second a type mismatch", {0, 0x80740000}, TagCompletionTypeMismatch, 0x80740000},
        {"out of range", {0x803C0000}, TagCompletionOutOfRange, 0x803C0000},
        {"user access denied", {0x801F0000}, TagCompletionAccessDenied, 0x801F0000},
        {"a device failure", {0x808B0000}, TagCompletionDeviceError, 0x808B0000},
        {"node unknown", {0x80340000}, TagCompletionDeviceError, 0x80340000},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        auto message = std::make_unique<OpcUAMessageWrite>();
        // As many nodes as results, so that each result has a value it belongs to.
        message->Req().m_NodesToWrite.resize(row.results.size());
        OpcUATransMessage write(host, {1, 1}, std::move(message), OpcUANodeId());
        OpcUAWriteResponse response;
        for (uint32_t const result : row.results)
            response.m_Results.push_back(result);
        RunOnce(write, 5, Encoded(response));
        // This test completes the transaction before reading its codes, a step the other tests
        // leave out.
        write.CompleteTransaction();
        EXPECT_EQ(write.GetCompletionCode(), row.code);
        EXPECT_EQ(write.GetDeviceErrorCode(), row.deviceError);
    }
}

TEST(OpcClientTransactions, StatusCodeTexts)
{
    // A known status gives its name, a colon and a sentence. One without an entry still shows its
    // number, as eight hex digits with a trailing h, so it can be looked up.
    EXPECT_EQ(Text(0x80340000), "BadNodeIdUnknown: The node id refers to a node that does not exist in the server "
                                "address space.");
    EXPECT_EQ(Text(0x80050000), "BadCommunicationError: A low level communication error occurred.");
    EXPECT_EQ(Text(0x12345678), "Unknown OPC UA Status Code 12345678h");
    EXPECT_EQ(DeviceErrorOpcUAStatusCode(0x80340000).GetErrorCode(), 0x80340000u);
}

} // namespace ZV_TEST_FILE_ID
