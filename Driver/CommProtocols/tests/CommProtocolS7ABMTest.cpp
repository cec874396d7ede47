// The S7 ABM link on the loopback port with the test clock: its state
// table, numbering, acknowledgements, repeats, framing errors and limits.
#include "CommProtocolS7ABM.h"

#include "CRCGenHDLC.h"
#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "MessageHintsSend.h"
#include "RecordingMessageHandler.h"
#include "TestClock.h"
#include "ZVTestProcess.h"
#include "ZVTestPythonPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;
using P = CommProtocolS7ABM;

constexpr int ProtocolId = 2;

// There are no separators, so the text can go straight into Python's bytes.fromhex in
// CrcAgreesWithCrcmod and be compared with its output.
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

// Expects the body without flags. CrcAgreesWithCrcmod checks the result against crcmod's x-25
// function, so the other tests do not rest on the driver's own CRC class alone.
unsigned short Crc(Bytes const& bytes)
{
    CRCGenHDLC crc;
    for (unsigned char b : bytes)
        crc.AddByte(b);
    return crc.Get();
}

// The CRC must be taken before the flag is inserted, because it covers the body only. It goes out
// low byte first: for the one-byte body FC the CRC is 0xCD9B and the frame 7E FC 9B CD 7E. A 0x7E
// inside the body is not escaped.
Bytes Frame(Bytes body)
{
    unsigned short const crc = Crc(body);
    body.insert(body.begin(), P::Flag);
    body.push_back(static_cast<unsigned char>(crc & 0xFF));
    body.push_back(static_cast<unsigned char>(crc >> 8));
    body.push_back(P::Flag);
    return body;
}

Bytes UFrame(unsigned char control)
{
    return Frame({control});
}

// Type 0 gives RR (0x88 to 0x8F) and type 1 gives REJ (0x98 to 0x9F). N(R) must stay within 0 to
// 7, or it would spill into the other bits. SFrame(1, 1) gives 0x99.
Bytes SFrame(unsigned int type, unsigned int nr)
{
    return Frame({static_cast<unsigned char>(0x88 + type * 16 + nr)});
}

// N(S) sits in the high half of the control byte and N(R) in the low half, followed by the data
// length and its complement to 255. IFrame(0, 2, {0x42}) has the body 02 01 FE 42. Data may be
// empty, but not longer than 255 bytes, since the length is a single byte.
Bytes IFrame(unsigned int ns, unsigned int nr, Bytes const& data)
{
    Bytes body {static_cast<unsigned char>((ns << 4) | nr), static_cast<unsigned char>(data.size()),
                static_cast<unsigned char>(255 - data.size())};
    body.insert(body.end(), data.begin(), data.end());
    return Frame(body);
}

// As each test or table row creates its own Link, the link starts disconnected with its numbers at
// 0. The port learns of the protocol in the constructor body, once both have been built.
struct Link {
    explicit Link(bool verbose = false) : protocol(&port, &handler, ProtocolId, "S7", verbose)
    {
        port.SetCommProtocol(&protocol);
    }

    void Send(Bytes const& bytes)
    {
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        frame.PutBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
        protocol.SendDataMessage(frame, MessageHintsSend());
    }

    // Each send's control byte and flag, "CC/f".
    Lines Controls() const
    {
        // The control byte follows the opening flag, hence index 1. A send too short to have one
        // is shown as 00 instead of being read past its end.
        Lines lines;
        for (auto const& send : port.GetSends())
            lines.push_back(Hex({send.bytes.size() > 1 ? send.bytes[1] : static_cast<unsigned char>(0)}) + "/" +
                            std::to_string(send.flag));
        return lines;
    }

    // Plays the peer's part of the handshake. The SABM has to be complete before the UA arrives,
    // and the last call lets messages that waited for the link go out. The SABM stays in the
    // record, so tests that compare sends call Forget afterwards.
    void Connect()
    {
        protocol.StartS7ABM();
        port.CompleteAllSends();
        port.Deliver(UFrame(P::UA));
        port.CompleteAllSends();
    }

    // Clears the records only. State, sequence numbers and unacknowledged messages live on in the
    // protocol, and several tests depend on that.
    void Forget()
    {
        port.ClearSends();
        handler.Clear();
    }

    // Clock, port and handler have to come before the protocol, which is built with pointers to
    // the latter two and is destroyed before them.
    CTestClock clock;
    CLoopbackPort port {clock};
    CRecordingMessageHandler handler;
    CommProtocolS7ABM protocol;
};

bool Has(Lines const& lines, std::string const& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST(CommProtocolS7ABM, ByteExactFrames)
{
    Link link;
    // Both messages are handed over before the link is started. They are held back and leave only
    // after the UA, as the order of the sends below shows.
    link.Send({0xAA});
    link.Send({0xBB});
    link.protocol.StartS7ABM();
    EXPECT_EQ(Hex(link.port.LastSentBytes()), "7EFC9BCD7E");
    EXPECT_EQ(link.protocol.GetState(), P::StateSABMSent);
    link.port.CompleteAllSends();
    link.port.Deliver(UFrame(P::UA));
    EXPECT_TRUE(link.protocol.IsConnected());
    link.port.CompleteAllSends();
    // Nothing received yet: N(R) 0, N(S) 0 then 1.
    EXPECT_EQ(link.Controls(), (Lines {"FC/2", "00/0", "10/0"}));
    // Index 0 is the SABM, so index 1 is the first I-frame. Comparing all its bytes also covers
    // the length, complement and CRC, which Controls leaves out.
    EXPECT_EQ(Hex(link.port.GetSends()[1].bytes), Hex(IFrame(0, 0, {0xAA})));

    // The peer's message 0 acknowledges ours 0 and 1; V(S) 2, V(R) 1.
    link.Forget();
    link.port.Deliver(IFrame(0, 2, {0x42}));
    link.Send({0xCC});
    link.port.CompleteAllSends();
    // TxMessageComplete comes with the peer's acknowledgement, not when the port has finished
    // sending. Its second argument is the message number, and both completions precede the
    // received data.
    EXPECT_EQ(link.handler.Describe(false),
              (Lines {"TxMessageComplete(2, 0)", "TxMessageComplete(2, 1)", "ProcessRxMessage(42)"}));
    // The acknowledgement of the peer's message goes out first, alone, then
    // our I-frame carries N(S) 2, N(R) 1.
    EXPECT_EQ(link.Controls(), (Lines {"89/0", "21/0"}));
}

TEST(CommProtocolS7ABM, SecondNumbersOfIFrames)
{
    Link link;
    link.Connect();
    link.Send({0x01});
    link.port.CompleteAllSends();
    // N(R) 1 acknowledges our message 0, and N(S) 0 is the number expected from the peer, so both
    // counts stand at 1 afterwards.
    link.port.Deliver(IFrame(0, 1, {0x02}));
    link.Send({0x03});
    link.port.CompleteAllSends();
    // V(S) 1, V(R) 1 gives 0x11; the RR before it is the plain acknowledgement.
    EXPECT_EQ(Hex({link.port.GetSends().back().bytes[1]}), "11");
}

// The test needs an installed Python module and is skipped without it, so a run without a failure
// does not by itself show that the CRCs were compared.
TEST(CommProtocolS7ABM, CrcAgreesWithCrcmod)
{
    if (!ZVTestPythonPeer::HasModules({"crcmod.predefined"}))
        GTEST_SKIP() << "python3-crcmod is not installed for /usr/bin/python3";
    // The last body is a complete I-frame body: control 00, length 03, complement FC and three
    // data bytes, one of which equals the flag.
    std::vector<Bytes> const bodies {{P::SABM}, {P::UA}, {0x89}, {0x00, 0x03, 0xFC, 0x01, 0x7E, 0x10}};
    // One Python run checks every body: the CRC of each, low byte first.
    std::string code = "import crcmod.predefined as p\nf = p.mkCrcFun('x-25')\n"
                       "for h in [";
    std::string expected;
    for (Bytes const& body : bodies) {
        // Each body becomes a quoted string in a Python list. The comma left after the last one is
        // valid Python.
        code += "'" + Hex(body) + "', ";
        Bytes const frame = Frame(body);
        // These are the two CRC bytes in wire order, just before the closing flag.
        expected += Hex(Bytes(frame.end() - 3, frame.end() - 1)) + "\n";
    }
    // Prints low byte first in upper case, one line per body, to match the text gathered in
    // expected.
    code += "]:\n    c = f(bytes.fromhex(h))\n    print('%02X%02X' % (c & 0xFF, c >> 8))\n";
    std::string out;
    ASSERT_EQ(ZVTestProcess::Run({ZVTestPythonPeer::Python, "-c", code}, out, 30000), 0) << out;
    EXPECT_EQ(out, expected);
}

// Covers the full table, five states by eight events. For each of the 40 cells it checks the next
// state, the frames sent, the handler calls and the log line, and the timer where no frame is
// pending.
TEST(CommProtocolS7ABM, StateTable)
{
    using St = P::Step7State;
    using Ev = P::Step7Event;
    St const Dis = P::StateDisconnected, Sab = P::StateSABMSent, Con = P::StateConnected, Dsc = P::StateDISCSent,
             Wdr = P::StateWaitDISCRx;
    struct Cell {
        St state;
        Ev event;
        char const* actions; // "" for none
        St next;
        // Frames that wait for an earlier one to complete are not included. Stopping a connected
        // link lists "Tx RR, Tx DISC" as its actions, yet only 88/1 appears, because the DISC
        // follows when the RR has been sent.
        Lines sends;         // control/flag of what goes out at once
        Lines calls;
    };
    Lines const none;
    // The argument tells the two endings apart: true appears only in rows that start in DISC Sent,
    // where our side asked for the disconnect, and false where the link ended otherwise.
    std::string const down = "OnLogicalLinkDown(false)", done = "OnLogicalLinkDown(true)";
    std::vector<Cell> const cells {
        {Dis, P::EventStart, "Tx SABM", Sab, {"FC/2"}, none},
        {Dis, P::EventStop, "", Dis, none, none},
        {Dis, P::EventRxSABM, "Tx UA", Con, {"CE/2"}, none},
        {Dis, P::EventRxDISC, "Tx UA", Dis, {"CE/2"}, none},
        {Dis, P::EventRxUA, "Tx DM", Dis, {"F8/2"}, none},
        {Dis, P::EventRxDM, "", Dis, none, none},
        {Dis, P::EventTxComplete, "", Dis, none, none},
        {Dis, P::EventTimeout, "", Dis, none, none},

        {Sab, P::EventStart, "", Sab, none, none},
        {Sab, P::EventStop, "", Dis, none, none},
        {Sab, P::EventRxSABM, "Tx UA", Sab, {"CE/2"}, none},
        {Sab, P::EventRxDISC, "", Dis, none, none},
        {Sab, P::EventRxUA, "Link Up", Con, none, none},
        {Sab, P::EventRxDM, "", Dis, none, none},
        {Sab, P::EventTxComplete, "", Sab, none, none},
        {Sab, P::EventTimeout, "", Dis, none, none},

        {Con, P::EventStart, "", Con, none, none},
        {Con, P::EventStop, "Tx RR, Tx DISC", Dsc, {"88/1"}, none},
        {Con, P::EventRxSABM, "Tx UA", Con, {"CE/2"}, none},
        {Con, P::EventRxDISC, "Tx UA", Wdr, {"CE/2"}, none},
        {Con, P::EventRxUA, "", Con, none, none},
        {Con, P::EventRxDM, "Link Down", Dis, none, {down}},
        {Con, P::EventTxComplete, "", Con, none, none},
        {Con, P::EventTimeout, "", Con, none, none},

        {Dsc, P::EventStart, "", Dsc, none, none},
        {Dsc, P::EventStop, "", Dsc, none, none},
        {Dsc, P::EventRxSABM, "", Dsc, none, none},
        {Dsc, P::EventRxDISC, "Tx UA", Dsc, {"CE/2"}, none},
        {Dsc, P::EventRxUA, "Disconnect Complete", Dis, none, {done}},
        {Dsc, P::EventRxDM, "Disconnect Complete", Dis, none, {done}},
        {Dsc, P::EventTxComplete, "", Dsc, none, none},
        {Dsc, P::EventTimeout, "Disconnect Complete", Dis, none, {done}},

        {Wdr, P::EventStart, "", Wdr, none, none},
        {Wdr, P::EventStop, "", Wdr, none, none},
        {Wdr, P::EventRxSABM, "", Wdr, none, none},
        {Wdr, P::EventRxDISC, "", Wdr, none, none},
        {Wdr, P::EventRxUA, "", Wdr, none, none},
        {Wdr, P::EventRxDM, "Link Down", Dis, none, {down}},
        {Wdr, P::EventTxComplete, "Link Down", Dis, none, {down}},
        {Wdr, P::EventTimeout, "Link Down", Dis, none, {down}},
    };

    for (Cell const& cell : cells) {
        SCOPED_TRACE(std::string(P::GetStateDescription(cell.state)) + " x " + P::GetEventDescription(cell.event));
        Link link;
        // The start state is reached through the same calls and frames as in real use, not set
        // directly, so timers and pending sends are in the condition that belongs to it.
        switch (cell.state) {
        case P::StateDisconnected:
            break;
        case P::StateSABMSent:
            link.protocol.StartS7ABM();
            link.port.CompleteAllSends();
            break;
        case P::StateConnected:
            link.Connect();
            break;
        case P::StateDISCSent:
            link.Connect();
            link.protocol.StopS7ABM();
            // Two frames are under way here, first the RR and then the DISC. Both must be out, or
            // the event under test would meet a pending send.
            link.port.CompleteAllSends();
            break;
        case P::StateWaitDISCRx:
            link.Connect();
            link.port.Deliver(UFrame(P::DISC)); // its UA stays on the way
            break;
        }
        // A failed ASSERT leaves the whole test function, so the cells after it are not run
        // either.
        ASSERT_EQ(link.protocol.GetState(), cell.state);
        link.Forget();

        switch (cell.event) {
        case P::EventStart:
            link.protocol.StartS7ABM();
            break;
        case P::EventStop:
            link.protocol.StopS7ABM();
            break;
        case P::EventRxSABM:
            link.port.Deliver(UFrame(P::SABM));
            break;
        case P::EventRxDISC:
            link.port.Deliver(UFrame(P::DISC));
            break;
        case P::EventRxUA:
            link.port.Deliver(UFrame(P::UA));
            break;
        case P::EventRxDM:
            link.port.Deliver(UFrame(P::DM));
            break;
        case P::EventTxComplete:
            // In most states nothing is pending and CompleteSend returns false. The completion is
            // then reported to the protocol directly, so that the event still reaches the table.
            if (!link.port.CompleteSend())
                link.protocol.IOSendDataComplete();
            break;
        case P::EventTimeout:
            // Called directly instead of by advancing the clock, because in the disconnected state
            // no timer is armed that could fire.
            link.protocol.ProcessCommProtocolTimeout();
            break;
        }

        EXPECT_EQ(link.protocol.GetState(), cell.next);
        EXPECT_EQ(link.Controls(), cell.sends);
        EXPECT_EQ(link.handler.Describe(false), cell.calls);

        char expected[200];
        if (*cell.actions != 0)
            std::snprintf(expected, sizeof(expected), "S7 State %d (%s); Event %d (%s); %s; Next State %d (%s).",
                          cell.state, P::GetStateDescription(cell.state), cell.event,
                          P::GetEventDescription(cell.event), cell.actions, cell.next,
                          P::GetStateDescription(cell.next));
        else
            std::snprintf(expected, sizeof(expected),
                          "S7 State %d (%s); Event %d (%s); No Actions; Next State %d (%s).", cell.state,
                          P::GetStateDescription(cell.state), cell.event, P::GetEventDescription(cell.event),
                          cell.next, P::GetStateDescription(cell.next));
        Lines const logs = link.handler.GetLogLines();
        // Looks for any transition line, whatever its numbers, since a cell that does nothing must
        // not log one at all.
        bool const logged = std::any_of(logs.begin(), logs.end(),
                                        [](std::string const& l) { return l.rfind("S7 State ", 0) == 0; });
        // A change of state without actions is logged too: stopping in SABM Sent expects "No
        // Actions; Next State" with the disconnected state. Only cells with neither action nor
        // change must stay silent.
        if (*cell.actions != 0 || cell.next != cell.state)
            EXPECT_TRUE(Has(logs, expected)) << expected;
        else
            EXPECT_FALSE(logged);

        // The timer follows the new state unless a frame is on its way (in
        // Wait DISC Rx the UA still is).
        if (link.port.GetPendingSendCount() == 0 && cell.state != P::StateWaitDISCRx) {
            // Rows that send something at once still have that frame pending and do not get here.
            // For the others, disconnected means no timer, and every other state, Connected
            // included, has the link time-out armed.
            if (cell.next == P::StateDisconnected) {
                EXPECT_FALSE(link.port.IsTimerArmed());
            } else {
                EXPECT_TRUE(link.port.IsTimerArmed());
                EXPECT_EQ(link.port.GetTimerDelayMilliseconds(), P::LinkTimeoutMs);
            }
        }
    }
}

TEST(CommProtocolS7ABM, Acknowledgements)
{
    struct Case {
        char const* name;
        unsigned int sent;  // messages sent and completed before the answer
        Bytes answer;
        Lines calls;
        Lines sends;        // what goes out after the answer
    };
    // N(R) names the next message the peer expects, so RR 2 completes messages 0 and 1. REJ 1
    // after three messages completes 0 and repeats 1 and 2, seen as 10/0 and 20/0. An N(R) beyond
    // what was sent, such as 5 after two messages, is reported as error 1 and completes nothing.
    // In an I-frame such an N(R) does not stop the data from being delivered and acknowledged.
    std::vector<Case> const cases {
        {"RR acknowledges two in order", 2, SFrame(0, 2), {"TxMessageComplete(2, 0)", "TxMessageComplete(2, 1)"},
         {}},
        {"RR acknowledging nothing is answered with RR", 2, SFrame(0, 0), {}, {"88/1"}},
        {"REJ acknowledges and repeats from N(R)", 3, SFrame(1, 1), {"TxMessageComplete(2, 0)"},
         {"10/0", "20/0"}},
        {"RR beyond the messages sent acknowledges nothing", 2, SFrame(0, 5), {"ReportCommunicationError(1)"},
         {"88/1"}},
        {"REJ beyond the messages sent repeats nothing", 2, SFrame(1, 4), {"ReportCommunicationError(1)"}, {}},
        {"RR with nothing sent beyond N(R) 0", 0, SFrame(0, 3), {"ReportCommunicationError(1)"}, {"88/1"}},
        {"I-frame N(R) beyond the messages sent", 1, IFrame(0, 6, {0x33}),
         {"ReportCommunicationError(1)", "ProcessRxMessage(33)"}, {"89/0"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Link link;
        link.Connect();
        for (unsigned int i = 0; i < c.sent; ++i)
            link.Send({static_cast<unsigned char>(i)});
        // Finishes the sends at the port without acknowledging them, so the messages are still
        // outstanding when the answer arrives.
        link.port.CompleteAllSends();
        link.Forget();
        link.port.Deliver(c.answer);
        // Needed for answers of more than one frame, since a repeated frame leaves only when the
        // one before it has completed.
        link.port.CompleteAllSends();
        EXPECT_EQ(link.handler.Describe(false), c.calls);
        EXPECT_EQ(link.Controls(), c.sends);
    }
}

TEST(CommProtocolS7ABM, OutOfOrderIFrames)
{
    struct Case {
        unsigned int received; // in order before
        unsigned int ns;
        char const* log;
        char const* answer;
    };
    // The difference is expected minus received, modulo 8 and folded into -4 to +3. Expected 2 and
    // received 7 gives -5, which becomes +3 and counts as a repeat; 0 and 4 gives -4 and counts as
    // a loss. A loss is answered by REJ with the number still expected, a repeat by RR with the
    // number of the frame itself, so 7 gives 8F.
    std::vector<Case> const cases {
        {0, 1, "**** Expected message 0, but Rx message 1, difference -1", "98/1"}, // lost: REJ N(R) 0
        {0, 4, "**** Expected message 0, but Rx message 4, difference -4", "98/1"},
        {2, 1, "**** Expected message 2, but Rx message 1, difference +1", "89/1"}, // repeat: RR N(R) N(S)
        {2, 7, "**** Expected message 2, but Rx message 7, difference +3", "8F/1"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.log);
        Link link;
        link.Connect();
        for (unsigned int i = 0; i < c.received; ++i) {
            // The frames arrive in order and each acknowledgement is completed, so no earlier
            // answer is pending when the wrong number comes.
            link.port.Deliver(IFrame(i, 0, {0x11}));
            link.port.CompleteAllSends();
        }
        link.Forget();
        link.port.Deliver(IFrame(c.ns, 0, {0x22}));
        // Data with a wrong number must not reach the handler, whether it is a repeat or follows a
        // gap.
        EXPECT_TRUE(link.handler.GetMessages().empty());
        EXPECT_TRUE(Has(link.handler.GetLogLines(), c.log));
        EXPECT_EQ(link.Controls(), (Lines {c.answer}));
    }
}

TEST(CommProtocolS7ABM, MalformedFrames)
{
    // The data begins with the flag value on purpose. The bytes are 7E 00 02 FD 7E 55, two CRC
    // bytes and 7E, so index 3 is the complement and index 7, the second last, the high CRC byte.
    Bytes const good = IFrame(0, 0, {0x7E, 0x55});
    Bytes badComplement = good;
    badComplement[3] ^= 0x01;
    Bytes badCrc = good;
    badCrc[good.size() - 2] ^= 0xFF;
    Bytes badEnd = UFrame(P::UA);
    // A U-frame has five bytes, which makes index 4 the closing flag.
    badEnd[4] = 0x00;

    // Skips the opening flag and cuts off the CRC and closing flag, leaving just the bytes the CRC
    // covers. Inverting the high CRC byte corresponds to the XOR with 0xFF00 in the expected log
    // line.
    unsigned short const goodCrc = Crc(Bytes(good.begin() + 1, good.end() - 3));
    char crcLine[80];
    std::snprintf(crcLine, sizeof(crcLine), "*** CRC Error.  Expected %04hx, Actual %04hx", goodCrc,
                  static_cast<unsigned short>(goodCrc ^ 0xFF00));

    struct Case {
        char const* name;
        Bytes bytes;
        Lines calls;
        char const* log;
    };
    std::vector<Case> const cases {
        // One byte lost with the error; the rest up to the flag inside the
        // data goes as garbage, and the data's flag starts a short frame.
        {"length complement", badComplement,
         {"ReportDiscardedBytes(1)", "ReportCommunicationError(0)", "ReportDiscardedBytes(3)"},
         "*** Length Framing error"},
        {"CRC", badCrc, {"ReportCommunicationError(2)", "ReportDiscardedBytes(4)"}, crcLine},
        {"end flag", badEnd, {"ReportCommunicationError(0)", "ReportDiscardedBytes(5)"}, "*** Framing error"},
        {"bytes before the flag", Bytes {0x01, 0x02, 0x7E}, {"ReportDiscardedBytes(2)"}, "*** Discard 2 bytes"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Link link;
        link.Connect();
        link.Forget();
        link.port.Deliver(c.bytes);
        Lines calls = link.handler.Describe(false);
        // Only the leading calls are compared, because the remains of a damaged frame can cause
        // further reports. The minimum keeps resize from padding a short list with empty strings;
        // a missing call then shows as a difference in length.
        calls.resize(std::min(calls.size(), c.calls.size()));
        EXPECT_EQ(calls, c.calls);
        EXPECT_TRUE(Has(link.handler.GetLogLines(), c.log)) << c.log;
        EXPECT_TRUE(link.handler.GetMessages().empty());
        // The link goes on: a good frame after the damage is taken.
        link.protocol.IOLinkFailed();
        // The failure has dropped the half-read remains, which could otherwise swallow the next
        // bytes. The good frame carries N(S) 0 and is accepted because the numbers start again
        // with the new link.
        link.Connect();
        link.Forget();
        link.port.Deliver(good);
        EXPECT_EQ(link.handler.GetMessages(), (std::vector<Bytes> {{0x7E, 0x55}}));
    }
}

// The first frame has two flag values in its data, so its end can be found only by the length
// byte. The second has no data and must still arrive as an empty message. The 10 + 7 bytes are cut
// at each of the 16 inner positions.
TEST(CommProtocolS7ABM, FramesInAnySplit)
{
    Bytes wire = IFrame(0, 0, {0x7E, 0x7E, 0x01});
    Bytes const second = IFrame(1, 0, {});
    wire.insert(wire.end(), second.begin(), second.end());
    for (size_t split = 1; split < wire.size(); ++split) {
        SCOPED_TRACE(split);
        Link link;
        link.Connect();
        link.port.Deliver(wire.data(), split);
        link.port.Deliver(wire.data() + split, wire.size() - split);
        EXPECT_EQ(link.handler.GetMessages(), (std::vector<Bytes> {{0x7E, 0x7E, 0x01}, {}}));
        // A flag inside the data taken for a frame end would leave bytes over, and these would be
        // counted here.
        EXPECT_EQ(link.handler.Count(CRecordingMessageHandler::CallType::ReportDiscardedBytes), 0u);
    }
}

TEST(CommProtocolS7ABM, DisconnectByThePeer)
{
    Link link;
    link.Connect();
    link.Forget();
    link.port.Deliver(UFrame(P::DISC));
    EXPECT_EQ(Hex(link.port.LastSentBytes()), Hex(UFrame(P::UA)));
    // The loss of the link is held back until the UA has left the port. Reporting it on receipt of
    // the DISC would fail here.
    EXPECT_TRUE(link.handler.Describe(false).empty());
    link.port.CompleteAllSends();
    EXPECT_EQ(link.handler.Describe(false), (Lines {"OnLogicalLinkDown(false)"}));
    EXPECT_EQ(link.protocol.GetState(), P::StateDisconnected);
}

TEST(CommProtocolS7ABM, UnansweredSABMGivesUpSilently)
{
    Link link;
    link.protocol.StartS7ABM();
    link.port.CompleteAllSends();
    // The time-out counts from the completion of the SABM, and one millisecond before it the state
    // must be unchanged.
    link.port.AdvanceTime(P::LinkTimeoutMs - 1);
    EXPECT_EQ(link.protocol.GetState(), P::StateSABMSent);
    link.port.AdvanceTime(1);
    EXPECT_EQ(link.protocol.GetState(), P::StateDisconnected);
    // The link never came up, so the handler is not told that it went down. The single recorded
    // send below shows that the SABM is not repeated either.
    EXPECT_TRUE(link.handler.Describe(false).empty());
    EXPECT_FALSE(link.port.IsTimerArmed());
    EXPECT_EQ(link.port.GetSends().size(), 1u);
}

// Neither frame type is processed without a link: the I-frame's data is dropped without a report,
// and both get the same answer.
TEST(CommProtocolS7ABM, FramesWhileDisconnectedAreAnsweredWithDM)
{
    for (Bytes const& frame : {IFrame(0, 0, {0x01}), SFrame(0, 0)}) {
        Link link;
        link.port.Deliver(frame);
        EXPECT_EQ(link.Controls(), (Lines {"F8/2"}));
        EXPECT_TRUE(link.handler.Describe(false).empty());
    }
}

TEST(CommProtocolS7ABM, Limits)
{
    Link link;
    link.Connect();
    link.Forget();
    // One byte more than the length field can express. The message is refused at once and uses up
    // no number, as the seven sends that follow show.
    link.Send(Bytes(256, 0x41));
    EXPECT_EQ(link.handler.Describe(false), (Lines {"TxMessageFailed(16)"}));
    EXPECT_TRUE(link.port.GetSends().empty());
    link.Forget();
    // Seven is the most that may be outstanding. With numbers from 0 to 7, an eighth would make
    // N(R) ambiguous between none and all acknowledged. The first message also tests the greatest
    // length, 255.
    for (int i = 0; i < 7; ++i) {
        link.Send(Bytes(i == 0 ? 255 : 1, 0x41));
        link.port.CompleteAllSends();
    }
    // Seven bytes surround the data: two flags, control, length, complement and the two CRC bytes.
    EXPECT_EQ(link.port.GetSends().front().bytes.size(), 255u + 7);
    EXPECT_TRUE(link.handler.Describe(false).empty());
    link.Send({0x42}); // an eighth unacknowledged
    EXPECT_EQ(link.handler.Describe(false), (Lines {"TxMessageFailed(16)"}));
    EXPECT_EQ(link.port.GetSends().size(), 7u);
    // Once acknowledged, numbers free up again.
    link.Forget();
    // N(R) 7 acknowledges messages 0 to 6 in one step. The next message takes N(S) 7 with N(R)
    // still 0, hence control byte 0x70.
    link.port.Deliver(SFrame(0, 7));
    link.Send({0x43});
    EXPECT_EQ(link.handler.Count(CRecordingMessageHandler::CallType::TxMessageComplete), 7u);
    EXPECT_EQ(link.Controls(), (Lines {"70/0"}));
}

TEST(CommProtocolS7ABM, LinkFailureResetsWithoutReport)
{
    Link link;
    link.Connect();
    link.Send({0x01});
    // An opening flag and a control byte, so the failure meets a half-received frame as well as an
    // unacknowledged message.
    link.port.Deliver({0x7E, 0x00});
    link.Forget();
    link.port.FailLink();
    EXPECT_EQ(link.protocol.GetState(), P::StateDisconnected);
    // Just the two bytes of the partial frame are reported. Neither the end of the link nor the
    // unacknowledged message gets a call, so whoever causes the failure must not wait for one.
    EXPECT_EQ(link.handler.Describe(false), (Lines {"ReportDiscardedBytes(2)"}));
    // Numbers start again at 0 on the next link.
    link.Connect();
    link.Forget();
    link.Send({0x02});
    // A message kept from the old link would have taken N(S) 0 during Connect and moved this one
    // to 0x10.
    EXPECT_EQ(link.Controls(), (Lines {"00/0"}));
}

TEST(CommProtocolS7ABM, TruncatedFrameBeforeAGoodOne)
{
    Link link;
    link.Connect();
    link.Forget();
    // A frame cut off after its length byte. The flag of the next frame lands in the place of the
    // complement, and 7E does not match the FE that length 01 requires.
    Bytes wire {0x7E, 0x00, 0x01};
    Bytes const good = IFrame(0, 0, {0x42});
    wire.insert(wire.end(), good.begin(), good.end());
    link.port.Deliver(wire);
    Lines calls = link.handler.Describe(false);
    // The scan goes on right after the first flag: 1 byte goes with the error, 00 and 01 follow as
    // 2 more, and the flag that failed as a complement then opens the good frame.
    EXPECT_EQ(calls, (Lines {"ReportDiscardedBytes(1)", "ReportCommunicationError(0)", "ReportDiscardedBytes(2)",
                             "ProcessRxMessage(42)"}));
}

}  // namespace ZV_TEST_FILE_ID
