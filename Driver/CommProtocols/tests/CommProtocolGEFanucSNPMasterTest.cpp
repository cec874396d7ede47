// The SNP master on the loopback port with the test clock: the frames it
// builds byte for byte, attaching, inquiries, replies and the requests that
// have to wait.
#include "CommProtocolGEFanucSNPMaster.h"

#include "GEFanucSNPTestFrames.h"
#include "MessageHintsSend.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace SNPTest;

namespace {

// A master with everything it talks to. The protocol is the last member because it takes the
// addresses of port and handler, and the port in turn needs the clock.
struct Master {
    explicit Master(bool skipLongBreak = false)
        : protocol(&port, &handler, Params(skipLongBreak))
    {
        port.SetCommProtocol(&protocol);
    }
    static GEFanucSNPMasterProtocolParams Params(bool skipLongBreak)
    {
        GEFanucSNPMasterProtocolParams params;
        params.Name = "GE";
        // Without the long break the attach request goes out at once. With it the master first
        // waits 50 ms.
        params.SkipLongBreak = skipLongBreak;
        return params;
    }

    // Hands over a request; the frame must outlive its sending.
    void Send(IOTxFrameBuffer& frame, Bytes const& bytes, char const* cpuId = "PLC1", int service = 4)
    {
        // Empties the frame first, so the same buffer can be used for another request.
        frame.ResetTxFrame();
        frame.PutBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
        MessageHintsSend hints;
        // Integer hint 0 carries the service code and the string hint names the CPU. The CPU name
        // decides whether the master has to attach first.
        hints.SetIntValue(0, service);
        hints.SetStringValue(cpuId);
        protocol.SendDataMessage(frame, hints);
    }

    // Attached to cpuId through a break and the attach exchange, sends
    // forgotten.
    void AttachTo(IOTxFrameBuffer& frame, char const* cpuId, Bytes const& request = {1, 2, 3})
    {
        Send(frame, request, cpuId);
        // Ends the wait after the long break, which makes the master send its attach request.
        port.AdvanceTime(50);
        port.CompleteAllSends();
        // Clearing before the attach response matters: the response releases the waiting request,
        // which is then the first entry in the port's list and still pending.
        port.ClearSends();
        port.Deliver(Attach('R', cpuId));
    }

    // Completes and acknowledges frames until none is pending. An ACK can release the next frame
    // of the same request, so the loop looks again after each one.
    void AckAll()
    {
        while (port.GetPendingSendCount() > 0) {
            port.CompleteSend();
            port.Deliver({ACK, 0x00});
        }
    }

    CTestClock clock;
    // Records the breaks in m_Breaks, so tests can tell a new attachment from a request that goes
    // out directly.
    BreakRecordingPort port {clock};
    CRecordingMessageHandler handler;
    CommProtocolGEFanucSNPMaster protocol;
};

// Ascending bytes from 0x61, so a byte shows its position: the fourteenth is 0x6E.
Bytes Request(unsigned int length)
{
    return Sequence(0x61, length);
}

} // namespace

// The 24-byte attach request holds the CPU name padded with zeros to eight bytes, and ends in its
// check written as two ASCII digits, here 31 32 for "12".
TEST(GEFanucSNPMaster, AttachRequestBytes)
{
    Master master(true);
    IOTxFrameBuffer frame;
    master.Send(frame, {1}, "PLC1");
    EXPECT_EQ(Sends(master.port),
              (Lines {"1B41504C433100000000304130303020202017000000" "3132/7"}));
    // No break and no waiting time: the state is SendAttach as soon as the request is handed over.
    EXPECT_EQ(master.port.m_Breaks.size(), 0u);
    EXPECT_EQ(master.protocol.GetMasterSendState(), CommProtocolGEFanucSNPMaster::SendAttach);
}

// A mailbox has room for 13 request bytes, and the rest follows in a text frame. Lengths 13 and 14
// sit on the two sides of that limit, while 10 and 20 are built byte by byte to check the layout
// without the mailbox or text helper.
TEST(GEFanucSNPMaster, RequestFrames)
{
    struct Case {
        unsigned int length;
        Lines frames;
    };
    Bytes const ten = Request(10);
    Bytes const twenty = Request(20);
    Case const cases[] = {
        {10,
         {Hex(WithCheck([&] {
             // Offset 8 holds the sequence number 1, and the last byte here, at offset 20, is the
             // service code 4. The request data starts at offset 21.
             Bytes b {0x1B, 0x4D, 0, 0, 0, 0, 0, 0, 0x01, 0xC0, 0x10, 0x3A, 0x00, 0x00, 0x10, 0x0A, 0x00, 0x00,
                      0x01, 0x01, 0x04};
             b.insert(b.end(), ten.begin(), ten.end());
             // Three zeros pad the ten data bytes to 13, which puts ETB (0x17) at offset 34. The
             // zeros after it announce no text frame, and WithCheck adds the fortieth byte.
             b.insert(b.end(), {0, 0, 0, 0x17, 0, 0, 0, 0});
             return b;
         }()))}},
        {20,
         {Hex(RequestMailbox(1, 4, Bytes(twenty.begin(), twenty.begin() + 13), 'T', 15)),
          Hex(WithCheck([&] {
              Bytes b {0x1B, 0x54};
              // The seven bytes left over from 20. With ESC, 'T', ETB, four trailer bytes and the
              // check the frame is 15 long, the length the mailbox announced.
              b.insert(b.end(), twenty.begin() + 13, twenty.end());
              b.insert(b.end(), {0x17, 0, 0, 0, 0});
              return b;
          }()))}},
        {13, {Hex(RequestMailbox(1, 4, Request(13)))}},
        {14, {Hex(RequestMailbox(1, 4, Request(13), 'T', 9)), Hex(TextFrame({0x6E}))}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.length);
        Master master;
        IOTxFrameBuffer frame;
        master.AttachTo(frame, "PLC1", Request(c.length));
        Lines sent;
        // The text frame is released by the ACK for the mailbox, so frames are collected one at a
        // time, before their completion.
        while (master.port.GetPendingSendCount() > 0) {
            sent.push_back(Hex(master.port.GetSends()[master.port.GetSends().size() - 1].bytes));
            master.port.CompleteSend();
            master.port.Deliver({ACK, 0x00});
        }
        EXPECT_EQ(sent, c.frames);
        for (auto const& send : master.port.GetSends())
            EXPECT_EQ(send.flag, 7);
        // The mailbox keeps its 40 bytes whatever the request length. The attach request is not in
        // the list, since AttachTo cleared it.
        EXPECT_EQ(master.port.GetSends()[0].bytes.size(), 40u);
    }
}

// Follows three requests. The first needs break, attach and response, the second to the same CPU
// goes out directly, and the third to another CPU starts over with a break.
TEST(GEFanucSNPMaster, AttachesOnceAndAgainForAnotherCPU)
{
    Master master;
    IOTxFrameBuffer frame;
    master.Send(frame, {1, 2}, "PLC1");
    EXPECT_EQ(master.port.m_Breaks, (std::vector<int> {4}));
    EXPECT_EQ(master.protocol.GetMasterSendState(), CommProtocolGEFanucSNPMaster::SendLongBreak);
    EXPECT_EQ(master.port.GetTimerDelayMilliseconds(), 50);
    // One millisecond short of the 50 ms, so the attach request must still be held back.
    master.port.AdvanceTime(49);
    EXPECT_TRUE(master.port.GetSends().empty());
    master.port.AdvanceTime(1);
    EXPECT_EQ(Sends(master.port), (Lines {Hex(Attach('A', "PLC1")) + "/7"}));
    master.port.CompleteSend();
    master.port.Deliver(Attach('R', "PLC1"));
    EXPECT_STREQ(master.protocol.GetAttachedCPUId(), "PLC1");
    EXPECT_TRUE(HasLog(master.handler, "Rx Attach Message.  CPU Id 'PLC1'"));
    // The waiting request went as soon as the attachment stood.
    EXPECT_EQ(master.port.LastSentBytes(), RequestMailbox(1, 4, {1, 2}));
    master.AckAll();
    // The reply ends the exchange, and completing our ACK for it brings the master back to idle.
    // Otherwise the second request would have to wait.
    master.port.Deliver(ReplyMailbox(1, 0xD4, {9}));
    master.port.CompleteAllSends();

    master.port.ClearSends();
    IOTxFrameBuffer second;
    master.Send(second, {3}, "PLC1");
    // The same attachment is used again with the next sequence number, 2, and the break count
    // stays at one.
    EXPECT_EQ(Sends(master.port), (Lines {Hex(RequestMailbox(2, 4, {3})) + "/7"}));
    EXPECT_EQ(master.port.m_Breaks.size(), 1u);
    master.AckAll();
    master.port.Deliver(ReplyMailbox(2, 0xD4, {9}));
    master.port.CompleteAllSends();

    master.port.ClearSends();
    IOTxFrameBuffer third;
    master.Send(third, {4}, "PLC2");
    EXPECT_EQ(master.port.m_Breaks, (std::vector<int> {4, 4}));
    // The request for PLC2 is not sent to the PLC attached so far. It waits until the new
    // attachment stands.
    EXPECT_TRUE(master.port.GetSends().empty());
    master.port.AdvanceTime(50);
    EXPECT_EQ(Sends(master.port), (Lines {Hex(Attach('A', "PLC2")) + "/7"}));
}

// The mailbox type at offset 9 decides what the handler gets: the mailbox itself for an error
// (0xD1) or a short reply (0xD4), the text bytes alone for 0x94, and nothing for a type the master
// does not know.
TEST(GEFanucSNPMaster, RepliesByMailboxType)
{
    struct Case {
        char const* name;
        Bytes frames;
        // Expected integer hint 1, the error code: 5 from the reply bytes 05 00, and 0 for a good
        // reply.
        int hint1;
        int hint2;
        // Hex of the delivered bytes. Empty means no delivery, and the two hints are then not
        // compared, hence their -1.
        std::string delivered;
    };
    Bytes const error = ReplyMailbox(1, 0xD1, {0x05, 0x00});
    Bytes const shortReply = ReplyMailbox(1, 0xD4, {0xAA, 0xBB});
    // Announces a text frame of 38 bytes: the 30 data bytes plus 8 bytes of framing.
    Bytes longReply = ReplyMailbox(1, 0x94, {30, 0, 0, 0, 0, 0, 1, 1, 0, 1}, 'T', 38);
    Bytes const text = TextFrame(Sequence(0x20, 30));
    // Both frames arrive in one chunk, so the text is there before our ACK for the mailbox has
    // completed.
    longReply.insert(longReply.end(), text.begin(), text.end());
    // A delivered mailbox is its first 34 bytes, without ETB, trailer and check.
    Case const cases[] = {
        {"error", error, 5, 0, Hex(Bytes(error.begin(), error.begin() + 34))},
        {"short", shortReply, 0, 22, Hex(Bytes(shortReply.begin(), shortReply.begin() + 34))},
        {"text", longReply, 0, 0, Hex(Sequence(0x20, 30))},
        {"other type", ReplyMailbox(1, 0x55, {}), -1, -1, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Master master;
        IOTxFrameBuffer frame;
        master.AttachTo(frame, "PLC1");
        // The request has to be acknowledged first, so that the master is waiting for the reply.
        master.AckAll();
        master.handler.Clear();
        master.port.Deliver(c.frames);
        master.port.CompleteAllSends();
        auto const messages = master.handler.GetMessages();
        // Holds for the unknown type too: the exchange is over and the master can take the next
        // request.
        EXPECT_EQ(master.protocol.GetMasterSendState(), CommProtocolGEFanucSNPMaster::AttachedIdle);
        if (c.delivered.empty()) {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(Hex(messages[0]), c.delivered);
        auto const calls = master.handler.GetCalls();
        // The recorder also keeps log and error calls, so those that are no message are passed
        // over.
        for (auto const& call : calls) {
            if (call.type != CRecordingMessageHandler::CallType::ProcessRxMessage)
                continue;
            EXPECT_EQ(call.hints.GetIntValue(1), c.hint1);
            EXPECT_EQ(call.hints.GetIntValue(2), c.hint2);
        }
    }
}

// A reply has to repeat the sequence number of its request. Any other is a communication error
// that also gives up the attachment, so the next request has to attach again.
TEST(GEFanucSNPMaster, SequenceMismatchResetsTheLink)
{
    Master master;
    IOTxFrameBuffer frame;
    master.AttachTo(frame, "PLC1");
    master.AckAll();
    master.handler.Clear();
    master.port.Deliver(ReplyMailbox(7, 0xD4, {1}));
    // Describe(false) leaves out log lines. The 34 discarded bytes are the mailbox up to its ETB.
    EXPECT_EQ(master.handler.Describe(false),
              (Lines {"ReportCommunicationError(1)", "ReportDiscardedBytes(34)"}));
    EXPECT_TRUE(HasLog(master.handler, "** Rx Sequence 7 when 1 was expected"));
    EXPECT_EQ(master.protocol.GetMasterSendState(), CommProtocolGEFanucSNPMaster::NotAttached);
    EXPECT_STREQ(master.protocol.GetAttachedCPUId(), "");
}

// After 5000 ms without traffic the attached master sends an inquiry. It returns to idle when the
// PLC has acknowledged it, has sent its own inquiry in answer and our ACK for that has gone out.
TEST(GEFanucSNPMaster, InquiryAfterQuietInterval)
{
    Master master;
    IOTxFrameBuffer frame;
    master.AttachTo(frame, "PLC1");
    master.AckAll();
    master.port.Deliver(ReplyMailbox(1, 0xD4, {1}));
    master.port.CompleteAllSends();
    master.port.ClearSends();
    master.port.AdvanceTime(4999);
    EXPECT_TRUE(master.port.GetSends().empty());
    // Completes the 5000 ms. At 4999 ms the line still had to be quiet.
    master.port.AdvanceTime(1);
    EXPECT_EQ(Sends(master.port), (Lines {Hex(Inquiry()) + "/7"}));
    EXPECT_EQ(master.protocol.GetMasterSendState(), CommProtocolGEFanucSNPMaster::SendSNPInquiry);
    master.AckAll();
    master.port.Deliver(Inquiry());
    master.port.CompleteAllSends();
    EXPECT_EQ(master.protocol.GetMasterSendState(), CommProtocolGEFanucSNPMaster::AttachedIdle);
}

TEST(GEFanucSNPMaster, RequestDuringAnInquiryGoesAfterItsResponse)
{
    Master master;
    IOTxFrameBuffer frame;
    master.AttachTo(frame, "PLC1");
    master.AckAll();
    master.port.Deliver(ReplyMailbox(1, 0xD4, {1}));
    master.port.CompleteAllSends();
    master.port.AdvanceTime(5000);
    // Acknowledges the inquiry but does not answer it, which leaves the master waiting for the
    // PLC's response.
    master.AckAll();
    master.port.ClearSends();
    IOTxFrameBuffer request;
    master.Send(request, {5}, "PLC1");
    // The state itself remembers that a request is waiting behind the inquiry.
    EXPECT_EQ(master.protocol.GetMasterSendState(),
              CommProtocolGEFanucSNPMaster::SendSNPInquiryPendingSendMessage);
    EXPECT_TRUE(master.port.GetSends().empty());
    master.port.Deliver(Inquiry());
    // The request leaves once our ACK has completed, not on the response alone. It gets sequence
    // 2, since the inquiry used up no number.
    master.port.CompleteSend();
    EXPECT_EQ(Sends(master.port), (Lines {"0600/1", Hex(RequestMailbox(2, 4, {5})) + "/7"}));
}

TEST(GEFanucSNPMaster, RequestWhileAReplyIsAwaitedWaitsForIt)
{
    Master master;
    IOTxFrameBuffer frame;
    master.AttachTo(frame, "PLC1");
    master.AckAll();
    master.port.ClearSends();
    IOTxFrameBuffer next;
    // Request 1 is acknowledged but unanswered, so this one is kept back and nothing is sent.
    master.Send(next, {6}, "PLC1");
    EXPECT_TRUE(master.port.GetSends().empty());
    master.port.Deliver(ReplyMailbox(1, 0xD4, {1}));
    EXPECT_EQ(master.handler.GetMessages().size(), 1u);
    EXPECT_EQ(Sends(master.port), (Lines {"0600/1"}));
    // The reply has been delivered and our ACK 06 00 is on its way. Its completion releases the
    // second request.
    master.port.CompleteSend();
    EXPECT_EQ(Sends(master.port), (Lines {"0600/1", Hex(RequestMailbox(2, 4, {6})) + "/7"}));
}

TEST(GEFanucSNPMaster, RequestWaitingOnASilentPLCAttachesAnew)
{
    Master master;
    IOTxFrameBuffer frame;
    master.AttachTo(frame, "PLC1");
    master.AckAll();
    IOTxFrameBuffer next;
    master.Send(next, {6}, "PLC1");
    master.port.ClearSends();
    // No reply ever comes: after the inquiry interval the link resets and
    // the waiting request starts a new attachment.
    master.port.AdvanceTime(5000);
    EXPECT_TRUE(HasLog(master.handler, "Fatal comm error: No answer while a request waits"));
    // The reset and the new attachment happen in the same timeout, with no further call from
    // outside.
    EXPECT_EQ(master.protocol.GetMasterSendState(), CommProtocolGEFanucSNPMaster::SendLongBreak);
    master.port.AdvanceTime(50);
    EXPECT_EQ(Sends(master.port), (Lines {Hex(Attach('A', "PLC1")) + "/7"}));
    master.port.CompleteSend();
    master.port.Deliver(Attach('R', "PLC1"));
    // The unanswered first request is not repeated. The waiting one goes out with sequence 2, so
    // the numbering continues across the new attachment.
    EXPECT_EQ(master.port.LastSentBytes(), RequestMailbox(2, 4, {6}));
}

// States 0 to 6 have names. The values just outside, 7 and -1, must give a text too and not read
// past the names.
TEST(GEFanucSNPMaster, StateTexts)
{
    EXPECT_STREQ(CommProtocolGEFanucSNPMaster::GetMasterSendStateText(0), "NotAttached");
    EXPECT_STREQ(CommProtocolGEFanucSNPMaster::GetMasterSendStateText(6), "SendSNPInquiryPendingSendMessage");
    EXPECT_STREQ(CommProtocolGEFanucSNPMaster::GetMasterSendStateText(7), "Unknown");
    EXPECT_STREQ(CommProtocolGEFanucSNPMaster::GetMasterSendStateText(-1), "Unknown");
}

// Checks that the verbose lines occur, each compared as a whole, but not their order. Frame type
// 65 is 'A', and 24 is the length of an attach request.
TEST(GEFanucSNPMaster, VerboseAttachLog)
{
    CTestClock clock;
    CLoopbackPort port(clock);
    CRecordingMessageHandler handler;
    GEFanucSNPMasterProtocolParams params;
    params.Verbose = true;
    CommProtocolGEFanucSNPMaster master(&port, &handler, params);
    port.SetCommProtocol(&master);
    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    frame.PutUint8(1);
    MessageHintsSend hints;
    hints.SetStringValue("PLC1");
    master.SendDataMessage(frame, hints);
    // Ends the break, so the lines from the timeout to the sending of the attach request are
    // logged.
    port.AdvanceTime(50);
    Lines const logs = handler.GetLogLines();
    for (char const* line : {"MasterSendState 0 (NotAttached) -> 1 (SendLongBreak)", "ProcessSNPProtocolTimeout()",
                             "SendAttachMessage()", "MasterSendState 1 (SendLongBreak) -> 2 (SendAttach)",
                             "QueueSNPMessage( FrameType 65, Length 24 )", "SendNextItem:"})
        EXPECT_NE(std::find(logs.begin(), logs.end(), line), logs.end()) << line;
}

}  // namespace ZV_TEST_FILE_ID
