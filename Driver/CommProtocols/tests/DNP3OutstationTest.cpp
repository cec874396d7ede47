// The outstation record's transport and application layers: reassembly,
// sequence checks, confirms, receive hints and the bounds on fragments and
// joined responses.
#include "DNP3LinkTestChannel.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace dnp3test;
using Lines = std::vector<std::string>;
using CallType = CRecordingMessageHandler::CallType;

namespace {

// A transport segment: header byte, then the bytes.
Bytes Segment(bool fir, bool fin, unsigned char sequence, Bytes const& bytes)
{
    // FIR is 0x40, FIN 0x80 and the sequence the low six bits: (true, false, 63) gives 0x7F. The
    // mask lets callers count on past 63, where the sequence goes back to 0.
    Bytes out {static_cast<unsigned char>((fir ? 0x40 : 0) | (fin ? 0x80 : 0) | (sequence & 0x3F))};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// A response fragment of a master's peer: control, function, IIN, objects.
Bytes Fragment(unsigned char control, Bytes const& objects, unsigned char function = 0x81, unsigned short iin = 0)
{
    // IIN goes low byte first, so 0x0102 becomes 02 01. These four header bytes are what the tests
    // subtract from a fragment's size and what a delivered message no longer contains.
    Bytes out {control, function, static_cast<unsigned char>(iin & 0xFF), static_cast<unsigned char>(iin >> 8)};
    out.insert(out.end(), objects.begin(), objects.end());
    return out;
}

bool HasLine(Lines const& lines, std::string const& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST(DNP3Outstation, TransportReassembly)
{
    Bytes const a = Fragment(0xC2, {0x11, 0x22});
    struct Case {
        char const* name;
        std::vector<Bytes> segments;
        Lines calls;
        std::string log;
    };
    // The cut after three bytes falls inside the IIN field, so the header itself has to be put
    // together from two segments.
    Bytes const head(a.begin(), a.begin() + 3);
    Bytes const tail(a.begin() + 3, a.end());
    // An accepted segment that does not finish its fragment is reported as a keepalive, a
    // discarded one not at all: of the four segments in the duplicate case, two give keepalives
    // and one the message. After the gap even segment 6, the number expected before, is refused,
    // because the fragment is gone until a new FIR.
    std::vector<Case> const cases {
        {"one segment", {Segment(true, true, 5, a)}, {"ProcessRxMessage(1122)"}, ""},
        {"SEQ 63 then 0", {Segment(true, false, 63, head), Segment(false, true, 0, tail)},
         {"ProcessRxKeepalive()", "ProcessRxMessage(1122)"}, ""},
        {"a repeated segment is a duplicate",
         {Segment(true, false, 63, head), Segment(false, false, 0, {}), Segment(false, false, 0, {}),
          Segment(false, true, 1, tail)},
         {"ProcessRxKeepalive()", "ProcessRxKeepalive()", "ProcessRxMessage(1122)"},
         "*** Discard duplicate transport frame 0"},
        {"a gap abandons the fragment",
         {Segment(true, false, 5, head), Segment(false, true, 7, tail), Segment(false, true, 6, tail)},
         {"ProcessRxKeepalive()"}, "**** Rx Transport Frame 7 when expecting 6"},
        {"no FIR while not assembling", {Segment(false, true, 1, a)}, {},
         "**** Rx Transport Frame when not assembling application fragment"},
        {"a new FIR restarts the fragment",
         {Segment(true, false, 9, Bytes(3, 0xEE)), Segment(true, true, 20, a)},
         {"ProcessRxKeepalive()", "ProcessRxMessage(1122)"}, ""},
        {"empty user data are ignored", {Bytes {}}, {}, ""},
        {"a fragment shorter than its application header", {Segment(true, true, 0, {0xC0, 0x81, 0x00})}, {},
         "*** Rx Application Fragment of 3 bytes is shorter than its header"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Channel channel;
        for (Bytes const& segment : c.segments)
            EXPECT_TRUE(channel.FromOutstation(Unconfirmed, segment));
        EXPECT_EQ(c.calls, channel.handler.Describe(false));
        Lines const logs = channel.handler.GetLogLines();
        if (c.log.empty()) {
            EXPECT_EQ(1u, logs.size()); // "Add station 10"
        } else {
            EXPECT_TRUE(HasLine(logs, c.log));
        }
    }
}

TEST(DNP3Outstation, FragmentOver2048BytesIsAbandoned)
{
    // 2048 is the largest accepted size and counts the four header bytes, hence Pattern(size - 4).
    // It arrives as eight segments of 249 bytes and one of 56; at 2049 the last has 57 and the
    // fragment is dropped.
    for (size_t size : {2048u, 2049u}) {
        SCOPED_TRACE(size);
        Channel channel;
        Bytes const fragment = Fragment(0xC0, Pattern(size - 4));
        unsigned char sequence = 0;
        // 249 bytes plus the transport header fill the 250 bytes of user data a link frame can
        // hold.
        for (size_t at = 0; at < fragment.size(); at += 249, ++sequence) {
            size_t const end = std::min(fragment.size(), at + 249);
            channel.FromOutstation(Unconfirmed, Segment(at == 0, end == fragment.size(), sequence,
                                                        Bytes(fragment.begin() + at, fragment.begin() + end)));
        }
        auto const messages = channel.handler.GetMessages();
        bool const abandoned =
            HasLine(channel.handler.GetLogLines(), "*** Rx application fragment longer than 2048 bytes, abandoned");
        EXPECT_EQ(size > 2048, abandoned);
        ASSERT_EQ(size > 2048 ? 0u : 1u, messages.size());
        if (!messages.empty()) {
            EXPECT_EQ(Bytes(fragment.begin() + 4, fragment.end()), messages[0]);
        }
    }
}

TEST(DNP3Outstation, ReceiveHints)
{
    struct Case {
        char const* name;
        unsigned char ctrl;
        Bytes fragment;
        // Hints 0 to 4: outstation address, link function (4 unconfirmed, 3 confirmed),
        // application function, IIN, and 1 for unsolicited.
        int hints[5];
        bool unsolicited;
    };
    std::vector<Case> const cases {
        {"unconfirmed response", Unconfirmed, Fragment(0xC1, {0x01}, 0x81, 0x0090), {10, 4, 0x81, 0x0090, 0}, false},
        {"confirmed response", 0x73, Fragment(0xC1, {0x01}, 0x81, 0x0002), {10, 3, 0x81, 0x0002, 0}, false},
        {"unsolicited response", Unconfirmed, Fragment(0xD4, {0x02}, 0x82, 0x0001), {10, 4, 0x82, 0x0001, 1}, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Channel channel;
        // Confirmed data need a link reset (0x40) first, which sets the expected FCB to 1, the
        // value in 0x73. Completing the sends finishes the acknowledgement of the reset.
        if (c.ctrl == 0x73) {
            channel.FromOutstation(0x40);
            channel.port.CompleteAllSends();
        }
        channel.FromOutstation(c.ctrl, Segment(true, true, 0, c.fragment));
        auto const calls = channel.handler.GetCalls();
        auto const message = std::find_if(calls.begin(), calls.end(),
                                          [](auto const& call) { return call.type == CallType::ProcessRxMessage; });
        ASSERT_NE(message, calls.end());
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(c.hints[i], message->hints.GetIntValue(i)) << "hint " << i;
        EXPECT_EQ(c.unsolicited, message->hints.IsUnsolicited());
    }
}

TEST(DNP3Outstation, WrongFcbIsAcknowledgedNotPassedOn)
{
    Channel channel;
    channel.FromOutstation(0x40);
    Bytes const user = Segment(true, true, 0, Fragment(0xC1, {0x33}));
    channel.FromOutstation(0x73, user);
    channel.port.CompleteAllSends();
    // The same frame again carries FCB 1 when 0 is due, as after a lost acknowledgement. It is
    // acknowledged once more so that the sender can go on, but its data are not delivered twice.
    // The three sends checked below answer the reset and both data frames.
    channel.FromOutstation(0x73, user);
    channel.port.CompleteAllSends();
    EXPECT_EQ(Lines {"ProcessRxMessage(33)"}, channel.handler.Describe(false));
    auto const& sends = channel.port.GetSends();
    ASSERT_EQ(3u, sends.size());
    for (auto const& send : sends)
        EXPECT_EQ(Hex(Frame(0x80, 10, 1)), Hex(send.bytes));
}

TEST(DNP3Outstation, ConfirmsCarryTheFragmentSequence)
{
    struct Case {
        unsigned char control;
        unsigned char confirmControl;
    };
    // The confirm keeps UNS and SEQ and drops CON: 0xF3 (FIR, FIN, CON, UNS, SEQ 3) gives 0xD3,
    // and 0xE9 gives 0xC9. Control 0xD3 does not ask for a confirm; the 0 beside it stands for no
    // send.
    for (Case const& c : {Case {0xF3, 0xD3}, Case {0xE9, 0xC9}, Case {0xD3, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.control));
        Channel channel;
        channel.FromOutstation(Unconfirmed, Segment(true, true, 0, Fragment(c.control, {0x01}, 0x82)));
        if (c.confirmControl == 0) {
            EXPECT_TRUE(channel.port.GetSends().empty());
            continue;
        }
        ASSERT_EQ(1u, channel.port.GetSends().size());
        EXPECT_EQ(Hex({0xC0, c.confirmControl, 0x00}), Hex(UserData(channel.port.GetSends()[0].bytes)));
    }
}

TEST(DNP3Outstation, MultiFragmentResponseDeliveredOnceWhole)
{
    Channel channel;
    Bytes const part1 = Pattern(600, 1), part2 = Pattern(700, 2), part3 = Pattern(5, 3);
    unsigned char sequence = 0;
    // The transport sequence is captured by reference because it runs on across application
    // fragments: 604, 704 and 9 bytes take 3, 3 and 1 segments, numbered 0 to 6.
    auto sendFragment = [&](Bytes const& fragment) {
        for (size_t at = 0; at < fragment.size(); at += 249, ++sequence) {
            size_t const end = std::min(fragment.size(), at + 249);
            channel.FromOutstation(Unconfirmed, Segment(at == 0, end == fragment.size(), sequence,
                                                        Bytes(fragment.begin() + at, fragment.begin() + end)));
        }
    };
    sendFragment(Fragment(0x80, part1));
    sendFragment(Fragment(0x01, part2));
    sendFragment(Fragment(0x42, part3, 0x81, 0x0010));
    auto const messages = channel.handler.GetMessages();
    ASSERT_EQ(1u, messages.size());
    Bytes whole = part1;
    whole.insert(whole.end(), part2.begin(), part2.end());
    whole.insert(whole.end(), part3.begin(), part3.end());
    EXPECT_EQ(whole, messages[0]);
    // A later fragment without FIR is not added to the delivered response.
    channel.FromOutstation(Unconfirmed, Segment(true, true, 0, Fragment(0x43, {0x44})));
    // 0x43 has SEQ 3, the next in line, so it is the missing FIR and not the number that gets it
    // refused.
    EXPECT_EQ(1u, channel.handler.GetMessages().size());
    EXPECT_TRUE(HasLine(channel.handler.GetLogLines(),
                        "*** Rx application fragment without FIR when no response is being assembled"));
}

// A master takes a solicited response only with the sequence of its last
// request (later fragments: the next in line). Answers to earlier requests,
// left in a serial line's buffer while the outstation was away, arrive first
// and are discarded: taken for the answer to the current request, they put
// every reply after them one request late.
TEST(DNP3Outstation, SolicitedResponseMustCarryTheRequestSequence)
{
    struct Case {
        char const* name;
        std::vector<unsigned char> controls; // the fragments' application controls, in order
        Lines calls;
        std::string log;
    };
    // Taking a fragment moves the expected SEQ on by one, so a repeated 2 meets an expected 3. A
    // fragment out of line is dropped alone, unlike a transport gap: after SEQ 5 the response
    // still goes on with 3. The 0x44 that follows comes after FIN and finds nothing to join. An
    // unsolicited SEQ 7 leaves the expected 2 as it was.
    std::vector<Case> const cases {
        {"the answer to the request", {0xC2}, {"ProcessRxMessage(02)"}, ""},
        {"an earlier answer first", {0xC1, 0xC2}, {"ProcessRxMessage(02)"},
         "*** Discard application fragment SEQ 1 when expecting 2"},
        {"a repeated answer is taken once", {0xC2, 0xC2}, {"ProcessRxMessage(02)"},
         "*** Discard application fragment SEQ 2 when expecting 3"},
        {"fragments in line", {0x82, 0x03, 0x44}, {"ProcessRxMessage(020304)"}, ""},
        {"a fragment out of line", {0x82, 0x05, 0x43, 0x44}, {"ProcessRxMessage(0203)"},
         "*** Discard application fragment SEQ 5 when expecting 3"},
        {"unsolicited responses keep their own sequence",
         {0xD7, 0xC2},
         {"ProcessRxMessage(07, unsolicited)", "ProcessRxMessage(02)"},
         ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Channel channel;
        IOTxFrameBuffer const request = Objects({0x3C, 0x01, 0x06});
        // In the tests above no request goes out first, and an answer with SEQ 2 is taken as it
        // comes; these two sends give the check a number to expect.
        channel.Send(request); // SEQ 1
        channel.Send(request); // SEQ 2: the one waiting for its answer
        channel.port.CompleteAllSends();
        unsigned char transport = 0;
        // Transport numbers run without gaps, so a refusal comes from the application layer. The
        // object byte repeats the SEQ, which makes the message text show the fragments that went
        // in.
        for (unsigned char control : c.controls)
            channel.FromOutstation(Unconfirmed,
                                   Segment(true, true, transport++,
                                           Fragment(control, {static_cast<unsigned char>(control & 0x0F)},
                                                    (control & 0x10) ? 0x82 : 0x81)));
        Lines calls;
        for (std::string const& call : channel.handler.Describe(false))
            if (call.rfind("ProcessRxMessage", 0) == 0)
                calls.push_back(call);
        EXPECT_EQ(c.calls, calls);
        if (!c.log.empty()) {
            EXPECT_TRUE(HasLine(channel.handler.GetLogLines(), c.log));
        }
    }
}

TEST(DNP3Outstation, JoinedResponseOverOneMebibyteIsAbandoned)
{
    Channel channel;
    Bytes const objects = Pattern(2040, 9);
    // Wraps at 256, a multiple of 64, so the six-bit sequence stays unbroken through the more than
    // 4000 segments sent here.
    unsigned char sequence = 0;
    auto sendFragment = [&](unsigned char control) {
        Bytes const fragment = Fragment(control, objects);
        for (size_t at = 0; at < fragment.size(); at += 249, ++sequence) {
            size_t const end = std::min(fragment.size(), at + 249);
            channel.FromOutstation(Unconfirmed, Segment(at == 0, end == fragment.size(), sequence,
                                                        Bytes(fragment.begin() + at, fragment.begin() + end)));
        }
    };
    sendFragment(0x80);
    // 1048576 / 2040 is 514, and 514 fragments hold 1048560 bytes, 16 under the limit; the 515th
    // takes the response over it. The first was sent above, so the loop starts at 1, and the
    // application SEQ goes back to 0 after 15.
    size_t const fragments = DNP3Outstation::ApplicationFrameLimit / objects.size() + 1;
    for (size_t i = 1; i < fragments; ++i)
        sendFragment(static_cast<unsigned char>(i & 0x0F));
    sendFragment(0x40);
    EXPECT_TRUE(channel.handler.GetMessages().empty());
    EXPECT_EQ(1u, channel.handler.Count(CallType::ReportCommunicationError));
    EXPECT_TRUE(HasLine(channel.handler.GetLogLines(), "*** Rx application response longer than 1048576 bytes, abandoned"));
    // The next response is received normally.
    sendFragment(0xC0);
    EXPECT_EQ(1u, channel.handler.GetMessages().size());
}

TEST(DNP3Outstation, ApplicationConfirmFromPeerCompletesTheMessage)
{
    Channel channel;
    // Function 0 is a confirm: it is reported as a completed send for address 10 and not passed on
    // as a message.
    channel.FromOutstation(Unconfirmed, Segment(true, true, 0, Fragment(0xC3, {}, 0x00)));
    EXPECT_EQ(Lines {"TxMessageComplete(10, 0)"}, channel.handler.Describe(false));
}

TEST(DNP3Outstation, OutstationSideFramesAndSequences)
{
    // An outstation side: no DIR, DEST = master, CON added, IIN sent, 245 bytes in the first frame.
    Channel channel(false);
    channel.protocol.ConfigureDataLinkConfirm(1, 1, 2000);
    // 245 bytes of objects, 4 of header and 1 of transport make 250, the most one frame carries.
    // One byte more needs a second frame, and in mode 1 that brings a link reset.
    IOTxFrameBuffer const small = Objects(Pattern(245));
    channel.Send(small, 0, 10, 0xC0, 0x81, 0x0102);
    ASSERT_EQ(1u, channel.port.GetSends().size());
    Bytes const sent = channel.port.GetSends()[0].bytes;
    // Length 0xFF is 5 + 250; control 0x44 is PRM with function 4 (unconfirmed), without DIR
    // (0x80). Addresses go low byte first, destination 1 before source 10.
    EXPECT_EQ("05 64 FF 44 01 00 0A 00", Hex(Bytes(sent.begin(), sent.begin() + 8)));
    Bytes const user = UserData(sent);
    // 0xE1 is the 0xC0 of the call with CON (0x20) and SEQ 1 added.
    EXPECT_EQ("C0 E1 81 02 01", Hex(Bytes(user.begin(), user.begin() + 5)));
    EXPECT_EQ(Lines {}, channel.handler.Describe(false));
    channel.port.CompleteAllSends();
    // An unsolicited message numbers from its own counter; 246 bytes need a link reset.
    IOTxFrameBuffer const large = Objects(Pattern(246));
    channel.Send(large, 0, 10, 0xD0, 0x82);
    Bytes const reset = channel.port.LastSentBytes();
    EXPECT_EQ("05 64 05 40 01 00 0A 00", Hex(Bytes(reset.begin(), reset.begin() + 8)));
    // A request from the master reaches the handler with its hints.
    channel.port.Deliver(Frame(0xC4, 10, 1, Segment(true, true, 0, {0xC3, 0x01, 0x3C, 0x02, 0x06})));
    // A request has a two-byte header without IIN, so here two bytes are taken off, not four. It
    // gets through while the link reset is still unanswered.
    auto const messages = channel.handler.GetMessages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(Hex({0x3C, 0x02, 0x06}), Hex(messages[0]));
}

}  // namespace ZV_TEST_FILE_ID
