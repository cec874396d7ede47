// The SNP layer that master and slave share, on the loopback port with the
// test clock: acknowledgements, retries, turnaround, T3, frame checks and
// the assembly of a mailbox with its text frames.
#include "CommProtocolGEFanucSNP.h"

#include "GEFanucSNPTestFrames.h"
#include "IORxFrame.h"

#include <gtest/gtest.h>

#include <utility>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace SNPTest;

namespace {

// The common layer with its subclass operations recorded.
class RecordingSNP : public CommProtocolGEFanucSNP {
public:
    using CommProtocolGEFanucSNP::CommProtocolGEFanucSNP;

    // Lets tests call QueueSNPMessage directly. The local frame is moved into the call, so the
    // bytes need not be kept by the test.
    void Queue(Bytes const& bytes, bool requiresAck = true, int flag = 7)
    {
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        frame.PutBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
        QueueSNPMessage(requiresAck, flag, std::move(frame));
    }
    void SendDataMessage(IOTxFrameBuffer const&, MessageHintsSend const&) override {}

    // Subclass callbacks in the order they came, as text, so a test can compare order and content
    // together.
    Lines m_Events;
    unsigned int m_LinkResets = 0;

protected:
    void OnRxAttachMessage(char const* cpuId) override { m_Events.push_back(std::string("attach ") + cpuId); }
    // header is the mailbox up to its ETB, 34 bytes, and text is the data collected from the text
    // frames. The two are written with a slash between them.
    void OnRxSNPMessage(IORxFrame const& header, IORxFrame const& text) override
    {
        Bytes h(header.GetLength()), t(text.GetLength());
        header.GetBytes(0, header.GetLength(), h.data());
        text.GetBytes(0, text.GetLength(), t.data());
        m_Events.push_back("message " + Hex(h) + " / " + Hex(t));
    }
    void OnTxSNPMessageComplete() override { m_Events.push_back("tx complete"); }
    // Counts the reset and then lets the base class carry it out. Without that call the queue and
    // the timers would not be cleared.
    void IOLinkFailed() override
    {
        ++m_LinkResets;
        CommProtocolGEFanucSNP::IOLinkFailed();
    }
};

// The turnaround delay is 0 unless a test asks for one, so a queued frame goes out at once.
struct Link {
    explicit Link(long long turnaround = 0)
        : protocol(&port, &handler, Params(turnaround))
    {
        port.SetCommProtocol(&protocol);
    }
    static GEFanucSNPProtocolParams Params(long long turnaround)
    {
        GEFanucSNPProtocolParams params;
        params.Name = "SNP";
        params.TurnaroundDelayMS = turnaround;
        return params;
    }

    CTestClock clock;
    CLoopbackPort port {clock};
    CRecordingMessageHandler handler;
    RecordingSNP protocol;
};

// An inquiry serves as the sample frame, as it is complete and needs no text frame. FrameHex is
// built from it and so has to stay below it.
Bytes const Frame = Inquiry();
std::string const FrameHex = Hex(Frame);

} // namespace

// The 2000 ms for the acknowledgement run from the completion of the send. The first timeout
// repeats the frame, and the second resets the link, which leaves the queue empty and no timer
// running.
TEST(GEFanucSNP, FrameWithoutAckGoesTwiceThenTheLinkResets)
{
    Link link;
    link.protocol.Queue(Frame);
    link.port.CompleteSend();
    EXPECT_EQ(link.port.GetTimerDelayMilliseconds(), 2000);
    link.port.AdvanceTime(1999);
    EXPECT_EQ(link.port.GetSends().size(), 1u);
    link.port.AdvanceTime(1);
    ASSERT_EQ(link.port.GetSends().size(), 2u);
    link.port.CompleteSend();
    link.port.AdvanceTime(2000);
    EXPECT_EQ(link.port.GetSends().size(), 2u);
    EXPECT_EQ(link.protocol.m_LinkResets, 1u);
    EXPECT_TRUE(HasLog(link.handler, "Fatal comm error: Retry limit exceeded"));
    EXPECT_EQ(link.protocol.GetSendQueueLength(), 0u);
    EXPECT_FALSE(link.port.IsTimerArmed());
}

TEST(GEFanucSNP, AcknowledgementsByCode)
{
    struct Case {
        Bytes answer;
        // Total sends after the answer: 2 means the frame was repeated.
        unsigned int sends;
        unsigned int resets;
        Lines events;
        // Null where no log line is checked.
        char const* log;
    } const cases[] = {
        {{ACK, 0x00}, 1, 0, {"tx complete"}, nullptr},
        {{NAK, 0x00}, 2, 0, {}, "NAK Error Code 0"},
        {{NAK, 0x01}, 2, 0, {}, "NAK Error Code 1"},
        {{NAK, 0x02}, 1, 1, {}, "Fatal comm error: Rx Unrecoverable NAK"},
        {{NAK, 0x05}, 1, 1, {}, "Fatal comm error: Rx Unrecoverable NAK"},
    };
    // NAK codes 0 and 1 ask for the frame again, while 2 and 5 cannot be mended by repeating and
    // reset the link. A repeat gives no "tx complete" yet.
    for (auto const& c : cases) {
        SCOPED_TRACE(Hex(c.answer));
        Link link;
        link.protocol.Queue(Frame);
        link.port.CompleteSend();
        link.port.Deliver(c.answer);
        EXPECT_EQ(link.port.GetSends().size(), c.sends);
        EXPECT_EQ(link.protocol.m_LinkResets, c.resets);
        EXPECT_EQ(link.protocol.m_Events, c.events);
        if (c.log) {
            EXPECT_TRUE(HasLog(link.handler, c.log));
        }
    }
}

// Two NAKs use up the same two attempts as two timeouts, but end in "tx complete" with the queue
// empty. That event therefore means the frame is done with, not that it was accepted.
TEST(GEFanucSNP, SecondNakGivesTheFrameUp)
{
    Link link;
    link.protocol.Queue(Frame);
    link.port.CompleteSend();
    link.port.Deliver({NAK, 0x00});
    link.port.CompleteSend();
    link.port.Deliver({NAK, 0x00});
    EXPECT_EQ(link.port.GetSends().size(), 2u);
    EXPECT_EQ(link.protocol.m_Events, (Lines {"tx complete"}));
    EXPECT_EQ(link.protocol.GetSendQueueLength(), 0u);
}

// The peer's ACK can be read before the port reports our send as complete. It is kept in the send
// state and takes effect at the completion, so the port is not given another frame too early.
TEST(GEFanucSNP, AckBeforeSendCompleteIsHeldUntilTheCompletion)
{
    Link link;
    link.protocol.Queue(Frame);
    link.port.Deliver({ACK, 0x00});
    EXPECT_EQ(link.protocol.GetSendState(), CommProtocolGEFanucSNP::SendAckNakBeforeComplete);
    EXPECT_TRUE(link.protocol.m_Events.empty());
    link.port.CompleteSend();
    EXPECT_EQ(link.protocol.m_Events, (Lines {"tx complete"}));
    EXPECT_EQ(link.protocol.GetSendState(), CommProtocolGEFanucSNP::SendIdle);
}

// With nothing sent there is no frame the ACK could belong to, so it is logged.
TEST(GEFanucSNP, AckWithoutAFrameIsReported)
{
    Link link;
    link.port.Deliver({ACK, 0x00});
    EXPECT_TRUE(HasLog(link.handler, "** Unexpected Ack/Nak received"));
    link.port.CompleteSend();
}

// 20 of the 50 ms have passed when the frame is queued, so the timer is set for the other 30. The
// byte 0x55 starts no frame but still counts as received.
TEST(GEFanucSNP, TurnaroundDelayCountsFromTheLastReceivedByte)
{
    Link link(50);
    link.port.Deliver({0x55});
    link.clock.AdvanceMilliseconds(20);
    link.protocol.Queue(Frame);
    EXPECT_TRUE(link.port.GetSends().empty());
    EXPECT_EQ(link.port.GetTimerDelayMilliseconds(), 30);
    link.port.AdvanceTime(29);
    EXPECT_TRUE(link.port.GetSends().empty());
    link.port.AdvanceTime(1);
    EXPECT_EQ(Sends(link.port), (Lines {FrameHex + "/7"}));
}

// Exactly 50 ms have passed, nothing is left to wait for, and the frame goes out inside Queue
// without a timer.
TEST(GEFanucSNP, TurnaroundAlreadyPassedSendsAtOnce)
{
    Link link(50);
    link.port.Deliver({0x55});
    link.clock.AdvanceMilliseconds(50);
    link.protocol.Queue(Frame);
    EXPECT_EQ(link.port.GetSends().size(), 1u);
}

TEST(GEFanucSNP, MailboxWithTextIsDeliveredAfterTheTextFrame)
{
    Link link;
    // Announces 30 bytes: 22 of text and 8 of framing.
    Bytes const mailbox = Mailbox('M', {1, 2, 3}, 'T', 30);
    Bytes const text = TextFrame(Sequence(0x40, 22));
    link.port.Deliver(mailbox);
    // The mailbox is acknowledged by itself, but the subclass hears nothing until the text is
    // complete.
    EXPECT_EQ(Sends(link.port), (Lines {"0600/1"}));
    EXPECT_TRUE(link.protocol.m_Events.empty());
    link.port.CompleteSend();
    // The text frame in two chunks.
    link.port.Deliver(Bytes(text.begin(), text.begin() + 11));
    EXPECT_TRUE(link.protocol.m_Events.empty());
    link.port.Deliver(Bytes(text.begin() + 11, text.end()));
    // One ACK for the mailbox and one for the text frame. The first chunk of 11 bytes caused none.
    EXPECT_EQ(Sends(link.port), (Lines {"0600/1", "0600/1"}));
    ASSERT_EQ(link.protocol.m_Events.size(), 1u);
    EXPECT_EQ(link.protocol.m_Events[0], "message " + Hex(Bytes(mailbox.begin(), mailbox.begin() + 34)) + " / " +
                                             Hex(Sequence(0x40, 22)));
    EXPECT_TRUE(link.handler.Describe(false).empty());
}

// After acknowledging a frame the link expects more traffic within 5250 ms. When none comes it
// resets, even though no frame of ours is waiting for an answer.
TEST(GEFanucSNP, SilenceAfterOurAckResetsTheLink)
{
    Link link;
    link.port.Deliver(Inquiry());
    link.port.CompleteSend();
    EXPECT_EQ(link.port.GetTimerDelayMilliseconds(), 5250);
    link.port.AdvanceTime(5249);
    EXPECT_EQ(link.protocol.m_LinkResets, 0u);
    link.port.AdvanceTime(1);
    EXPECT_EQ(link.protocol.m_LinkResets, 1u);
    EXPECT_TRUE(HasLog(link.handler, "Fatal comm error: T3 Idle Timeout"));
}

TEST(GEFanucSNP, ReceiveErrors)
{
    Bytes badCheck = Inquiry();
    badCheck.back() ^= 0x01;
    Bytes noEtb = Inquiry();
    noEtb[34] = 0x00;
    // The check is computed again, so the missing ETB is the one thing wrong with the frame.
    noEtb.back() = Check(Bytes(noEtb.begin(), noEtb.end() - 1));
    Bytes badAttach = Attach('R', "PLC1");
    // Replaces the last digit with one that is sure to differ.
    badAttach.back() = badAttach.back() == '0' ? '1' : '0';
    struct Case {
        char const* name;
        Bytes bytes;
        Lines calls;
        // What goes back to the peer. A wrong check byte in a mailbox is answered with NAK code 0,
        // asking for a repeat. The other errors, including bad attach check digits, stay
        // unanswered.
        Lines sends;
    } const cases[] = {
        {"wrong check byte", badCheck, {"ReportCommunicationError(2)", "ReportDiscardedBytes(40)"}, {"1500/1"}},
        {"ETB missing", noEtb, {"ReportCommunicationError(0)", "ReportDiscardedBytes(40)"}, {}},
        {"wrong attach check digits", badAttach, {"ReportCommunicationError(2)", "ReportDiscardedBytes(24)"}, {}},
        {"unexpected message type", {ESC, 'Q', 0x01}, {"ReportCommunicationError(0)", "ReportDiscardedBytes(3)"}, {}},
        {"text frame nobody announced", TextFrame({1, 2}), {"ReportCommunicationError(0)", "ReportDiscardedBytes(10)"},
         {}},
        {"bytes that start nothing", {0x00, 0x41, 0x0D}, {"ReportDiscardedBytes(3)"}, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Link link;
        // Deliver returns false in all these cases, and none of them reaches the subclass.
        EXPECT_FALSE(link.port.Deliver(c.bytes));
        EXPECT_EQ(link.handler.Describe(false), c.calls);
        EXPECT_EQ(Sends(link.port), c.sends);
        EXPECT_TRUE(link.protocol.m_Events.empty());
    }
}

TEST(GEFanucSNP, ReceiveErrorLogTexts)
{
    Link link;
    Bytes noEtb = Inquiry();
    noEtb[34] = 0x00;
    noEtb.back() = Check(Bytes(noEtb.begin(), noEtb.end() - 1));
    link.port.Deliver(noEtb);
    // The type 0x51 appears in the log as decimal 81.
    link.port.Deliver({ESC, 0x51});
    Bytes badCheck = Inquiry();
    unsigned char const good = badCheck.back();
    // Inverting all bits cannot give the good value back. The log must show the computed check
    // first and the received one second.
    badCheck.back() = static_cast<unsigned char>(good ^ 0xFF);
    link.port.Deliver(badCheck);
    char expected[64];
    std::snprintf(expected, sizeof(expected), "**** Rx frame BCC error Expected 0x%02X, Rx 0x%02X", good, good ^ 0xFF);
    EXPECT_EQ(link.handler.GetLogLines(),
              (Lines {"**** Rx frame ETB not found at offset 34", "**** Rx unexpected message type 81", expected}));
}

// Once a text frame is announced, a mailbox in its place is refused with NAK code 2, though its
// own check is right. The announced message is not delivered either.
TEST(GEFanucSNP, WrongTypeAfterAnAnnouncementIsRefused)
{
    Link link;
    link.port.Deliver(Mailbox('M', {}, 'T', 20));
    link.port.CompleteSend();
    link.port.Deliver(Inquiry());
    EXPECT_EQ(Sends(link.port), (Lines {"0600/1", "1502/1"}));
    EXPECT_TRUE(link.protocol.m_Events.empty());
}

// A text frame without data is 8 bytes long, so a smaller length is impossible. The upper limit is
// 512, which leaves 504 for data. Both limits are tested on either side.
TEST(GEFanucSNP, AnnouncedTextFramesThatCannotBeTakenAreRefused)
{
    struct Case {
        unsigned int length;
        bool refused;
    } const cases[] = {{3, true}, {7, true}, {8, false}, {512, false}, {513, true}, {600, true}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.length);
        Link link;
        link.port.Deliver(Mailbox('M', {}, 'T', c.length));
        if (c.refused) {
            EXPECT_EQ(Sends(link.port), (Lines {"1502/1"}));
            EXPECT_EQ(link.handler.Describe(false), (Lines {"ReportCommunicationError(0)", "ReportDiscardedBytes(34)"}));
        } else {
            EXPECT_EQ(Sends(link.port), (Lines {"0600/1"}));
        }
        link.port.CompleteSend();
        // The link goes on: an inquiry afterwards is taken.
        link.port.Deliver(Inquiry());
        // After a refusal the link expects no text, so the inquiry is delivered. After an accepted
        // announcement it still waits for text, so the same inquiry is the wrong type and gives no
        // event.
        EXPECT_EQ(link.protocol.m_Events.size(), c.refused ? 1u : 0u);
    }
}

// The limit is checked when a frame announces the next. After 15 frames 7560 bytes are held and
// 504 more still fit, but after 16 it is 8064, and 504 more would make 8568.
TEST(GEFanucSNP, TextFramesPastTheTextBufferDropTheMessage)
{
    Link link;
    link.port.Deliver(Mailbox('M', {}, 'T', 512));
    link.port.CompleteSend();
    // Each text frame carries 504 bytes and announces another: the
    // sixteenth announces one that would take the message past 8192 bytes.
    unsigned int accepted = 0;
    for (int i = 0; i < 16; ++i) {
        Bytes text = TextFrame(Bytes(504, static_cast<unsigned char>(i)));
        // ETB is at offset 506, so the next type is at 507 and the next length at 508 and 509, low
        // byte first: 00 02 is 512.
        text[507] = 'T';
        text[508] = 0x00;
        text[509] = 0x02;
        // The trailer was changed after TextFrame had computed the check, so it must be computed
        // again.
        text.back() = Check(Bytes(text.begin(), text.end() - 1));
        // Cleared in each round, so that after the loop the handler shows the calls of the last
        // frame alone.
        link.handler.Clear();
        link.port.Deliver(text);
        link.port.CompleteSend();
        if (link.handler.Describe(false).empty())
            ++accepted;
    }
    EXPECT_EQ(accepted, 15u);
    // The whole message is discarded: 34 mailbox bytes and 16 times 504 bytes of text make 8098.
    EXPECT_EQ(link.handler.Describe(false), (Lines {"ReportCommunicationError(0)", "ReportDiscardedBytes(8098)"}));
    EXPECT_EQ(Sends(link.port).back(), "1502/1");
    EXPECT_TRUE(link.protocol.m_Events.empty());
}

// The shared layer sends nothing for an attach frame, not even an ACK. The answer is left to the
// subclass.
TEST(GEFanucSNP, AttachFrameReachesTheSubclass)
{
    Link link;
    link.port.Deliver(Attach('A', "PLC1"));
    EXPECT_EQ(link.protocol.m_Events, (Lines {"attach PLC1"}));
    EXPECT_TRUE(link.port.GetSends().empty());
}

// One frame is being sent, one is queued and a mailbox has just begun when the link fails. All
// three must go, together with the timer.
TEST(GEFanucSNP, LinkFailureDropsQueueAndDeadlines)
{
    Link link;
    link.protocol.Queue(Frame);
    link.protocol.Queue(Frame);
    link.port.Deliver({ESC, 'M', 0x00});
    link.port.FailLink();
    EXPECT_EQ(link.protocol.GetSendQueueLength(), 0u);
    EXPECT_EQ(link.protocol.GetRxState(), CommProtocolGEFanucSNP::RxIdle);
    EXPECT_FALSE(link.port.IsTimerArmed());
    // Taken from its first byte, which shows that the three bytes of the broken mailbox are not
    // put in front of it.
    link.port.Deliver(Inquiry());
    EXPECT_EQ(link.protocol.m_Events.size(), 1u);
}

// The first mailbox has announced two text bytes when a second one arrives with a wrong check. Its
// content must not replace the stored mailbox or the expected text, so the message is delivered
// with the first mailbox's 34 bytes and ABCD.
TEST(GEFanucSNP, DamagedMailboxDoesNotBreakTheMessageBeingAssembled)
{
    Link link;
    Bytes const mailbox = Mailbox('M', {1, 2, 3}, 'T', 10);
    link.port.Deliver(mailbox);
    link.port.CompleteSend();
    Bytes damaged = Mailbox('M', {9});
    damaged.back() ^= 0x01;
    link.port.Deliver(damaged);
    link.port.CompleteSend();
    link.port.Deliver(TextFrame({0xAB, 0xCD}));
    ASSERT_EQ(link.protocol.m_Events.size(), 1u);
    EXPECT_EQ(link.protocol.m_Events[0], "message " + Hex(Bytes(mailbox.begin(), mailbox.begin() + 34)) + " / ABCD");
}

}  // namespace ZV_TEST_FILE_ID
