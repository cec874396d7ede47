// The 3964R link on the loopback port with the test clock: every cell of
// its state table, then whole exchanges (collision, silent peer, refusals,
// bad blocks, length limits).
#include "CommProtocol3964R.h"

#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "MessageHintsSend.h"
#include "RecordingMessageHandler.h"
#include "TestClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;
using P = CommProtocol3964R;

// Handed to the protocol as its timeout, used as the step of the test clock, and expected as the
// delay of each timer the state table sees started.
constexpr unsigned int TimeoutMs = 1500;
constexpr int ProtocolId = 1;

// Opens ProcessEvent, so that the table reaches the cells no byte sequence
// reaches (a decoded-block event outside the receiving states).
class Testable3964R : public CommProtocol3964R {
public:
    using CommProtocol3964R::CommProtocol3964R;
    using CommProtocol3964R::ProcessEvent;
};

// Holds a DLE (10) on purpose, so its block shows the doubling. The check byte covers the doubled
// DLE and the closing DLE ETX: 01 ^ 10 ^ 10 ^ 02 ^ 10 ^ 03 = 10 in hex.
Bytes const Message {0x01, 0x10, 0x02};
// The message's block as it travels after the build-up.
Bytes const MessageBlock {0x01, 0x10, 0x10, 0x02, 0x10, 0x03, 0x10};
// Differs from MessageBlock in the check byte alone, so the framing is good and only the check
// fails.
Bytes const BadBccBlock {0x01, 0x10, 0x10, 0x02, 0x10, 0x03, 0x11};
// DLE followed by neither DLE nor ETX.
Bytes const BrokenBlock {0x01, 0x10, 0x05, 0x00};

// One protocol on its own loopback port, clock and recording handler. Each test, and each cell of
// the state table, builds a new one, so no state carries over.
struct Link {
    explicit Link(Priority3964R priority = Priority3964RLow, unsigned char attempts = 4, bool verbose = false)
        : protocol(&port, &handler, ProtocolId, "S7", nullptr, priority, TimeoutMs, attempts, verbose)
    {
        // The two refer to each other: the protocol is constructed with the port's address, and
        // the port learns of the protocol only once that exists.
        port.SetCommProtocol(&protocol);
    }

    void Send(Bytes const& bytes)
    {
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        frame.PutBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
        protocol.SendDataMessage(frame, MessageHintsSend());
    }

    // Each send as "hex/flag".
    Lines Sends() const
    {
        // A single STX sent with flag 1 reads "02/1". Bytes handed over in one send stay in one
        // entry, so the expected lists also check how the bytes are grouped.
        Lines lines;
        for (auto const& send : port.GetSends()) {
            std::string text;
            char hex[3];
            for (unsigned char b : send.bytes) {
                std::snprintf(hex, sizeof(hex), "%02X", b);
                text += hex;
            }
            lines.push_back(text + "/" + std::to_string(send.flag));
        }
        return lines;
    }

    // Drops what the set-up left behind, so the checks see one event only. The port's count of
    // timer calls is not reset but remembered, and the checks work with the difference.
    void Forget()
    {
        port.ClearSends();
        handler.Clear();
        timerSets = port.GetTimerSetCount();
    }

    // The order of the members matters: the port needs the clock, and the protocol takes the
    // addresses of port and handler. Members are constructed in this order and destroyed in
    // reverse, so the protocol goes first.
    CTestClock clock;
    CLoopbackPort port {clock};
    CRecordingMessageHandler handler;
    Testable3964R protocol;
    unsigned int timerSets = 0;
};

// Brings a fresh link into a state through ordinary traffic.
void Enter(Link& link, P::State state)
{
    // Each route starts from Idle. A byte that is no STX, DLE or NAK, here 41, leads to the
    // delayed NAK, an STX to receiving, and a message of our own to the build-up. A message sent
    // during the first two gives their pending variants.
    switch (state) {
    case P::StateIdle:
        break;
    case P::StateDelayNAK:
        link.port.Deliver({0x41});
        break;
    case P::StateDelayNAKPendingBuildUp:
        link.port.Deliver({0x41});
        link.Send(Message);
        break;
    case P::StateReceiving:
        link.port.Deliver({P::STX});
        break;
    case P::StateReceivingPendingBuildUp:
        link.port.Deliver({P::STX});
        link.Send(Message);
        break;
    case P::StateBuildUp:
        link.Send(Message);
        break;
    case P::StateSending:
        // The STX goes out, its send completes, and the peer's DLE then releases the block, which
        // brings the link to Sending.
        link.Send(Message);
        link.port.CompleteSend();
        link.port.Deliver({P::DLE});
        break;
    }
    // Sends still open from the set-up are completed here, so their completion cannot mix with the
    // event under test. A failed ASSERT leaves only this function; the caller goes on with the
    // link in the wrong state.
    link.port.CompleteAllSends();
    ASSERT_EQ(link.protocol.GetState(), state);
    link.Forget();
}

bool Receiving(P::State state)
{
    return state == P::StateReceiving || state == P::StateReceivingPendingBuildUp;
}

// The event as the link meets it: bytes in the receiving states for the
// block results, a queued message for Send Request, the fired timer for
// Timeout; the bare event where nothing on the line raises it.
void Raise(Link& link, P::Event event, P::State state)
{
    // In the receiving states the three results come from real bytes, so the block decoder takes
    // part in these cells. In the other states the same events go straight to ProcessEvent.
    if (Receiving(state) && event == P::EventRxMessage)
        link.port.Deliver(MessageBlock);
    else if (Receiving(state) && event == P::EventFramingError)
        link.port.Deliver(BrokenBlock);
    else if (Receiving(state) && event == P::EventCRCError)
        link.port.Deliver(BadBccBlock);
    else if (event == P::EventSendRequest)
        link.Send(Message);
    else if (event == P::EventTimeout)
        link.protocol.ProcessCommProtocolTimeout();
    else
        link.protocol.ProcessEvent(event);
}

// What an event does to the timer. Keep means no timer call at all, Start at least one call with
// the timer armed for TimeoutMs afterwards, and Stop at least one call with the timer off
// afterwards.
enum class Timer { Keep, Start, Stop };

// One row of the table: the state before, the event, the state after, the sends and handler calls
// it causes, and the timer. The unexpected flag stands for the log line that reports an event the
// state does not provide for.
struct Cell {
    P::State state;
    P::Event event;
    P::State next;
    Lines sends;
    Lines calls;
    Timer timer;
    bool unexpected = false;
    Priority3964R priority = Priority3964RLow;
};

// Formats one number and text, or two such pairs when d is given. The format must have matching
// placeholders, since d alone decides how many arguments are passed.
std::string Text(char const* format, int a, char const* b, int c = 0, char const* d = nullptr)
{
    char line[200];
    if (d == nullptr)
        std::snprintf(line, sizeof(line), format, a, b);
    else
        std::snprintf(line, sizeof(line), format, a, b, c, d);
    return line;
}

} // namespace

TEST(CommProtocol3964R, StateTable)
{
    using S = P::State;
    using E = P::Event;
    Lines const none;
    // The handler gets the message with its DLE single again: 01 10 02 and not the doubled form of
    // the block.
    std::string const rxMessage = "ProcessRxMessage(011002)";
    std::string const err0 = "ReportCommunicationError(0)";
    std::string const err2 = "ReportCommunicationError(2)";
    S const I = P::StateIdle, D = P::StateDelayNAK, DP = P::StateDelayNAKPendingBuildUp, R = P::StateReceiving,
            RP = P::StateReceivingPendingBuildUp, B = P::StateBuildUp, Snd = P::StateSending;
    E const stx = P::EventRxSTX, dle = P::EventRxDLE, nak = P::EventRxNAK, chr = P::EventRxChar,
            msg = P::EventRxMessage, frm = P::EventFramingError, crc = P::EventCRCError, req = P::EventSendRequest,
            tmo = P::EventTimeout;
    // Seven states by nine events, plus a second row for an STX during the build-up, where the
    // priority decides. A send of two control bytes joins an answer with a new start: when a block
    // arrives while a message waits, "1002/1" is the DLE that accepts the block and the STX of our
    // own build-up in one send. "1502/1" does the same with a NAK.
    std::vector<Cell> const cells {
        {I, stx, R, {"10/1"}, none, Timer::Start},
        {I, dle, D, none, none, Timer::Start},
        {I, nak, I, none, none, Timer::Keep},
        {I, chr, D, none, none, Timer::Start},
        {I, msg, I, none, none, Timer::Keep, true},
        {I, frm, I, none, {err0}, Timer::Keep, true},
        {I, crc, I, none, {err2}, Timer::Keep, true},
        {I, req, B, {"02/1"}, none, Timer::Start},
        {I, tmo, I, none, none, Timer::Keep},

        {D, stx, D, none, none, Timer::Keep},
        {D, dle, D, none, none, Timer::Keep},
        {D, nak, D, none, none, Timer::Keep},
        {D, chr, D, none, none, Timer::Keep},
        {D, msg, D, none, none, Timer::Keep, true},
        {D, frm, D, none, {err0}, Timer::Keep},
        {D, crc, D, none, {err2}, Timer::Keep, true},
        {D, req, DP, none, none, Timer::Keep},
        {D, tmo, I, {"15/1"}, none, Timer::Keep},

        {DP, stx, DP, none, none, Timer::Keep},
        {DP, dle, DP, none, none, Timer::Keep},
        {DP, nak, DP, none, none, Timer::Keep},
        {DP, chr, DP, none, none, Timer::Keep},
        {DP, msg, DP, none, none, Timer::Keep, true},
        {DP, frm, DP, none, {err0}, Timer::Keep},
        {DP, crc, DP, none, {err2}, Timer::Keep, true},
        {DP, req, DP, none, none, Timer::Keep},
        {DP, tmo, B, {"1502/1"}, none, Timer::Start},

        {R, stx, R, none, none, Timer::Keep, true},
        {R, dle, R, none, none, Timer::Keep, true},
        {R, nak, R, none, none, Timer::Keep, true},
        {R, chr, R, none, none, Timer::Keep, true},
        {R, msg, I, {"10/1"}, {rxMessage}, Timer::Stop},
        {R, frm, D, none, {err0}, Timer::Start},
        {R, crc, I, {"15/1"}, {err2}, Timer::Stop},
        {R, req, RP, none, none, Timer::Keep},
        {R, tmo, I, {"15/1"}, none, Timer::Keep},

        {RP, stx, RP, none, none, Timer::Keep, true},
        {RP, dle, RP, none, none, Timer::Keep, true},
        {RP, nak, RP, none, none, Timer::Keep, true},
        {RP, chr, RP, none, none, Timer::Keep, true},
        {RP, msg, B, {"1002/1"}, {rxMessage}, Timer::Start},
        {RP, frm, DP, none, {err0}, Timer::Start},
        {RP, crc, B, {"1502/1"}, {err2}, Timer::Start},
        {RP, req, RP, none, none, Timer::Keep},
        {RP, tmo, B, {"1502/1"}, none, Timer::Start},

        {B, stx, RP, {"10/1"}, none, Timer::Start},
        {B, stx, B, none, none, Timer::Keep, false, Priority3964RHigh},
        {B, dle, Snd, {"01101002100310/0"}, none, Timer::Start},
        {B, nak, B, {"02/1"}, none, Timer::Start},
        {B, chr, B, {"02/1"}, none, Timer::Start},
        {B, msg, B, none, none, Timer::Keep, true},
        {B, frm, D, none, {err0, "TxMessageFailed(16)"}, Timer::Start},
        {B, crc, B, none, {err2}, Timer::Keep, true},
        {B, req, B, none, none, Timer::Keep},
        {B, tmo, B, {"02/1"}, none, Timer::Start},

        // A STX instead of the acknowledgement refuses the block as a stray
        // byte does: the handler hears the message failed.
        {Snd, stx, D, none, {"TxMessageFailed(64)"}, Timer::Start},
        {Snd, dle, I, none, {"TxMessageComplete(1, 1)"}, Timer::Stop},
        {Snd, nak, I, none, {"TxMessageFailed(64)"}, Timer::Stop},
        {Snd, chr, D, none, {"TxMessageFailed(64)"}, Timer::Start},
        {Snd, msg, Snd, none, none, Timer::Keep, true},
        {Snd, frm, D, none, {err0, "TxMessageFailed(16)"}, Timer::Keep},
        {Snd, crc, Snd, none, {err2}, Timer::Keep, true},
        {Snd, req, Snd, none, none, Timer::Keep},
        {Snd, tmo, I, {"15/1"}, {"TxMessageFailed(1)"}, Timer::Keep},
    };

    for (Cell const& cell : cells) {
        std::string const name = std::string(P::GetStateDescription(cell.state)) + " x " +
            P::GetEventDescription(cell.event) + (cell.priority == Priority3964RHigh ? " (high priority)" : "");
        SCOPED_TRACE(name);
        // A new link for each row, so the rows may stand in any order and a failing one does not
        // disturb the next.
        Link link(cell.priority);
        Enter(link, cell.state);
        Raise(link, cell.event, cell.state);

        EXPECT_EQ(link.protocol.GetState(), cell.next);
        EXPECT_EQ(link.Sends(), cell.sends);
        EXPECT_EQ(link.handler.Describe(false), cell.calls);
        // Counts only the calls since Forget, so timers started on the way into the state do not
        // matter.
        unsigned int const timerCalls = link.port.GetTimerSetCount() - link.timerSets;
        switch (cell.timer) {
        case Timer::Keep:
            EXPECT_EQ(timerCalls, 0u);
            break;
        case Timer::Start:
            // At least one call and not exactly one, because a restart may take more than one;
            // what counts is the armed state and the delay at the end.
            EXPECT_GE(timerCalls, 1u);
            EXPECT_TRUE(link.port.IsTimerArmed());
            EXPECT_EQ(link.port.GetTimerDelayMilliseconds(), TimeoutMs);
            break;
        case Timer::Stop:
            EXPECT_GE(timerCalls, 1u);
            EXPECT_FALSE(link.port.IsTimerArmed());
            break;
        }

        Lines const logs = link.handler.GetLogLines();
        // front and back below need a line each; with fewer the test ends here.
        ASSERT_GE(logs.size(), 2u);
        EXPECT_EQ(logs.front(), Text("State %d (%s); Event %d (%s).", cell.state, P::GetStateDescription(cell.state),
                                     cell.event, P::GetEventDescription(cell.event)));
        EXPECT_EQ(logs.back(), Text("...NewState %d (%s).", cell.next, P::GetStateDescription(cell.next)));
        std::string const unexpected = Text("*** Unexpected event %d (%s) for state %d (%s)", cell.event,
                                            P::GetEventDescription(cell.event), cell.state,
                                            P::GetStateDescription(cell.state));
        // Searched in the whole log, since its place between the first and the last line is not
        // fixed. The comparison works both ways: an expected row must not log the line either.
        bool const logged = std::find(logs.begin(), logs.end(), unexpected) != logs.end();
        EXPECT_EQ(logged, cell.unexpected);
    }
}

namespace {

Bytes Repeat(unsigned char byte, size_t count)
{
    // Parentheses are needed. With braces the two values would be taken as the elements of a
    // vector of two bytes.
    return Bytes(count, byte);
}

// The block of data as a peer sends it: DLE doubled, DLE ETX, BCC.
Bytes Block(Bytes const& data)
{
    Bytes block;
    // Starts with the closing DLE ETX, 10 ^ 03 = 13 in hex, because the check byte covers them as
    // well. Data 55 then gives 55 ^ 13 = 46 and the block 55 10 03 46.
    unsigned char bcc = P::DLE ^ P::ETX;
    for (unsigned char b : data) {
        block.push_back(b);
        // A DLE travels twice and cancels itself in the exclusive or, so the check byte stays as
        // it is.
        if (b == P::DLE)
            block.push_back(P::DLE);
        else
            bcc ^= b;
    }
    block.insert(block.end(), {P::DLE, P::ETX, bcc});
    return block;
}

} // namespace

// With low priority the link gives way. It answers the peer's STX with DLE, takes the block, and
// keeps its own message queued. The DLE that accepts the block then carries the new STX, which is
// why the third send is 1002 and no second 02 stands alone.
TEST(CommProtocol3964R, CollisionLowPriorityReceivesFirstThenSends)
{
    Link link(Priority3964RLow);
    link.Send(Message);
    link.port.CompleteAllSends();
    link.port.Deliver({P::STX});      // the peer starts at the same time
    link.port.CompleteAllSends();
    link.port.Deliver(Block({0x55})); // its block
    link.port.CompleteAllSends();
    link.port.Deliver({P::DLE});      // our DLE STX answered
    link.port.CompleteAllSends();
    link.port.Deliver({P::DLE});      // our block acknowledged
    EXPECT_EQ(link.Sends(), (Lines {"02/1", "10/1", "1002/1", "01101002100310/0"}));
    EXPECT_EQ(link.handler.Describe(false), (Lines {"ProcessRxMessage(55)", "TxMessageComplete(1, 1)"}));
    EXPECT_TRUE(link.protocol.IsIdle());
}

// With high priority the peer's STX causes no send and no change of state. The next DLE counts as
// the answer to our own STX, so the block follows directly after a single build-up.
TEST(CommProtocol3964R, CollisionHighPriorityIgnoresThePeersSTX)
{
    Link link(Priority3964RHigh);
    link.Send(Message);
    link.port.CompleteAllSends();
    link.port.Deliver({P::STX});
    EXPECT_EQ(link.protocol.GetState(), P::StateBuildUp);
    link.port.Deliver({P::DLE}); // the peer yields and answers ours
    link.port.CompleteAllSends();
    link.port.Deliver({P::DLE});
    EXPECT_EQ(link.Sends(), (Lines {"02/1", "01101002100310/0"}));
    EXPECT_EQ(link.handler.Describe(false), (Lines {"TxMessageComplete(1, 1)"}));
}

TEST(CommProtocol3964R, SilentPeerSeesEveryAttemptThenNAK)
{
    struct Case {
        unsigned char attempts;
        Lines sends;
    };
    // The number of attempts includes the first STX: 4 gives four STX and 1 gives just one, each
    // followed by a single NAK when the link gives up.
    std::vector<Case> const cases {
        {4, {"02/1", "02/1", "02/1", "02/1", "15/1"}},
        {1, {"02/1", "15/1"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.attempts));
        Link link(Priority3964RLow, c.attempts);
        link.Send(Message);
        // Ten timeouts are more than either case uses, so a link that went on sending after giving
        // up would be noticed.
        for (int i = 0; i < 10; ++i) {
            link.port.CompleteAllSends();
            link.port.AdvanceTime(TimeoutMs);
        }
        EXPECT_EQ(link.Sends(), c.sends);
        // The message fails once, after the last attempt, and not once for each attempt.
        EXPECT_EQ(link.handler.Describe(false), (Lines {"TxMessageFailed(1)"}));
        EXPECT_TRUE(link.protocol.IsIdle());
        EXPECT_EQ(link.protocol.GetSendQueueSize(), 0u);
    }
}

TEST(CommProtocol3964R, GarbageInIdleIsAnsweredWithNAKAtTheTimeout)
{
    Link link;
    // The 02 at the end does not start a block. After the first stray byte the link only waits for
    // the timeout, and whatever arrives until then is ignored.
    link.port.Deliver({0x41, 0x42, 0x02});
    EXPECT_EQ(link.protocol.GetState(), P::StateDelayNAK);
    EXPECT_TRUE(link.Sends().empty());
    // One millisecond before the timeout nothing may have been sent; the next millisecond brings
    // the NAK.
    link.port.AdvanceTime(TimeoutMs - 1);
    EXPECT_TRUE(link.Sends().empty());
    link.port.AdvanceTime(1);
    EXPECT_EQ(link.Sends(), (Lines {"15/1"}));
    EXPECT_TRUE(link.protocol.IsIdle());
}

TEST(CommProtocol3964R, QueuedMessagesGoOneAfterAnother)
{
    Link link;
    link.Send({0xAA});
    link.Send({0xBB});
    // Both messages still count as queued although the STX for the first is out: a message leaves
    // the queue only once its block is sent.
    EXPECT_EQ(link.protocol.GetSendQueueSize(), 2u);
    // Each round carries one message through. The second DLE arrives while the block's send is
    // still open and must count as the acknowledgement all the same; it also lets the next message
    // start its build-up.
    for (int i = 0; i < 2; ++i) {
        link.port.CompleteAllSends();
        link.port.Deliver({P::DLE}); // build-up answered
        link.port.Deliver({P::DLE}); // block acknowledged (its send still pending)
    }
    link.port.CompleteAllSends();
    // The check bytes are AA ^ 13 = B9 and BB ^ 13 = A8 in hex.
    EXPECT_EQ(link.Sends(), (Lines {"02/1", "AA1003B9/0", "02/1", "BB1003A8/0"}));
    EXPECT_EQ(link.handler.Describe(false), (Lines {"TxMessageComplete(1, 1)", "TxMessageComplete(1, 1)"}));
}

TEST(CommProtocol3964R, ReceivesABlockInAnySplit)
{
    // On the line this is 10 10 10 10 03 02 10 03 12. The data holds an ETX right after a doubled
    // DLE, which must not be taken for the end of the block.
    Bytes const block = Block({0x10, 0x10, 0x03, 0x02});
    // The cuts fall inside a DLE pair, between the closing DLE and ETX, and just before the check
    // byte, so the decoder has to carry its position from one delivery to the next.
    for (size_t split = 1; split < block.size(); ++split) {
        SCOPED_TRACE(split);
        Link link;
        link.port.Deliver({P::STX});
        link.port.Deliver(block.data(), split);
        EXPECT_EQ(link.protocol.GetState(), P::StateReceiving);
        link.port.Deliver(block.data() + split, block.size() - split);
        EXPECT_EQ(link.handler.Describe(false), (Lines {"ProcessRxMessage(10100302)"}));
        // One DLE answers the STX, the other accepts the finished block.
        EXPECT_EQ(link.Sends(), (Lines {"10/1", "10/1"}));
    }
}

TEST(CommProtocol3964R, LengthLimits)
{
    struct Case {
        char const* name;
        size_t sendLength;   // 0: receive instead
        size_t receiveLength;
        Lines calls;
        P::State state;
    };
    // Sending and receiving have different limits: 256 bytes may be sent but 1026 received. A
    // message that is too long fails at once, without an STX, and the link stays idle.
    std::vector<Case> const cases {
        {"256-byte message is queued", 256, 0, {}, P::StateBuildUp},
        {"257-byte message is refused", 257, 0, {"TxMessageFailed(16)"}, P::StateIdle},
        {"1026-byte block is delivered", 0, 1026, {"ProcessRxMessage"}, P::StateIdle},
        {"1027-byte block is a framing error", 0, 1027, {"ReportCommunicationError(0)"}, P::StateDelayNAK},
        {"block of 2000 DLE is a framing error", 0, 2000, {"ReportCommunicationError(0)"}, P::StateDelayNAK},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Link link;
        if (c.sendLength > 0) {
            link.Send(Repeat(0x41, c.sendLength));
        } else {
            link.port.Deliver({P::STX});
            // The length 2000 marks the row filled with DLE. Doubled and closed, that block is
            // 4003 bytes long on the line.
            unsigned char const fill = c.receiveLength == 2000 ? P::DLE : 0x41;
            link.port.Deliver(Block(Repeat(fill, c.receiveLength)));
        }
        Lines calls = link.handler.Describe(false);
        for (auto& line : calls) {
            // Two hex digits stand for each byte, so 1026 bytes print as 2052 digits. The length
            // is checked here and the line then cut to its name, which keeps the table short.
            if (line.rfind("ProcessRxMessage(", 0) == 0) {
                EXPECT_EQ(line.size(), std::string("ProcessRxMessage()").size() + 2 * c.receiveLength);
                line = "ProcessRxMessage";
            }
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(link.protocol.GetState(), c.state);
        // Neither a delivered nor a refused block leaves bytes in the receive buffer.
        EXPECT_EQ(link.protocol.GetRxByteCount(), 0u);
    }
}

TEST(CommProtocol3964R, ReceiveOverflowIsReportedByTheBase)
{
    Link link;
    link.port.Deliver({P::STX});
    Bytes const fill = Repeat(0x41, CommProtocol::ReceiveBufferSize - 1);
    // 4095 bytes decode to more than a block may hold: refused early.
    link.port.Deliver(fill.data(), 1000);
    EXPECT_EQ(link.protocol.GetState(), P::StateReceiving);
    // These 100 bytes bring the block to 1100, past the 1026 bytes that LengthLimits accepts. The
    // link refuses it without waiting for an end mark, and the buffer is emptied.
    link.port.Deliver(fill.data(), 100);
    EXPECT_EQ(link.protocol.GetState(), P::StateDelayNAK);
    EXPECT_EQ(link.handler.Describe(false), (Lines {"ReportCommunicationError(0)"}));
    EXPECT_EQ(link.protocol.GetRxByteCount(), 0u);
}

TEST(CommProtocol3964R, LinkFailureEmptiesTheQueueAndReturnsToIdle)
{
    Link link;
    link.Send(Message);
    link.Send(Message);
    link.port.Deliver({P::STX}); // low priority: receives the peer's block first
    // The start of a block that never ends. These two bytes are the 2 in the discard lines
    // expected below.
    link.port.Deliver({0x01, 0x02});
    // Clears what the traffic so far recorded, so the list below holds only what the failure
    // itself causes.
    link.handler.Clear();
    link.port.FailLink();
    EXPECT_TRUE(link.protocol.IsIdle());
    EXPECT_EQ(link.protocol.GetSendQueueSize(), 0u);
    EXPECT_EQ(link.protocol.GetRxByteCount(), 0u);
    EXPECT_FALSE(link.port.IsTimerArmed());
    // Describe without an argument includes the log lines, which Describe(false) leaves out. The
    // list has no TxMessageFailed for the two messages dropped from the queue.
    EXPECT_EQ(link.handler.Describe(), (Lines {"Log(Reset 3964R State)", "Log(*** Discard 2 bytes)",
                                               "ReportDiscardedBytes(2)"}));
}

TEST(CommProtocol3964R, VerboseLogLines)
{
    Link link(Priority3964RLow, 4, true);
    link.Send(Message);
    link.port.CompleteAllSends();
    link.port.Deliver({P::DLE});
    // One DLE has arrived, so the block is out but not yet acknowledged. The queue is already
    // empty at this point, as "SendQueue size 0" shows.
    Lines const logs = link.handler.GetLogLines();
    for (char const* line : {"Send3694Message #1 length 3, SendQueue size 1", "IOSendDataComplete",
                             "IORxData Length = 1", "SendQueue size 0"})
        EXPECT_NE(std::find(logs.begin(), logs.end(), line), logs.end()) << line;
}

TEST(CommProtocol3964R, TruncatedBlockIsRefusedAtTheTimeout)
{
    Link link;
    link.port.Deliver({P::STX});
    // The last byte is a lone DLE, so the decoder waits for its second half when the timeout
    // comes.
    link.port.Deliver({0x01, 0x02, 0x10});
    link.port.CompleteAllSends();
    link.port.AdvanceTime(TimeoutMs);
    EXPECT_EQ(link.Sends(), (Lines {"10/1", "15/1"}));
    EXPECT_TRUE(link.protocol.IsIdle());
    EXPECT_EQ(link.protocol.GetRxByteCount(), 0u);
    EXPECT_TRUE(link.handler.GetMessages().empty());
    // The next block is taken whole.
    link.port.Deliver({P::STX});
    // The timeout must also have reset the decoder. Were the lone DLE still pending, the 01 that
    // opens this block would follow it and break the framing.
    link.port.Deliver(MessageBlock);
    EXPECT_EQ(link.handler.GetMessages(), (std::vector<Bytes> {Message}));
}

}  // namespace ZV_TEST_FILE_ID
