// The DNP3 frame receiver, the channel's dispatch, the frames it builds and
// the primary and secondary data-link state machines, on a loopback port
// with the test clock.
#include "DNP3LinkTestChannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace dnp3test;
using Lines = std::vector<std::string>;

namespace {

// Joins frames and stray bytes, in order, into one stream that a port can deliver as a single
// chunk. An empty part adds nothing.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (Bytes const& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Takes its own copy, so the good frame stays usable after a damaged one has been made from it.
// index must lie inside bytes, and the mask must not be 0 or nothing changes.
Bytes WithByte(Bytes bytes, size_t index, unsigned char xorMask)
{
    bytes[index] ^= xorMask;
    return bytes;
}

// A header with any LEN, its CRC made good.
Bytes HeaderWithLength(unsigned char length)
{
    // The start bytes 05 64, LEN, CTRL 0x44, then DEST 1 and SRC 10, both low byte first. As the
    // CRC matches, a bad LEN is what the receiver trips over, not a checksum.
    Bytes header {0x05, 0x64, length, 0x44, 0x01, 0x00, 0x0A, 0x00};
    AppendCrc(header, header.data(), 8);
    return header;
}

// Matches a whole log line, not a part of one; other lines around it do not matter.
bool HasLine(Lines const& lines, std::string const& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

// The same bytes go in once as one chunk and once byte by byte, and the handler must see the same
// calls. The receiver therefore has to keep its place in a frame between deliveries.
TEST(DNP3Link, ReceiverCutsFramesOutOfAnySplit)
{
    Bytes const twenty = Pattern(20, 0x30);
    Bytes const frame20 = Frame(0x44, 1, 10, twenty);
    Bytes const headerOnly = Frame(0x0B, 1, 10);
    struct Case {
        char const* name;
        Bytes bytes;
        Lines calls;
        bool result;
    };
    // The discard counts follow from the frame layout. The header with its CRC is 10 bytes and the
    // first block 16 plus 2, so a bad first block CRC, damaged at index 26, discards 28. The 4
    // data bytes and 2 CRC bytes left over then go one at a time, six reports in all. A bad last
    // block discards all 34 bytes at once.
    std::vector<Case> const cases {
        {"05 05 64 and a good header: one frame, the first 05 not discarded", Concat({{0x05}, headerOnly}),
         {"ProcessRxMessage()"}, true},
        {"LEN 5 is processed when its header CRC arrives", headerOnly, {"ProcessRxMessage()"}, true},
        {"20 user-data bytes in two blocks", frame20, {"ProcessRxMessage(" + [&] {
             // Hex puts spaces between the bytes while Describe writes them run together, so the
             // spaces come out before comparing.
             std::string hex = Hex(twenty);
             hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
             return hex;
         }() + ")"},
         true},
        {"a byte before the frame is discarded", Concat({{0x41}, headerOnly}),
         {"ReportDiscardedBytes(1)", "ProcessRxMessage()"}, true},
        {"05 then not 64 discards two", Concat({{0x05, 0x41}, headerOnly}),
         {"ReportDiscardedBytes(2)", "ProcessRxMessage()"}, true},
        {"bad header CRC", Concat({WithByte(headerOnly, 9, 0x01), headerOnly}),
         {"ReportCommunicationError(2)", "ReportDiscardedBytes(10)", "ProcessRxMessage()"}, true},
        {"LEN below 5", Concat({HeaderWithLength(4), headerOnly}),
         {"ReportCommunicationError(0)", "ReportDiscardedBytes(10)", "ProcessRxMessage()"}, true},
        {"bad first block CRC", Concat({WithByte(frame20, 26, 0x80), headerOnly}),
         // The rest of the frame is hunted through byte by byte.
         {"ReportCommunicationError(2)", "ReportDiscardedBytes(28)", "ReportDiscardedBytes(1)", "ReportDiscardedBytes(1)",
          "ReportDiscardedBytes(1)", "ReportDiscardedBytes(1)", "ReportDiscardedBytes(1)", "ReportDiscardedBytes(1)",
          "ProcessRxMessage()"},
         true},
        {"bad last block CRC", Concat({WithByte(frame20, 33, 0x01), headerOnly}),
         {"ReportCommunicationError(2)", "ReportDiscardedBytes(34)", "ProcessRxMessage()"}, true},
        {"DIR set, received by a master: the rest of the chunk is dropped",
         Concat({Frame(0xC4, 1, 10, {0xC0}), headerOnly}), {}, false},
    };
    // The damaged indexes 26 and 33 and the discard counts rest on this size: 10 header bytes, 16
    // + 2 for the first block and 4 + 2 for the last.
    ASSERT_EQ(34u, frame20.size());
    for (Case const& c : cases) {
        for (bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byteByByte ? ", byte by byte" : ", one chunk"));
            CTestClock clock;
            CLoopbackPort port(clock);
            CRecordingMessageHandler handler;
            // The last argument, true here, makes this the master side, which takes frames with
            // DIR clear and refuses those with DIR set.
            CommProtocolDNP3 protocol(&port, &handler, "DNP3", false, true);
            port.SetCommProtocol(&protocol);
            bool result = true;
            if (byteByByte) {
                // Deliver stands to the left of &&, so the remaining bytes still go in after one
                // delivery has returned false.
                for (unsigned char byte : c.bytes)
                    result = port.Deliver({byte}) && result;
            } else {
                result = port.Deliver(c.bytes);
            }
            if (!byteByByte) {
                EXPECT_EQ(c.result, result);
            }
            // Byte by byte, the bytes after a refused frame arrive in chunks of their own.
            if (byteByByte && !c.result)
                continue;
            EXPECT_EQ(c.calls, handler.Describe(false));
        }
    }
}

TEST(DNP3Link, BaseReceiverHintsSourceAndDestination)
{
    CTestClock clock;
    CLoopbackPort port(clock);
    CRecordingMessageHandler handler;
    // With false as the last argument the receiver is the outstation side, so DIR set is now the
    // accepted direction.
    CommProtocolDNP3 protocol(&port, &handler, "DNP3", false, false);
    port.SetCommProtocol(&protocol);
    EXPECT_TRUE(port.Deliver(Frame(0xC4, 10, 1, {0xC0, 0xC1, 0x01})));
    auto const calls = handler.GetCalls();
    ASSERT_EQ(1u, calls.size());
    // Frame takes the destination before the source: DEST is 10 and SRC is 1. Hint 0 carries the
    // source and hint 1 the destination.
    EXPECT_EQ(1, calls[0].hints.GetIntValue(0));
    EXPECT_EQ(10, calls[0].hints.GetIntValue(1));
    // CTRL 0x44 differs from the accepted 0xC4 in the DIR bit alone, and that is enough for a
    // refusal.
    EXPECT_FALSE(port.Deliver(Frame(0x44, 10, 1)));
}

// An accepted frame logs nothing and a refused one logs exactly one line. 0xFFFC passes as a
// destination although the master's address is 1.
TEST(DNP3Link, DispatchChecksDirectionAndAddresses)
{
    struct Case {
        char const* name;
        bool master;
        Bytes frame;
        bool result;
        std::string log;
    };
    std::vector<Case> const cases {
        {"DIR set, received by a master", true, Frame(0xC9, 1, 10), false, "*** Rx message from Master."},
        {"DEST not the master", true, Frame(0x0B, 2, 10), false,
         "*** Rx message for destination 2.  Master address is 1"},
        {"DEST 0xFFFC", true, Frame(0x0B, 0xFFFC, 10), true, ""},
        {"unknown source", true, Frame(0x0B, 1, 11), false, "*** Rx message from unknown source address 11."},
        {"DIR clear, received by an outstation side", false, Frame(0x49, 10, 1), false,
         "*** Rx message from Outstation."},
        {"SRC not the master", false, Frame(0xC9, 10, 2), false, "*** Rx message from source 2.  Master address is 1"},
        {"unknown destination", false, Frame(0xC9, 11, 1), false,
         "*** Rx message from unknown destination address 11."},
        {"outstation side, known destination", false, Frame(0xC9, 10, 1), true, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Channel channel(c.master);
        // Setting up the channel logs the station it adds; without this the comparison with a
        // single expected line would fail.
        channel.handler.Clear();
        // A good data frame for the master, placed in the same chunk. It reaches the handler when
        // the frame before it is accepted and is lost with the chunk when that frame is refused.
        Bytes const following = c.master ? Frame(0x44, 1, 10, {0xC0, 0xC1, 0x81, 0, 0}) : Bytes {};
        EXPECT_EQ(c.result, channel.port.Deliver(Concat({c.frame, following})));
        Lines const logs = channel.handler.GetLogLines();
        if (c.log.empty()) {
            EXPECT_TRUE(logs.empty()) << (logs.empty() ? "" : logs[0]);
        } else {
            EXPECT_EQ(Lines {c.log}, logs);
        }
        // A refused frame drops the rest of its chunk.
        if (c.master) {
            // The first frames are bare link frames that reach the handler in none of these cases,
            // so a count of 1 comes from the following data frame.
            EXPECT_EQ(c.result ? 1u : 0u, channel.handler.Count(CRecordingMessageHandler::CallType::ProcessRxMessage));
        }
    }
}

// AddDNP3Outstation returns true for an address it already has and false for a new one. Both kinds
// of add write a log line, while the removal writes none.
TEST(DNP3Link, AddingAnOutstationTwiceKeepsTheRecord)
{
    Channel channel;
    // FindOutstation hands out a reference that the caller must give back with Release, once per
    // successful find, even when two finds return the same record.
    DNP3Outstation* first = channel.protocol.FindOutstation(10);
    EXPECT_TRUE(channel.protocol.AddDNP3Outstation(10));
    DNP3Outstation* second = channel.protocol.FindOutstation(10);
    EXPECT_EQ(first, second);
    first->Release();
    second->Release();
    EXPECT_FALSE(channel.protocol.AddDNP3Outstation(11));
    channel.protocol.RemoveDNP3Outstation(11);
    EXPECT_EQ(nullptr, channel.protocol.FindOutstation(11));
    Lines const expected {"Add station 10", "Add station 10", "Add station 11"};
    EXPECT_EQ(expected, channel.handler.GetLogLines());
}

TEST(DNP3Link, SendToUnknownOutstationIsLogged)
{
    Channel channel;
    IOTxFrameBuffer const objects = Objects({1, 2});
    // The arguments are the objects, the kind of message (0 for data, 2 for a link status request,
    // 3 for a link test) and the outstation address. Station 12 was not added, so no frame may
    // leave the port.
    channel.Send(objects, 0, 12);
    EXPECT_TRUE(channel.port.GetSends().empty());
    EXPECT_TRUE(HasLine(channel.handler.GetLogLines(), "*** SendDataMessage() request for unknown outstation 12"));
}

// Complete frames are compared, CRCs included. After 05 64 come LEN, CTRL, DEST and SRC, so 05 C9
// 0A 00 01 00 is LEN 5, function 9 with DIR and PRM set, to station 10 from master 1.
TEST(DNP3Link, FramesWeBuild)
{
    struct Case {
        char const* name;
        std::function<void(Channel&)> action;
        std::string bytes;
        unsigned char kind;
    };
    IOTxFrameBuffer const empty = Objects({});
    // The third case answers a fragment whose control byte F3 asks for a confirm. The reply's D3
    // keeps the UNS bit and sequence 3 but drops the confirm request bit 0x20, and function 0
    // follows. Those two bytes and the transport header C0 bring LEN to 5 + 3 = 8.
    std::vector<Case> const cases {
        {"Request Link Status", [&](Channel& c) { c.Send(empty, 2); }, "05 64 05 C9 0A 00 01 00 FE DA", 5},
        {"Reset Link States",
         [&](Channel& c) {
             // In mode 2 even an empty message goes out confirmed, and that needs a reset link
             // first, so the first frame is the reset rather than the data.
             c.protocol.ConfigureDataLinkConfirm(2, 1, 2000);
             c.Send(empty);
         },
         "05 64 05 C0 0A 00 01 00 B1 AC", 4},
        {"application confirm, UNS, SEQ 3, transport sequence 0",
         [&](Channel& c) { c.FromOutstation(Unconfirmed, {0xC0, 0xF3, 0x82, 0x00, 0x00}); },
         "05 64 08 C4 0A 00 01 00 FC 42 C0 D3 00 B0 F9", 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Channel channel;
        c.action(channel);
        ASSERT_EQ(1u, channel.port.GetSends().size());
        EXPECT_EQ(c.bytes, Hex(channel.port.GetSends()[0].bytes));
        // The flag handed to the port with a send tells the kinds of frame apart: 5 for the status
        // request, 4 for the link reset and 2 for the application confirm.
        EXPECT_EQ(c.kind, channel.port.GetSends()[0].flag);
    }
}

// In mode 1 the length decides: a message that fits one frame goes unconfirmed, a longer one is
// confirmed. One transport and two application header bytes plus 247 object bytes are 250 user
// bytes, and LEN adds 5, giving 255, the highest value its byte can hold.
TEST(DNP3Link, ConfirmModeOneSplitsByLength)
{
    // 247 object bytes fit the first frame: unconfirmed, LEN 255.
    {
        Channel channel;
        channel.protocol.ConfigureDataLinkConfirm(1, 1, 2000);
        Bytes const data = Pattern(247);
        IOTxFrameBuffer const objects = Objects(data);
        channel.Send(objects);
        ASSERT_EQ(1u, channel.port.GetSends().size());
        Bytes const sent = channel.port.GetSends()[0].bytes;
        EXPECT_EQ(0xFF, sent[2]);
        EXPECT_EQ(0xC4, sent[3]);
        EXPECT_EQ(3, channel.port.GetSends()[0].flag);
        Bytes const user = UserData(sent);
        ASSERT_EQ(250u, user.size());
        EXPECT_EQ(0xC0, user[0]);
        EXPECT_EQ(0xC1, user[1]);
        EXPECT_EQ(0x01, user[2]);
        EXPECT_EQ(data, Bytes(user.begin() + 3, user.end()));
        // No CompleteSend has been called and no ACK delivered: an unconfirmed message is reported
        // complete and leaves the queue without waiting for either.
        EXPECT_EQ(Lines {"TxMessageComplete(10, 0)"}, channel.handler.Describe(false));
        EXPECT_EQ(0u, channel.Queued());
    }
    // 248 bytes: Reset Link States, then confirmed frames with alternating FCB.
    {
        Channel channel;
        channel.protocol.ConfigureDataLinkConfirm(1, 1, 2000);
        // One byte more makes 251 user bytes, so the last object byte needs a second frame.
        Bytes const data = Pattern(248);
        IOTxFrameBuffer const objects = Objects(data);
        channel.Send(objects);
        ASSERT_EQ(1u, channel.port.GetSends().size());
        EXPECT_EQ("05 64 05 C0 0A 00 01 00 B1 AC", Hex(channel.port.LastSentBytes()));
        channel.port.CompleteSend();
        channel.FromOutstation(Ack);
        ASSERT_EQ(2u, channel.port.GetSends().size());
        Bytes const first = channel.port.GetSends()[1].bytes;
        // 0xF3 is DIR, PRM, FCB and FCV with function 3. The first data frame after a link reset
        // carries FCB 1, and the next one, 0xD3, carries FCB 0.
        EXPECT_EQ(0xF3, first[3]);
        EXPECT_EQ(0xFF, first[2]);
        // The first block: transport header, control, function and 13 object bytes.
        Bytes firstBlock {0x40, 0xC1, 0x01};
        // A block holds 16 bytes, so 13 object bytes follow the three header bytes. In the frame
        // the block lies at offsets 10 to 25, right behind the header and its CRC.
        firstBlock.insert(firstBlock.end(), data.begin(), data.begin() + 13);
        EXPECT_EQ(Hex(firstBlock), Hex(Bytes(first.begin() + 10, first.begin() + 26)));
        EXPECT_EQ(DNP3Outstation::CfmdDataWait, channel.State());
        channel.port.CompleteSend();
        // The port has finished sending, but a confirmed frame counts as delivered when the ACK
        // arrives, so nothing is reported yet.
        EXPECT_TRUE(channel.handler.Describe(false).empty());
        channel.FromOutstation(Ack);
        ASSERT_EQ(3u, channel.port.GetSends().size());
        Bytes const second = channel.port.GetSends()[2].bytes;
        EXPECT_EQ(0xD3, second[3]);
        // Transport header 0x81 marks the last segment with sequence 1, where 0x40 marked the
        // first with sequence 0. The application header is not repeated, so one object byte is the
        // whole rest.
        EXPECT_EQ(Hex(Bytes {0x81, data[247]}), Hex(UserData(second)));
        channel.port.CompleteSend();
        channel.FromOutstation(Ack);
        EXPECT_EQ(Lines {"TxMessageComplete(10, 0)"}, channel.handler.Describe(false));
        // The link stays reset after the message, so the state is SecResetIdle and not the unreset
        // one.
        EXPECT_EQ(DNP3Outstation::SecResetIdle, channel.State());
        EXPECT_FALSE(channel.port.IsTimerArmed());
    }
}

TEST(DNP3Link, RetriesThenFailureAndTheFailedMessageIsGone)
{
    Channel channel;
    // The arguments are the confirm mode, the number of retries and the response timeout in
    // milliseconds. One retry means a frame goes out at most twice.
    channel.protocol.ConfigureDataLinkConfirm(2, 1, 2000);
    Bytes const oldData = Pattern(5, 0x10);
    IOTxFrameBuffer const oldObjects = Objects(oldData);
    channel.Send(oldObjects);
    channel.port.CompleteSend();
    channel.FromOutstation(Ack);
    ASSERT_EQ(2u, channel.port.GetSends().size());
    // The completion of the data frame leaves the timer armed at the deadline.
    channel.port.CompleteSend();
    ASSERT_TRUE(channel.port.IsTimerArmed());
    EXPECT_EQ(2000, channel.port.GetTimerDelayMilliseconds());
    EXPECT_EQ(1u, channel.port.AdvanceTime(2000));
    ASSERT_EQ(3u, channel.port.GetSends().size());
    // The retry repeats the frame byte for byte. Its FCB must not toggle, because that bit is how
    // the receiver tells a repeat from a new frame.
    EXPECT_EQ(channel.port.GetSends()[1].bytes, channel.port.GetSends()[2].bytes);
    channel.port.CompleteSend();
    EXPECT_TRUE(channel.handler.Describe(false).empty());
    // The second timeout finds no retry left. The message fails and leaves the queue, no further
    // frame is sent, and the link counts as unreset.
    EXPECT_EQ(1u, channel.port.AdvanceTime(2000));
    EXPECT_EQ(Lines {"TxMessageFailed(1)"}, channel.handler.Describe(false));
    EXPECT_EQ(3u, channel.port.GetSends().size());
    EXPECT_EQ(0u, channel.Queued());
    EXPECT_EQ(DNP3Outstation::SecUnResetIdle, channel.State());
    EXPECT_FALSE(channel.port.IsTimerArmed());
    EXPECT_FALSE(channel.protocol.PendingSends());

    // The next message starts with a new link reset and carries only its own data.
    Bytes const newData = Pattern(3, 0x70);
    IOTxFrameBuffer const newObjects = Objects(newData);
    channel.Send(newObjects);
    channel.port.CompleteSend();
    channel.FromOutstation(Ack);
    channel.port.CompleteSend();
    channel.FromOutstation(Ack);
    auto const& sends = channel.port.GetSends();
    ASSERT_EQ(5u, sends.size());
    // Index 3 is CTRL, and 0xC0 is Reset Link States: after the failure a new message may not rely
    // on the earlier reset.
    EXPECT_EQ(0xC0, sends[3].bytes[3]);
    Bytes const user = UserData(sends[4].bytes);
    // The first three user bytes are the transport header, application control and function; the
    // objects start after them. A leftover of the failed message would show up here.
    EXPECT_EQ(Hex(newData), Hex(Bytes(user.begin() + 3, user.end())));
    EXPECT_EQ((Lines {"TxMessageFailed(1)", "TxMessageComplete(10, 0)"}), channel.handler.Describe(false));
}

TEST(DNP3Link, RetryCountTableForResetLink)
{
    // No ACK ever arrives, so the reset frame itself is repeated. With 3 retries it goes out 4
    // times, and the fourth timeout reports the failure.
    for (unsigned char retries : {0, 1, 3}) {
        SCOPED_TRACE(static_cast<int>(retries));
        Channel channel;
        channel.protocol.ConfigureDataLinkConfirm(2, retries, 500);
        IOTxFrameBuffer const objects = Objects({1});
        channel.Send(objects);
        // Ten rounds are well above the four that 3 retries need; the limit ends the loop should
        // the failure report never come.
        for (int i = 0; i < 10 && channel.handler.Count(CRecordingMessageHandler::CallType::TxMessageFailed) == 0; ++i) {
            channel.port.CompleteAllSends();
            channel.port.AdvanceTime(500);
        }
        EXPECT_EQ(retries + 1u, channel.port.GetSends().size());
        EXPECT_EQ(Lines {"TxMessageFailed(1)"}, channel.handler.Describe(false));
    }
}

// One outstation at a time owns the port, from its first frame until its message is done. A second
// station's message is queued and must disturb neither the first exchange nor its timer.
TEST(DNP3Link, WaitingOutstationKeepsThePortUntilItsResponse)
{
    Channel channel;
    channel.protocol.AddDNP3Outstation(11);
    channel.protocol.ConfigureDataLinkConfirm(2, 1, 2000);
    IOTxFrameBuffer const first = Objects({1, 2, 3});
    IOTxFrameBuffer const second = Objects({4, 5, 6});
    channel.Send(first, 0, 10);
    channel.Send(second, 0, 11);
    ASSERT_EQ(1u, channel.port.GetSends().size());
    channel.port.CompleteSend();
    // Outstation 11 waits its turn; the timer stays on 10's deadline.
    EXPECT_EQ(1u, channel.port.GetSends().size());
    EXPECT_TRUE(channel.port.IsTimerArmed());
    EXPECT_EQ(2000, channel.port.GetTimerDelayMilliseconds());
    // Half of the timeout passes, so the ACK still comes in time and no retry gets among the
    // counted sends.
    channel.port.AdvanceTime(1000);
    channel.FromOutstation(Ack);
    ASSERT_EQ(2u, channel.port.GetSends().size());
    // Index 4 is the low byte of DEST. The ACK of the reset lets station 10 send its data frame,
    // and station 11 is still waiting.
    EXPECT_EQ(0x0A, channel.port.GetSends()[1].bytes[4]);
    channel.port.CompleteSend();
    // Finishing the data frame does not free the port either; the ACK of that frame does.
    EXPECT_EQ(2u, channel.port.GetSends().size());
    channel.FromOutstation(Ack);
    ASSERT_EQ(3u, channel.port.GetSends().size());
    EXPECT_EQ(0x0B, channel.port.GetSends()[2].bytes[4]);
    // Link state is kept per outstation: the reset made for station 10 does not serve 11, which
    // starts with its own. The first 8 bytes are compared, without the CRC.
    EXPECT_EQ("05 64 05 C0 0B 00 01 00", Hex(Bytes(channel.port.GetSends()[2].bytes.begin(),
                                                   channel.port.GetSends()[2].bytes.begin() + 8)));
    EXPECT_EQ(Lines {"TxMessageComplete(10, 0)"}, channel.handler.Describe(false));
}

TEST(DNP3Link, FailedOutstationHandsThePortOn)
{
    Channel channel;
    channel.protocol.AddDNP3Outstation(11);
    // With 0 retries the first timeout already fails the message.
    channel.protocol.ConfigureDataLinkConfirm(2, 0, 2000);
    IOTxFrameBuffer const first = Objects({1});
    IOTxFrameBuffer const second = Objects({2});
    channel.Send(first, 0, 10);
    channel.Send(second, 0, 11);
    channel.port.CompleteSend();
    channel.port.AdvanceTime(2000);
    EXPECT_EQ(Lines {"TxMessageFailed(1)"}, channel.handler.Describe(false));
    // The failure and the first frame to station 11 come out of the same timer call, so a dead
    // station does not leave the port idle while others wait.
    ASSERT_EQ(2u, channel.port.GetSends().size());
    EXPECT_EQ(0x0B, channel.port.GetSends()[1].bytes[4]);
}

// The channel is the master, so its answers have DIR set and PRM clear: 0x80 is ACK, 0x81 NACK,
// 0x8B LINK STATUS and 0x8F NOT SUPPORTED.
TEST(DNP3Link, SecondaryAnswers)
{
    struct Case {
        char const* name;
        std::vector<unsigned char> before;
        unsigned char ctrl;
        // The expected CTRL byte of the answer, or -1 when the channel must stay silent.
        int answer;
    };
    // Primary frames from outstation 10 (DIR clear, PRM set).
    std::vector<Case> const cases {
        {"Reset Link States", {}, 0x40, 0x80},
        {"Test Link States before a reset", {}, 0x72, 0x81},
        {"Test Link States without FCV", {0x40}, 0x42, 0x8F},
        {"Test Link States with the expected FCB", {0x40}, 0x72, 0x80},
        {"Test Link States with the wrong FCB", {0x40}, 0x52, -1},
        {"Confirmed User Data before a reset", {}, 0x73, 0x81},
        {"Confirmed User Data without FCV", {0x40}, 0x43, 0x8F},
        {"Unconfirmed User Data with FCV", {}, 0x54, -1},
        {"Request Link Status", {}, 0x49, 0x8B},
        {"Request Link Status with FCV", {}, 0x59, 0x8F},
        {"function 14", {}, 0x4E, 0x8F},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Channel channel;
        // The preparing frames draw answers of their own. Completing those sends frees the port,
        // and clearing the list leaves the answer to the tested frame alone in it.
        for (unsigned char ctrl : c.before) {
            channel.FromOutstation(ctrl);
            channel.port.CompleteAllSends();
        }
        channel.port.ClearSends();
        // Functions 3 and 4 carry user data and get a small response fragment; the other functions
        // are sent as a bare header.
        Bytes const user = (c.ctrl & 0x0F) >= 3 && (c.ctrl & 0x0F) <= 4 ? Bytes {0xC0, 0xC1, 0x81, 0, 0} : Bytes {};
        channel.FromOutstation(c.ctrl, user);
        if (c.answer < 0) {
            EXPECT_TRUE(channel.port.GetSends().empty());
            continue;
        }
        ASSERT_EQ(1u, channel.port.GetSends().size());
        EXPECT_EQ(Hex(Frame(static_cast<unsigned char>(c.answer), 10, 1)), Hex(channel.port.GetSends()[0].bytes));
        EXPECT_EQ(1, channel.port.GetSends()[0].flag);
    }
}

TEST(DNP3Link, PrimaryResponsesByState)
{
    using S = DNP3Outstation::SendState;
    // Puts outstation 10 into the state, with the port idle.
    auto enter = [](Channel& c, S state, IOTxFrameBuffer const& objects, IOTxFrameBuffer const& empty) {
        c.protocol.ConfigureDataLinkConfirm(2, 1, 2000);
        auto resetLink = [&] {
            c.Send(objects);
            c.port.CompleteAllSends();
            c.FromOutstation(Ack);
            c.port.CompleteAllSends();
        };
        switch (state) {
        case S::ResetLinkWait2:
            c.Send(objects);
            break;
        // A status request on a link that has not been reset waits in URLinkStatusWait; the same
        // request after a reset waits in RLinkStatusWait.
        case S::URLinkStatusWait:
            c.Send(empty, 2);
            break;
        case S::CfmdDataWait:
            resetLink();
            break;
        case S::TestWait:
        case S::RLinkStatusWait:
            resetLink();
            c.FromOutstation(Ack);
            c.port.CompleteAllSends();
            c.Send(empty, state == S::TestWait ? 3 : 2);
            break;
        default:
            break;
        }
        // Completing the sends leaves the port free, so a frame caused by the response goes out at
        // once. The clearing then leaves just the effects of that response to be checked.
        c.port.CompleteAllSends();
        c.handler.Clear();
        c.port.ClearSends();
    };
    struct Case {
        S state;
        unsigned char response;
        S after;
        bool logged;
        std::string sentCtrl; // the CTRL of a frame sent at once, "" for none
    };
    // Three groups of outcomes. Waiting for a status, a wrong response is logged and the wait goes
    // on. After a test, anything but ACK makes the link unreset. With a message queued, a refusal
    // leads to a new reset, so {CfmdDataWait, Nack} ends in ResetLinkWait2 with CTRL C0 sent.
    std::vector<Case> const cases {
        {S::ResetLinkWait2, Ack, S::CfmdDataWait, false, "F3"},
        {S::ResetLinkWait2, Nack, S::ResetLinkWait2, true, "C0"},
        {S::ResetLinkWait2, LinkStatus, S::ResetLinkWait2, true, "C0"},
        {S::ResetLinkWait2, 0x0F, S::ResetLinkWait2, true, "C0"},
        {S::URLinkStatusWait, Ack, S::URLinkStatusWait, true, ""},
        {S::URLinkStatusWait, Nack, S::URLinkStatusWait, true, ""},
        {S::URLinkStatusWait, LinkStatus, S::SecUnResetIdle, false, ""},
        {S::URLinkStatusWait, 0x0F, S::URLinkStatusWait, true, ""},
        {S::TestWait, Ack, S::SecResetIdle, false, ""},
        {S::TestWait, Nack, S::SecUnResetIdle, false, ""},
        {S::TestWait, LinkStatus, S::SecUnResetIdle, false, ""},
        {S::TestWait, 0x0F, S::SecUnResetIdle, false, ""},
        {S::CfmdDataWait, Ack, S::SecResetIdle, false, ""},
        {S::CfmdDataWait, Nack, S::ResetLinkWait2, false, "C0"},
        {S::CfmdDataWait, 0x11, S::ResetLinkWait2, false, "C0"},
        {S::CfmdDataWait, LinkStatus, S::ResetLinkWait2, true, "C0"},
        {S::CfmdDataWait, 0x0F, S::ResetLinkWait2, true, "C0"},
        {S::RLinkStatusWait, Ack, S::RLinkStatusWait, true, ""},
        {S::RLinkStatusWait, Nack, S::RLinkStatusWait, true, ""},
        {S::RLinkStatusWait, LinkStatus, S::SecResetIdle, false, ""},
        {S::RLinkStatusWait, 0x0F, S::RLinkStatusWait, true, ""},
    };
    IOTxFrameBuffer const objects = Objects({9, 8, 7});
    IOTxFrameBuffer const empty = Objects({});
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(DNP3Outstation::SendStateText(c.state)) + " response " +
                     std::to_string(c.response));
        // A new channel per case, because the link state and the queue would otherwise carry over.
        Channel channel;
        enter(channel, c.state, objects, empty);
        // Checks the preparation itself: if enter missed the state, the results below would say
        // nothing about it.
        ASSERT_EQ(c.state, channel.State());
        channel.FromOutstation(c.response);
        DNP3Outstation::SendState after = channel.State();
        // A refused message stays queued: the record, back to idle, resets the link again at once.
        EXPECT_EQ(c.after, after);
        // The log gives the function without the flag bits: response 0x11 is function 1 with DFC
        // set.
        std::string const expectedLog = std::string("*** Rx Unexpected function ") + std::to_string(c.response & 0x0F) +
                                        " when Data Link state is " + DNP3Outstation::SendStateText(c.state);
        // Works in both directions: the line must be absent where the response is a normal one for
        // the state.
        EXPECT_EQ(c.logged, HasLine(channel.handler.GetLogLines(), expectedLog));
        if (c.sentCtrl.empty()) {
            EXPECT_TRUE(channel.port.GetSends().empty());
        } else {
            ASSERT_FALSE(channel.port.GetSends().empty());
            EXPECT_EQ(c.sentCtrl, Hex({channel.port.GetSends()[0].bytes[3]}));
        }
        // LINK STATUS reaches the handler just where a status had been asked for. In the other
        // states it steers the state machine and is not passed on.
        bool const linkStatusForwarded = c.response == LinkStatus &&
            (c.state == S::URLinkStatusWait || c.state == S::RLinkStatusWait);
        auto const calls = channel.handler.GetCalls();
        auto const message = std::find_if(calls.begin(), calls.end(), [](auto const& call) {
            return call.type == CRecordingMessageHandler::CallType::ProcessRxMessage;
        });
        EXPECT_EQ(linkStatusForwarded, message != calls.end());
        if (message != calls.end()) {
            EXPECT_EQ(10, message->hints.GetIntValue(0));
            // Hint 1 holds 11, the function number of LINK STATUS, and not a destination address;
            // hint 0 is still the source.
            EXPECT_EQ(11, message->hints.GetIntValue(1));
        }
    }
}

TEST(DNP3Link, LinkFailureEmptiesQueuesWithoutReports)
{
    Channel channel(true, true);
    channel.protocol.ConfigureDataLinkConfirm(2, 1, 2000);
    IOTxFrameBuffer const objects = Objects({1, 2});
    channel.Send(objects);
    // The first message is under way with its link reset and the second waits behind it, so the
    // failure has to clear both.
    channel.Send(objects);
    channel.handler.Clear();
    channel.port.FailLink();
    // Neither TxMessageFailed nor TxMessageComplete is called for the dropped messages; the log
    // lines are the trace they leave here.
    EXPECT_TRUE(channel.handler.Describe(false).empty());
    Lines const logs = channel.handler.GetLogLines();
    EXPECT_TRUE(HasLine(logs, "IOLinkFailed()"));
    EXPECT_TRUE(HasLine(logs, "Delete AppMessage #1"));
    EXPECT_TRUE(HasLine(logs, "Delete AppMessage #2"));
    EXPECT_EQ(0u, channel.Queued());
    EXPECT_FALSE(channel.protocol.PendingSends());
    // A timer left armed would later fire for a message that no longer exists.
    EXPECT_FALSE(channel.port.IsTimerArmed());
    // The channel works again afterwards, from a link reset.
    channel.port.ClearSends();
    channel.Send(objects);
    ASSERT_EQ(1u, channel.port.GetSends().size());
    EXPECT_EQ(0xC0, channel.port.GetSends()[0].bytes[3]);
}

// A refused data frame leads to a new link reset, which this peer accepts, so the exchange could
// go round for ever. The timeout retries do not end it, as each frame is answered in time; a
// separate limit does, and reports 64 where a timeout reports 1.
TEST(DNP3Link, PeerThatKeepsRefusingFailsTheMessage)
{
    struct Case {
        char const* name;
        unsigned char refusal;
    };
    for (Case const& c : {Case {"NACK", Nack}, Case {"NACK with DFC", 0x11}, Case {"LINK STATUS", LinkStatus}}) {
        SCOPED_TRACE(c.name);
        Channel channel;
        channel.protocol.ConfigureDataLinkConfirm(2, 1, 2000);
        IOTxFrameBuffer const objects = Objects({1, 2, 3});
        channel.Send(objects);
        // The limit of 20 rounds keeps the test finite if the message stays queued.
        for (int i = 0; i < 20 && channel.Queued() > 0; ++i) {
            channel.port.CompleteAllSends();
            // Index 2 is LEN. A link reset has LEN 5, while the data frame has 5 + 3 header bytes
            // + 3 object bytes = 11, so a larger LEN means data.
            bool const dataFrame = channel.port.LastSentBytes()[2] > 5;
            channel.FromOutstation(dataFrame ? c.refusal : Ack);
        }
        EXPECT_EQ(Lines {"TxMessageFailed(64)"}, channel.handler.Describe(false));
        EXPECT_EQ(0u, channel.Queued());
        channel.port.CompleteAllSends();
        size_t const sends = channel.port.GetSends().size();
        // Waits far beyond the 2000 ms timeout to show that no timer is left to send the failed
        // message again.
        channel.port.AdvanceTime(10000);
        EXPECT_EQ(sends, channel.port.GetSends().size());
    }
}

TEST(DNP3Link, VerboseFrameLogs)
{
    // The second argument turns on the frame log; a channel made without it does not write these
    // lines.
    Channel channel(true, true);
    channel.handler.Clear();
    channel.FromOutstation(0x7B); // PRM, FCB, FCV, function 11
    channel.FromOutstation(0x1B); // DFC, function 11
    Lines const logs = channel.handler.GetLogLines();
    EXPECT_TRUE(HasLine(logs, "Rx DataLink Frame: LEN=5, DIR=0, PRM=1, FCB=1, FCV=1, FUNC=11"));
    // Bit 0x10 is FCV in a primary frame and DFC in a secondary one, so PRM decides which names
    // the line uses.
    EXPECT_TRUE(HasLine(logs, "Rx DataLink Frame: LEN=5, DIR=0, PRM=0, DFC=1, FUNC=11"));
    EXPECT_TRUE(HasLine(logs, "Send data link NOT_SUPPORTED"));
}

// One thread adds, finds and removes stations 20 to 22 while the other delivers frames from the
// same addresses. A frame may meet a known or an unknown station, so no single result is checked;
// the run has to end without a crash or deadlock.
TEST(DNP3Link, StationsChangeWhileThePortDeliversFrames)
{
    Channel channel;
    // Read by the driver thread and written by this one, hence atomic.
    std::atomic<bool> stop {false};
    std::thread driver([&] {
        for (int i = 0; !stop.load(); ++i) {
            auto const address = static_cast<unsigned short>(20 + i % 3);
            channel.protocol.AddDNP3Outstation(address);
            // The reference must be given back before the removal that follows, and a null result
            // has nothing to release.
            if (DNP3Outstation* found = channel.protocol.FindOutstation(address))
                found->Release();
            channel.protocol.RemoveDNP3Outstation(address);
            (void)channel.protocol.PendingSends();
        }
    });
    // Transport header, application control, function 0x81, two bytes of internal indications and
    // one object byte.
    Bytes const response {0xC0, 0xC0, 0x81, 0x00, 0x00, 0x01};
    for (int i = 0; i < 2000; ++i) {
        channel.FromOutstation(Unconfirmed, response, static_cast<unsigned short>(20 + i % 3));
        // A status request makes the channel send an answer, so building and sending frames also
        // runs against the station changes.
        channel.FromOutstation(0x49, {}, static_cast<unsigned short>(20 + i % 3));
        channel.port.CompleteAllSends();
    }
    // Must come before join, since the driver loops until it sees the flag.
    stop = true;
    driver.join();
    // Station 10 was left alone by the driver, and its frame must still get through. The handler
    // receives the object byte without the five bytes in front of it.
    channel.FromOutstation(Unconfirmed, response);
    EXPECT_EQ(Bytes {0x01}, channel.handler.GetMessages().back());
}

}  // namespace ZV_TEST_FILE_ID
