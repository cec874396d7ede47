// The SNP slave on the loopback port with the test clock: attaching to the
// CPUs it plays, request delivery and its hints, and the reply frames.
#include "CommProtocolGEFanucSNPSlave.h"

#include "GEFanucSNPTestFrames.h"
#include "MessageHintsSend.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace SNPTest;

namespace {

// A slave that plays two CPUs. The order in which they are added counts: PLC1, the first, answers
// an attach request without a name.
struct Slave {
    Slave()
        : protocol(&port, &handler, Params())
    {
        port.SetCommProtocol(&protocol);
        protocol.AddGEFanucPLC("PLC1");
        protocol.AddGEFanucPLC("PLC2");
    }
    static GEFanucSNPProtocolParams Params()
    {
        GEFanucSNPProtocolParams params;
        params.Name = "Slave";
        return params;
    }

    // Leaves the slave attached with nothing pending and nothing recorded, so a test sees its own
    // traffic alone.
    void AttachTo(char const* cpuId)
    {
        port.Deliver(Attach('A', cpuId));
        port.CompleteAllSends();
        port.ClearSends();
        handler.Clear();
    }

    // The error code travels in integer hint 1, with 0 for a good reply. The frame ends with this
    // call, before the sends of the reply have completed.
    void Reply(Bytes const& bytes, int errorCode = 0)
    {
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        frame.PutBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
        MessageHintsSend hints;
        hints.SetIntValue(1, errorCode);
        protocol.SendDataMessage(frame, hints);
    }

    CTestClock clock;
    CLoopbackPort port {clock};
    CRecordingMessageHandler handler;
    CommProtocolGEFanucSNPSlave protocol;
};

} // namespace

// Starts from an attachment to PLC1. A request for a CPU the slave does not play gets no answer
// and also ends that attachment, so GetAttachedCPUId() returns null.
TEST(GEFanucSNPSlave, AttachRequests)
{
    struct Case {
        char const* requested;
        char const* attached;
        Lines sends;
    } const cases[] = {
        {"PLC2", "PLC2", {Hex(Attach('R', "PLC2")) + "/2"}},
        {"", "PLC1", {Hex(Attach('R', "PLC1")) + "/2"}},
        {"PLC9", nullptr, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.requested);
        Slave slave;
        slave.AttachTo("PLC1");
        slave.port.Deliver(Attach('A', c.requested));
        EXPECT_EQ(Sends(slave.port), c.sends);
        if (c.attached) {
            EXPECT_STREQ(slave.protocol.GetAttachedCPUId(), c.attached);
        } else {
            EXPECT_EQ(slave.protocol.GetAttachedCPUId(), nullptr);
        }
    }
}

// The link layer acknowledges the frame because it is intact. Without an attachment there is no
// CPU to give it to, so the handler gets nothing.
TEST(GEFanucSNPSlave, MailboxBeforeAttachIsNotDelivered)
{
    Slave slave;
    slave.port.Deliver(RequestMailbox(1, 4, {1, 2}));
    EXPECT_EQ(Sends(slave.port), (Lines {"0600/1"}));
    EXPECT_TRUE(slave.handler.GetMessages().empty());
}

TEST(GEFanucSNPSlave, RequestsAndTheirHints)
{
    Bytes const text = TextFrame(Sequence(0x30, 7));
    // The mailbox announces 15 bytes: seven of text and eight of framing.
    Bytes withText = RequestMailbox(3, 4, Sequence(0x61, 13), 'T', 15);
    withText.insert(withText.end(), text.begin(), text.end());
    Bytes const plain = RequestMailbox(5, 4, {0x11, 0x22});
    // The bytes after 08 are two words with the low byte first: 34 12 is 0x1234 and 78 56 is
    // 0x5678.
    Bytes const service7 = RequestMailbox(6, 7, {0x08, 0x34, 0x12, 0x78, 0x56});
    struct Case {
        char const* name;
        Bytes bytes;
        std::string delivered;
        // Integer hints 0 to 5. Hint 0 is the service. Hint 2 is 21, where request data starts in
        // a mailbox, and 26 for service 7, past its five parameter bytes, which fill hints 3 to 5.
        // A text delivery has no mailbox in it, so hint 2 is 0.
        std::vector<int> ints;
    } const cases[] = {
        {"mailbox", plain, Hex(Bytes(plain.begin(), plain.begin() + 34)), {4, 0, 21, 0, 0, 0}},
        {"service 7", service7, Hex(Bytes(service7.begin(), service7.begin() + 34)), {7, 0, 26, 8, 0x1234, 0x5678}},
        {"with text", withText, Hex(Sequence(0x30, 7)), {4, 0, 0, 0, 0, 0}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Slave slave;
        slave.AttachTo("PLC2");
        slave.port.Deliver(c.bytes);
        auto const calls = slave.handler.GetCalls();
        // Counted, because the checks inside the loop would also pass if no message came at all.
        int messages = 0;
        for (auto const& call : calls) {
            if (call.type != CRecordingMessageHandler::CallType::ProcessRxMessage)
                continue;
            ++messages;
            EXPECT_EQ(Hex(call.frame), c.delivered);
            // The hint names the CPU the master attached to, so the handler can tell which one is
            // meant.
            EXPECT_STREQ(call.hints.GetStringValue(), "PLC2");
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(call.hints.GetIntValue(i), c.ints[static_cast<size_t>(i)]) << i;
        }
        EXPECT_EQ(messages, 1);
    }
}

// A short reply fits in a 0xD4 mailbox. An error becomes a 0xD1 mailbox with the code 05 00 in
// place of the reply data, and 30 bytes go into a text frame behind a 0x94 mailbox.
TEST(GEFanucSNPSlave, ReplyFrames)
{
    Bytes const thirty = Sequence(0x41, 30);
    struct Case {
        char const* name;
        Bytes reply;
        int error;
        Lines frames;
    } const cases[] = {
        {"short", {0xAA, 0xBB}, 0, {Hex(ReplyMailbox(9, 0xD4, {0xAA, 0xBB}))}},
        {"error 5", {0xAA}, 5, {Hex(ReplyMailbox(9, 0xD1, {0x05, 0x00}))}},
        {"30 bytes", thirty, 0,
         {Hex(ReplyMailbox(9, 0x94, {30, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0}, 'T', 38)), Hex(TextFrame(thirty))}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Slave slave;
        slave.AttachTo("PLC1");
        // The request has sequence 9, which the reply mailbox must repeat.
        slave.port.Deliver(RequestMailbox(9, 4, {1}));
        slave.port.CompleteAllSends();
        slave.port.ClearSends();
        slave.Reply(c.reply, c.error);
        Lines sent;
        while (slave.port.GetPendingSendCount() > 0) {
            sent.push_back(Hex(slave.port.GetSends().back().bytes));
            EXPECT_EQ(slave.port.GetSends().back().flag, 7);
            slave.port.CompleteSend();
            // The text frame waits for the ACK to the mailbox, so without this line the loop would
            // end after one frame.
            slave.port.Deliver({ACK, 0x00});
        }
        EXPECT_EQ(sent, c.frames);
    }
}

// Checks fixed offsets in the long reply without the mailbox helper, so a mistake shared by helper
// and slave would still show.
TEST(GEFanucSNPSlave, ThirtyByteReplyLayout)
{
    Slave slave;
    slave.AttachTo("PLC1");
    slave.port.Deliver(RequestMailbox(9, 4, {1}));
    slave.port.CompleteAllSends();
    slave.port.ClearSends();
    slave.Reply(Sequence(0x41, 30));
    Bytes const mailbox = slave.port.LastSentBytes();
    ASSERT_EQ(mailbox.size(), 40u);
    EXPECT_EQ(mailbox[9], 0x94);
    EXPECT_EQ(mailbox[35], 'T');
    // The announced length has its low byte first: 30 data bytes and 8 of framing give 38, the
    // size of the text frame below.
    EXPECT_EQ(mailbox[36] | (mailbox[37] << 8), 38);
    slave.port.CompleteSend();
    slave.port.Deliver({ACK, 0x00});
    EXPECT_EQ(slave.port.LastSentBytes().size(), 38u);
}

// The slave first acknowledges the inquiry and, once that send completes, sends an inquiry of its
// own as the answer. The handler is not involved.
TEST(GEFanucSNPSlave, InquiriesAreAnswered)
{
    Slave slave;
    slave.AttachTo("PLC1");
    slave.port.Deliver(Inquiry());
    slave.port.CompleteSend();
    EXPECT_EQ(Sends(slave.port), (Lines {"0600/1", Hex(Inquiry()) + "/7"}));
    EXPECT_TRUE(slave.handler.GetMessages().empty());
}

// With no CPU added, even a well-formed attach request stays unanswered and leaves nothing
// attached.
TEST(GEFanucSNPSlave, WithoutCPUsAttachRequestsAreIgnored)
{
    CTestClock clock;
    CLoopbackPort port(clock);
    CRecordingMessageHandler handler;
    CommProtocolGEFanucSNPSlave slave(&port, &handler, GEFanucSNPProtocolParams());
    port.SetCommProtocol(&slave);
    port.Deliver(Attach('A', "PLC1"));
    EXPECT_TRUE(port.GetSends().empty());
    EXPECT_EQ(slave.GetAttachedCPUId(), nullptr);
}

}  // namespace ZV_TEST_FILE_ID
