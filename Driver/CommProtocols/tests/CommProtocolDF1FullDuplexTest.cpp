// The DF1 full-duplex link on the loopback port with the test clock: frames
// byte for byte, NAK and ENQ retries, acknowledgements, duplicates and
// malformed input.
#include "CommProtocolDF1FullDuplex.h"

#include "DF1MelsecTestSupport.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace DF1MelsecTest;

namespace {

// A reply as the peer sends it: destination 1, command 0x4F, TNS 34 12.
Bytes const Reply {0x01, 0x00, 0x4F, 0x00, 0x34, 0x12, 0xAA};
// The BCC is the two's complement of the low byte of the data sum: 01+4F+34+12+AA is 0x140, the
// low byte is 0x40, and 0x100 - 0x40 gives C0. DLE STX and DLE ETX are not summed.
Bytes const ReplyFrame {0x10, 0x02, 0x01, 0x00, 0x4F, 0x00, 0x34, 0x12, 0xAA, 0x10, 0x03, 0xC0};

// Rig supplies port and handler and, as a base, is built before protocol, so their addresses are
// valid in the constructor. The crc flag becomes the first config field: 0 selects the one-byte
// BCC, 1 the two-byte CRC.
struct Link : Rig {
    explicit Link(bool crc = false)
        : protocol(&port, &handler, "AB", nullptr, DF1FullDuplexConfig {static_cast<unsigned char>(crc), 3, 3}, false)
    {
        port.SetCommProtocol(&protocol);
    }
    void Send(Bytes const& bytes) { protocol.SendDataMessage(FrameOf(bytes), MessageHintsSend()); }

    CommProtocolDF1FullDuplex protocol;
};

} // namespace

TEST(CommProtocolDF1FullDuplex, MessageFramesByteForByte)
{
    // An expected frame is the hex of the sent bytes, a slash and the flag passed to the port. In
    // the first row the data byte 10 is doubled on the line but summed once: 10+01 is 11, so the
    // BCC is EF. An empty message still gets a full envelope, with BCC 00.
    struct Case {
        bool crc;
        Bytes message;
        std::string frame;
    } const cases[] = {
        {false, {0x10, 0x01}, "10021010011003EF/3"},
        // CRC-16/ARC of 10 01 03, low byte first.
        {true, {0x10, 0x01}, "10021010011003" "4054/3"},
        {false, {}, "1002100300/3"},
    };
    for (auto const& c : cases) {
        Link link(c.crc);
        link.Send(c.message);
        EXPECT_EQ(link.Sends(), Lines {c.frame}) << c.crc;
        // The reply timer is already armed here, although the send has not been completed.
        EXPECT_EQ(link.port.GetTimerDelayMilliseconds(), 2000);
    }
}

TEST(CommProtocolDF1FullDuplex, NakedMessageGoesThreeTimesThenFails64)
{
    Link link;
    link.Send({0x10, 0x01});
    for (int i = 0; i < 3; ++i) {
        // Exactly one send may be outstanding per round. The NAK after the third frame must end
        // the message instead of causing a fourth.
        ASSERT_EQ(link.port.CompleteAllSends(), 1u) << i;
        link.port.Deliver({0x10, 0x15});
    }
    EXPECT_EQ(link.Sends(), (Lines(3, "10021010011003EF/3")));
    EXPECT_EQ(link.Calls(), Lines {"TxMessageFailed(64)"});
    EXPECT_FALSE(link.port.IsTimerArmed());
    EXPECT_EQ(link.handler.GetLogLines(), (Lines(3, "Rx NAK")));
}

TEST(CommProtocolDF1FullDuplex, SilentPeerGetsTwoEnqsThenFailure2)
{
    Link link;
    link.Send({0x10, 0x01});
    link.port.CompleteAllSends();
    // One millisecond short of the limit nothing may fire, which pins the first wait to 2000 ms.
    // The waits after each ENQ are pinned to 500 ms the same way, so failure comes after 3000 ms
    // of silence.
    EXPECT_EQ(link.port.AdvanceTime(1999), 0u);
    EXPECT_EQ(link.port.AdvanceTime(1), 1u);
    EXPECT_EQ(link.port.LastSentBytes(), (Bytes {0x10, 0x05}));
    EXPECT_EQ(link.port.GetSends().back().flag, 1);
    link.port.CompleteAllSends();
    EXPECT_EQ(link.port.AdvanceTime(499), 0u);
    EXPECT_EQ(link.port.AdvanceTime(1), 1u);
    link.port.CompleteAllSends();
    // The second ENQ is out, but the message is still pending; it fails when the wait after that
    // ENQ runs out as well.
    EXPECT_EQ(link.Calls(), Lines {});
    EXPECT_EQ(link.port.AdvanceTime(500), 1u);
    EXPECT_EQ(link.Sends(), (Lines {"10021010011003EF/3", "1005/1", "1005/1"}));
    EXPECT_EQ(link.Calls(), Lines {"TxMessageFailed(2)"});
    EXPECT_FALSE(link.port.IsTimerArmed());
}

TEST(CommProtocolDF1FullDuplex, EnqAnsweredWithLastResponseAndLostFrameSentAgain)
{
    Link link;
    // Nothing accepted yet: ENQ gets NAK.
    link.port.Deliver({0x10, 0x05});
    EXPECT_EQ(link.Sends(), Lines {"1015/1"});
    link.Forget();
    link.port.Deliver(ReplyFrame);
    link.port.CompleteAllSends();
    link.port.Deliver({0x10, 0x05});
    // The first ACK answers the reply itself, the second answers the ENQ by repeating the last
    // response.
    EXPECT_EQ(link.Sends(), (Lines {"1006/1", "1006/1"}));

    // Our frame was lost: the ENQ is answered NAK and the frame goes again;
    // then the ACK completes it.
    link.Forget();
    link.Send({0x07});
    link.port.CompleteAllSends();
    // The 2000 ms wait runs out without an answer, so the link sends an ENQ. The NAK delivered
    // next answers that ENQ and makes the link repeat the whole frame.
    link.port.AdvanceTime(2000);
    link.port.CompleteAllSends();
    link.port.Deliver({0x10, 0x15});
    link.port.CompleteAllSends();
    link.port.Deliver({0x10, 0x06});
    EXPECT_EQ(link.Sends(), (Lines {"1002071003F9/3", "1005/1", "1002071003F9/3"}));
    EXPECT_EQ(link.Calls(), Lines {"TxMessageComplete(0, 1)"});
    EXPECT_FALSE(link.port.IsTimerArmed());
}

TEST(CommProtocolDF1FullDuplex, DuplicateReplyAcknowledgedButDeliveredOnce)
{
    Link link;
    link.port.Deliver(ReplyFrame);
    link.port.CompleteAllSends();
    // The same bytes again, TNS included, as from a peer that missed the first ACK. It needs a
    // second ACK to stop repeating, while the handler must see the reply once.
    link.port.Deliver(ReplyFrame);
    link.port.CompleteAllSends();
    EXPECT_EQ(link.Sends(), (Lines {"1006/1", "1006/1"}));
    EXPECT_EQ(link.Calls(), Lines {"ProcessRxMessage(01004F003412AA)"});
    EXPECT_TRUE(link.Logged("Rx Reply.  Received duplicate reply, ignoring"));
}

TEST(CommProtocolDF1FullDuplex, AcknowledgementGoesBeforeOwnMessage)
{
    Link link;
    link.port.Deliver(ReplyFrame);
    // The ACK is still being sent, so the message has to wait. Its timer stays off until
    // CompleteSend frees the line and the frame really goes out; otherwise the wait for the peer
    // would start too early.
    link.Send({0x07});
    EXPECT_EQ(link.Sends(), Lines {"1006/1"});
    EXPECT_FALSE(link.port.IsTimerArmed());
    link.port.CompleteSend();
    EXPECT_EQ(link.Sends(), (Lines {"1006/1", "1002071003F9/3"}));
    EXPECT_EQ(link.port.GetTimerDelayMilliseconds(), 2000);
}

TEST(CommProtocolDF1FullDuplex, AckWithoutMessageCompletesNothing)
{
    Link link;
    link.Send({0x07});
    link.port.CompleteAllSends();
    // All three responses arrive in one delivery. The first ACK completes the message; the second
    // ACK and the NAK then find nothing outstanding and must neither report again nor resend the
    // frame.
    link.port.Deliver({0x10, 0x06, 0x10, 0x06, 0x10, 0x15});
    link.port.CompleteAllSends();
    EXPECT_EQ(link.Calls(), Lines {"TxMessageComplete(0, 1)"});
    EXPECT_EQ(link.Sends(), Lines {"1002071003F9/3"});
}

TEST(CommProtocolDF1FullDuplex, MalformedInputEndsInReports)
{
    // Sends and calls are compared in full and in order, so an extra report fails a case too. The
    // bad BCC is C1 where C0 is right, and all 12 frame bytes are reported discarded. In the short
    // message three data bytes of 10 sum to 30, which gives BCC D0. The incomplete frame lacks
    // just its BCC, so the link keeps waiting and reports nothing.
    struct Case {
        char const* name;
        Bytes bytes;
        Lines sends;
        Lines calls;
    } const cases[] = {
        {"bad BCC", {0x10, 0x02, 0x01, 0x00, 0x4F, 0x00, 0x34, 0x12, 0xAA, 0x10, 0x03, 0xC1}, {"1015/1"},
         {"ReportCommunicationError(2)", "ReportDiscardedBytes(12)"}},
        {"unknown control", {0x10, 0x41}, {}, {"ReportCommunicationError(0)", "ReportDiscardedBytes(1)",
                                               "ReportDiscardedBytes(1)"}},
        {"garbage before DLE", {0x33, 0x44, 0x10, 0x04}, {}, {"ReportDiscardedBytes(2)"}},
        // Doubled DLEs make a valid frame of three data bytes: acknowledged,
        // counted as an invalid message, not delivered.
        {"short message", {0x10, 0x02, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x03, 0xD0}, {"1006/1"},
         {"ReportCommunicationError(1)"}},
        {"incomplete frame", {0x10, 0x02, 0x01, 0x00, 0x4F, 0x00, 0x34, 0x12, 0xAA, 0x10, 0x03}, {}, {}},
    };
    for (auto const& c : cases) {
        Link link;
        link.port.Deliver(c.bytes);
        EXPECT_EQ(link.Sends(), c.sends) << c.name;
        EXPECT_EQ(link.Calls(), c.calls) << c.name;
    }
}

TEST(CommProtocolDF1FullDuplex, ReceiveOverflowAndOversizedMessage)
{
    {
        Link link;
        Bytes frame {0x10, 0x02};
        // Fills up to 4096 bytes behind DLE STX. The filler is not 0x10, so no DLE sequence can
        // end the frame. Deliver still accepts this much; one byte more returns false and makes
        // the link report.
        frame.resize(4096, 0x11);
        EXPECT_TRUE(link.port.Deliver(frame));
        EXPECT_FALSE(link.port.Deliver({0x11}));
        EXPECT_EQ(link.Calls(), (Lines {"ReportCommunicationError(0)", "TxMessageFailed(16)"}));
    }
    Link big;
    // One byte over 4096: the message is refused before anything reaches the port.
    big.Send(Bytes(4097, 0x01));
    EXPECT_EQ(big.Sends(), Lines {});
    EXPECT_EQ(big.Calls(), Lines {"TxMessageFailed(16)"});
}

}  // namespace ZV_TEST_FILE_ID
