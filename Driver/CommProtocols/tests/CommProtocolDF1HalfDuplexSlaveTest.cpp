// The DF1 half-duplex slave on the loopback port: poll answers, the reply
// repeated until the master's ACK, polls for other stations and malformed
// input.
#include "CommProtocolDF1HalfDuplexSlave.h"

#include "Crc16.h"
#include "DF1MelsecTestSupport.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace DF1MelsecTest;

namespace {

// port and handler come from the base Rig, so they exist before protocol, which is given their
// addresses. A base is constructed ahead of the members.
struct Link : Rig {
    // With crc set, messages end in a two-byte CRC instead of the one-byte BCC. Polls carry a BCC
    // either way.
    explicit Link(bool crc = false) : protocol(&port, &handler, 0, nullptr, "Slave", crc, false)
    {
        port.SetCommProtocol(&protocol);
        protocol.SetStationOnline(5);
        // Station 16 is 0x10, the same value as DLE, so its polls need the doubled byte that Poll
        // adds.
        protocol.SetStationOnline(16);
        // Drops what the set-up recorded, so that Calls() starts empty.
        handler.Clear();
    }
    // Sends DLE ENQ station BCC and completes the slave's answer, leaving the port free for the
    // next poll.
    void Poll(unsigned char station)
    {
        Bytes poll {0x10, 0x05, station};
        if (station == 0x10)
            poll.push_back(0x10);
        // The BCC is the two's complement of the station, 0xFB for station 5. A doubled DLE counts
        // once, so station 16 gives 0xF0.
        poll.push_back(static_cast<unsigned char>(0u - station));
        port.Deliver(poll);
        port.CompleteAllSends();
    }

    CommProtocolDF1HalfDuplexSlave protocol;
};

} // namespace

// A reply handed over is held until a poll comes. The poll for station 16 also gets the reply
// meant to leave from station 5, and after DLE ACK a poll is answered with DLE EOT again.
TEST(CommProtocolDF1HalfDuplexSlave, ReplyRepeatedOnEveryPollUntilAck)
{
    Link link;
    link.Poll(5);
    link.protocol.SendDataMessage(FrameOf({0x01, 0x05, 0x4F, 0x00, 0x10, 0x12}), MessageHintsSend());
    EXPECT_EQ(link.Sends(), Lines {"1004/0"});
    link.Poll(5);
    link.Poll(16);
    link.port.Deliver({0x10, 0x06});
    link.Poll(5);
    // The data byte 0x10 is doubled on the line but summed once: 01+05+4F+00+10+12 is 0x77, so the
    // BCC is 0x89.
    std::string const reply = "100201054F00101012100389/2";
    EXPECT_EQ(link.Sends(), (Lines {"1004/0", reply, reply, "1004/0"}));
    EXPECT_FALSE(link.protocol.HasReply());
}

// The poll itself is well formed, so the silence comes from station 7 not being online.
TEST(CommProtocolDF1HalfDuplexSlave, PollForUnservedStationIsNotAnswered)
{
    Link link;
    link.Poll(7);
    EXPECT_EQ(link.Sends(), Lines {});
    EXPECT_TRUE(link.Logged("Rx ENQ for offline station 7"));
}

TEST(CommProtocolDF1HalfDuplexSlave, MasterMessageDeliveredAndAcknowledgedOnRequest)
{
    Link link(true);
    // DLE SOH 05 DLE STX 05 01 0F 00 DLE DLE 00 DLE ETX CRC over
    // 05 02 05 01 0F 00 10 00 03.
    Bytes frame {0x10, 0x01, 0x05, 0x10, 0x02, 0x05, 0x01, 0x0F, 0x00, 0x10, 0x10, 0x00, 0x10, 0x03};
    CCrc16 crc(0);
    // The doubled DLE enters the CRC once and the DLE before STX and ETX not at all. The low CRC
    // byte goes out first.
    for (unsigned char b : {0x05, 0x02, 0x05, 0x01, 0x0F, 0x00, 0x10, 0x00, 0x03})
        crc.AddByte(b);
    frame.push_back(crc.GetLo());
    frame.push_back(crc.GetHi());
    link.port.Deliver(frame);
    // The handler gets station, STX and the data with DLE undoubled, without ETX and CRC. The
    // acknowledgement waits for SendAck.
    EXPECT_EQ(link.Calls(), Lines {"ProcessRxMessage(050205010F001000)"});
    EXPECT_EQ(link.Sends(), Lines {});
    link.protocol.SendAck();
    EXPECT_EQ(link.Sends(), Lines {"1006/0"});
}

TEST(CommProtocolDF1HalfDuplexSlave, MalformedInputReported)
{
    struct Case {
        char const* name;
        Bytes bytes;
        // Expected handler calls in order. The bad BCC discards all 12 bytes of its frame, while
        // an unknown control is discarded as two single bytes around the error.
        Lines calls;
    } const cases[] = {
        {"bad BCC", {0x10, 0x02, 0x01, 0x05, 0x4F, 0x00, 0x10, 0x10, 0x12, 0x10, 0x03, 0x00},
         {"ReportDiscardedBytes(12)", "ReportCommunicationError(2)"}},
        {"unknown control", {0x10, 0x33}, {"ReportDiscardedBytes(1)", "ReportCommunicationError(0)",
                                           "ReportDiscardedBytes(1)"}},
        {"garbage, NAK and EOT", {0x00, 0x10, 0x15, 0x10, 0x04}, {"ReportDiscardedBytes(1)"}},
    };
    for (auto const& c : cases) {
        Link link;
        link.port.Deliver(c.bytes);
        EXPECT_EQ(link.Calls(), c.calls) << c.name;
        EXPECT_EQ(link.Sends(), Lines {}) << c.name;
    }
}

}  // namespace ZV_TEST_FILE_ID
