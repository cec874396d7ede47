// The OPC UA client link over the loopback port, with the server role of the
// OPC UA stack answering on the other side: the send queue (one frame at the
// port at a time), the receive hints of each kind of answer, the send hints
// that send nothing, and a new connection after the old one failed.
#include "CommProtocolOpcUAClient.h"

#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "MessageHintsSend.h"
#include "OpcUATestServerConnection.h"
#include "RecordingMessageHandler.h"
#include "TestClock.h"

#include "OpcUAHelloMessages.h"
#include "OpcUAServiceMessages.h"
#include "OpcUAStatusCodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;
using Server = COpcUATestServerConnection;

// The receive hint 0 of each message the handler got.
std::vector<int> ReceiveKinds(CRecordingMessageHandler const& handler)
{
    std::vector<int> kinds;
    for (auto const& call : handler.GetCalls())
        if (call.type == CRecordingMessageHandler::CallType::ProcessRxMessage)
            kinds.push_back(call.hints.GetIntValue(0));
    return kinds;
}

std::string Letters(Bytes const& bytes)
{
    return bytes.size() >= 4 ? std::string(bytes.begin(), bytes.begin() + 4) : std::string();
}

class OpcUAClientLink : public testing::Test {
public:
    void SetUp() override { m_Port.SetCommProtocol(&m_Protocol); }

    // SendDataMessage of the bytes with send hint 0 = kind.
    void Send(int kind, Bytes const& body)
    {
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        frame.PutBytes(body.data(), static_cast<unsigned int>(body.size()));
        MessageHintsSend hints;
        hints.SetIntValue(0, kind);
        m_Protocol.SendDataMessage(frame, hints);
    }
    template <class T> void SendEncoded(int kind, T const& message) { Send(kind, Server::EncodedBody(message)); }
    void SendHello() { Send(CommProtocolOpcUAClient::SendHello, Server::HelloBody("opc.tcp://127.0.0.1:4840")); }
    void SendOpen()
    {
        OpcUAOpenSecureChannelRequest open;
        open.m_SecurityMode = 1;
        open.m_RequestedLifetime = 600000;
        SendEncoded(CommProtocolOpcUAClient::SendOpenSecureChannel, open);
    }
    void SendRead()
    {
        OpcUAReadRequest read;
        read.m_RequestHeader.m_RequestHandle = 7;
        OpcUATypeReadValueId node;
        node.m_NodeId = OpcUANodeId(1, std::string("Level"));
        node.m_AttributeId = 13;
        read.m_NodesToRead.push_back(node);
        SendEncoded(CommProtocolOpcUAClient::SendServiceMessage, read);
    }
    // Completes every send, hands its bytes to the server and the server's
    // answer back to the client; the client's result.
    bool Exchange(Server& server)
    {
        while (m_Port.GetPendingSendCount() > 0) {
            Bytes const bytes = m_Port.GetSends()[m_Port.GetSends().size() - m_Port.GetPendingSendCount()].bytes;
            m_Port.CompleteSend();
            EXPECT_EQ(server.Feed(bytes), 0u) << server.GetErrorText();
            m_SentRequestIds.push_back(server.GetRxMessageSequenceHeader().m_RequestId);
        }
        Bytes const answer = server.TakeWritten();
        return answer.empty() || m_Port.Deliver(answer);
    }
    // Hello and OpenSecureChannel answered by the server.
    void Connect(Server& server)
    {
        SendHello();
        ASSERT_TRUE(Exchange(server));
        SendOpen();
        ASSERT_TRUE(Exchange(server));
    }

    CTestClock m_Clock;
    CLoopbackPort m_Port {m_Clock};
    CRecordingMessageHandler m_Handler;
    CommProtocolOpcUAClient m_Protocol {&m_Port, &m_Handler, "OpcUAClient", false};
    std::vector<uint32_t> m_SentRequestIds;
};

TEST_F(OpcUAClientLink, FramesGoToThePortOneAtATime)
{
    unsigned written = 0;
    EXPECT_EQ(m_Protocol.OpcUACpWriteSocketData("first", 5, written), 0u);
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(m_Protocol.OpcUACpWriteSocketData("second", 6, written), 0u);
    EXPECT_EQ(written, 6u);
    ASSERT_EQ(m_Port.GetSends().size(), 1u);
    EXPECT_EQ(m_Port.GetSends()[0].bytes, Bytes({'f', 'i', 'r', 's', 't'}));

    ASSERT_TRUE(m_Port.CompleteSend());
    ASSERT_EQ(m_Port.GetSends().size(), 2u);
    EXPECT_EQ(m_Port.GetSends()[1].bytes, Bytes({'s', 'e', 'c', 'o', 'n', 'd'}));
    EXPECT_TRUE(m_Protocol.IsSending());

    ASSERT_TRUE(m_Port.CompleteSend());
    EXPECT_FALSE(m_Protocol.IsSending());
    EXPECT_EQ(m_Protocol.GetQueuedFrameCount(), 0u);
    // A completion the port owes no frame moves nothing.
    m_Protocol.IOSendDataComplete();
    EXPECT_EQ(m_Port.GetSends().size(), 2u);

    // The next write goes out at once again, on a reused frame.
    EXPECT_EQ(m_Protocol.OpcUACpWriteSocketData("third", 5, written), 0u);
    ASSERT_EQ(m_Port.GetSends().size(), 3u);
    EXPECT_EQ(m_Port.GetSends()[2].bytes, Bytes({'t', 'h', 'i', 'r', 'd'}));
}

// Each answer reaches the handler as it is, with receive hint 0 telling its
// kind and every other field zero; request ids rise by one from the
// OpenSecureChannel on.
TEST_F(OpcUAClientLink, AnswersReachTheHandlerByKind)
{
    Server server;
    Connect(server);
    SendRead();
    ASSERT_TRUE(Exchange(server));
    ASSERT_EQ(server.SendError(OpcUAStatusCode::Bad_TcpMessageTypeInvalid), 0u);
    ASSERT_TRUE(m_Port.Deliver(server.TakeWritten()));

    EXPECT_EQ(ReceiveKinds(m_Handler), (std::vector<int> {2, 3, 5, 6}));
    EXPECT_EQ(m_SentRequestIds, (std::vector<uint32_t> {0, 1, 2}));
    std::vector<Bytes> const messages = m_Handler.GetMessages();
    for (auto const& call : m_Handler.GetCalls()) {
        if (call.type != CRecordingMessageHandler::CallType::ProcessRxMessage)
            continue;
        EXPECT_EQ(call.hints.GetProtocolId(), 0);
        EXPECT_FALSE(call.hints.IsUnsolicited());
        for (int slot = 1; slot < 8; ++slot)
            EXPECT_EQ(call.hints.GetIntValue(slot), 0) << slot;
    }

    // The service response's frame is the whole body after the message
    // headers (8 + 8 + 8 bytes on None), the stream the stack delivered.
    ASSERT_EQ(messages.size(), 4u);
    OpcUAReadResponse read;
    ASSERT_TRUE(Server::Decode(messages[2], read));
    ASSERT_EQ(read.m_Results.size(), 1u);
    EXPECT_EQ(read.m_Results[0].GetValue().GetDouble(), 21.5);
    EXPECT_EQ(read.m_ResponseHeader.m_RequestHandle, 7u);
    OpcUAOpenSecureChannelResponse opened;
    ASSERT_TRUE(Server::Decode(messages[1], opened));
    EXPECT_EQ(opened.m_SecurityToken.m_ChannelId, m_Protocol.GetSecurityChannelId());
    OpcUAErrorMessage error;
    BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed, messages[3].data(),
                                   static_cast<unsigned>(messages[3].size()));
    error.LoadUAItem(in);
    EXPECT_EQ(error.m_Error, OpcUAStatusCode::Bad_TcpMessageTypeInvalid);
}

TEST_F(OpcUAClientLink, TheServiceResponseFrameIsTheWholeStream)
{
    Server server;
    Connect(server);
    server.m_Value = 1.25;
    SendRead();
    while (m_Port.GetPendingSendCount() > 0) {
        Bytes const bytes = m_Port.GetSends().back().bytes;
        m_Port.CompleteSend();
        ASSERT_EQ(server.Feed(bytes), 0u);
    }
    Bytes const answer = server.TakeWritten();
    ASSERT_EQ(Letters(answer), "MSGF");
    ASSERT_TRUE(m_Port.Deliver(answer));
    ASSERT_EQ(m_Handler.GetMessages().size(), 3u);
    EXPECT_EQ(m_Handler.GetMessages()[2], Bytes(answer.begin() + 24, answer.end()));
}

TEST_F(OpcUAClientLink, SendHintsOutsideTheThreeSendNothing)
{
    for (int const kind : {3, 4, 7, -1, 1000}) {
        Send(kind, {1, 2, 3, 4});
        EXPECT_TRUE(m_Port.GetSends().empty()) << kind;
    }
    EXPECT_TRUE(m_Handler.GetCalls().empty());
}

// However the first connection ended, the link starts the next one afresh:
// its Hello goes out at once and the new server's secure channel opens.
TEST_F(OpcUAClientLink, ANewConnectionStartsAfresh)
{
    struct Case {
        char const* name;
        void (*end)(OpcUAClientLink&);
    };
    // A real port drops what it had not sent when its link fails.
    auto fail = [](OpcUAClientLink& t) {
        t.m_Port.FailLink();
        t.m_Port.ClearSends();
    };
    Case const cases[] = {
        {"the link fails while a request is sent and a second one waits",
         [](OpcUAClientLink& t) {
             t.SendRead();
             t.SendRead();
             ASSERT_EQ(t.m_Protocol.GetQueuedFrameCount(), 2u);
         }},
        {"half a message has arrived when the link fails",
         [](OpcUAClientLink& t) { ASSERT_TRUE(t.m_Port.Deliver({'M', 'S', 'G', 'F', 0x40, 0, 0, 0, 1, 2})); }},
        {"the server's bytes were refused",
         [](OpcUAClientLink& t) { EXPECT_FALSE(t.m_Port.Deliver({'X', 'Y', 'Z', 'F', 8, 0, 0, 0})); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        fail(*this);
        m_Handler.Clear();
        Server first;
        Connect(first);
        uint32_t const firstChannel = m_Protocol.GetSecurityChannelId();
        c.end(*this);
        fail(*this);
        EXPECT_EQ(m_Protocol.GetQueuedFrameCount(), 0u);
        EXPECT_FALSE(m_Protocol.IsSending());

        size_t const sent = m_Port.GetSends().size();
        Server second;
        SendHello();
        ASSERT_EQ(m_Port.GetSends().size(), sent + 1);
        EXPECT_EQ(Letters(m_Port.GetSends().back().bytes), "HELF");
        ASSERT_TRUE(Exchange(second));
        SendOpen();
        ASSERT_TRUE(Exchange(second));
        EXPECT_NE(m_Protocol.GetSecurityChannelId(), firstChannel);
        SendRead();
        ASSERT_TRUE(Exchange(second));
        std::vector<int> const kinds = ReceiveKinds(m_Handler);
        EXPECT_EQ(std::vector<int>(kinds.end() - 3, kinds.end()), (std::vector<int> {2, 3, 5}));
    }
}

// The stack's log lines reach the handler under the name "OpcUA".
TEST_F(OpcUAClientLink, StackLogLinesCarryTheStackName)
{
    EXPECT_FALSE(m_Port.Deliver({'X', 'Y', 'Z', 'F', 8, 0, 0, 0}));
    bool found = false;
    for (auto const& call : m_Handler.GetCalls())
        if (call.type == CRecordingMessageHandler::CallType::Log) {
            EXPECT_EQ(call.name, "OpcUA");
            EXPECT_NE(call.text.find("XYZ"), std::string::npos) << call.text;
            found = true;
        }
    EXPECT_TRUE(found);
}

} // namespace

} // namespace ZV_TEST_FILE_ID
