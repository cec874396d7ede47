// FINS replies matched to the last request by source address and service
// id; everything else counted as discarded bytes.
#include "CommProtocolOmronFINS.h"

#include "IOTxFrameBuffer.h"
#include "LoopbackPort.h"
#include "MessageHintsSend.h"
#include "RecordingMessageHandler.h"
#include "StreamSplitCheck.h"
#include "TestClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using StreamSplit::Bytes;
using StreamSplit::Cat;
using StreamSplit::Hex;

namespace {

// Memory area read to node 10, unit 0 on network 0, service id 5.
Bytes const Request {0x80, 0x00, 0x02, 0x00, 0x0A, 0x00, 0x00, 0x01, 0x00, 0x05,
                     0x01, 0x01, 0x82, 0x00, 0x64, 0x00, 0x00, 0x01};

// Puts a 10-byte FINS header before the body. A reply matches when its source address at indexes 6
// to 8 equals the request's destination at 3 to 5, and its service id at 9 equals the request's.
Bytes Reply(unsigned char icf, unsigned char sna, unsigned char sa1, unsigned char sa2, unsigned char sid,
            Bytes const& body)
{
    return Cat({{icf, 0x00, 0x02, 0x00, 0x01, 0x00, sna, sa1, sa2, sid}, body});
}

struct Bench {
    // Runs after the member initializers, so the protocol exists by the time the port is given its
    // address.
    Bench() { port.SetCommProtocol(&protocol); }
    void Send(Bytes const& bytes)
    {
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        frame.PutBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
        protocol.SendDataMessage(frame, MessageHintsSend());
    }
    CTestClock clock;
    CLoopbackPort port {clock};
    CRecordingMessageHandler handler;
    CommProtocolOmronFINS protocol {&port, &handler, "FINS", false};
};

} // namespace

TEST(CommProtocolOmronFINS, SendsUnchangedAndMatchesTheReply)
{
    // Command code and end code. With the header that makes 10 + 4 = 14 bytes, the shortest reply
    // accepted.
    Bytes const endCode {0x01, 0x01, 0x00, 0x00};
    Bytes const data = Cat({endCode, {0x12, 0x34}});
    struct Case {
        char const* name;
        Bytes reply;
        bool delivered;
    };
    // Each refused reply differs from the good one in one respect, so each check is tested by
    // itself. The size limit applies to what follows the header: 4096 bytes pass and 4097 do not.
    Case const cases[] = {
        {"reply of 14 bytes", Reply(0xC0, 0x00, 0x0A, 0x00, 0x05, endCode), true},
        {"reply with data", Reply(0xC0, 0x00, 0x0A, 0x00, 0x05, data), true},
        {"ICF 0x40", Reply(0x40, 0x00, 0x0A, 0x00, 0x05, endCode), false},
        {"ICF 0xC1", Reply(0xC1, 0x00, 0x0A, 0x00, 0x05, endCode), false},
        {"another network", Reply(0xC0, 0x01, 0x0A, 0x00, 0x05, endCode), false},
        {"another node", Reply(0xC0, 0x00, 0x0B, 0x00, 0x05, endCode), false},
        {"another unit", Reply(0xC0, 0x00, 0x0A, 0x10, 0x05, endCode), false},
        {"another service id", Reply(0xC0, 0x00, 0x0A, 0x00, 0x04, endCode), false},
        {"13 bytes", Reply(0xC0, 0x00, 0x0A, 0x00, 0x05, {0x01, 0x01, 0x00}), false},
        {"10 bytes", Reply(0xC0, 0x00, 0x0A, 0x00, 0x05, {}), false},
        {"one byte", {0xC0}, false},
        {"the longest reply the frame holds", Reply(0xC0, 0x00, 0x0A, 0x00, 0x05, Bytes(4096, 0x11)), true},
        {"one byte longer than the frame", Reply(0xC0, 0x00, 0x0A, 0x00, 0x05, Bytes(4097, 0x11)), false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.Send(Request);
        EXPECT_EQ(Hex(bench.port.LastSentBytes()), Hex(Request));
        // Read from the request as it was sent: the node from index 4, the service id from index
        // 9.
        EXPECT_EQ(bench.protocol.GetExpectedNode(), 0x0A);
        EXPECT_EQ(bench.protocol.GetExpectedServiceId(), 0x05);
        bench.handler.Clear();
        EXPECT_EQ(bench.port.Deliver(c.reply), c.delivered);
        // A delivered message starts at index 10, without its header. A refused one is reported as
        // discarded at its full size, header included.
        if (c.delivered)
            EXPECT_EQ(bench.handler.GetMessages(), std::vector<Bytes>({Bytes(c.reply.begin() + 10, c.reply.end())}));
        else
            EXPECT_EQ(bench.handler.Describe(false),
                      std::vector<std::string> {"ReportDiscardedBytes(" + std::to_string(c.reply.size()) + ")"});
    }
}

TEST(CommProtocolOmronFINS, ExpectedValuesStartAtZeroAndFollowEachRequest)
{
    Bench bench;
    Bytes const endCode {0x05, 0x01, 0x00, 0x00};
    // Before any request the expected address and service id are all zero, so a reply of zeros
    // matches.
    EXPECT_TRUE(bench.port.Deliver(Reply(0xC0, 0x00, 0x00, 0x00, 0x00, endCode)));

    IOTxFrameBuffer frame;
    frame.ResetTxFrame();
    Bytes other = Request;
    other[3] = 0x02;
    other[4] = 0x20;
    other[5] = 0xFE;
    other[9] = 0x99;
    frame.PutBytes(other.data(), static_cast<unsigned int>(other.size()));
    // Sets the expected values straight from a frame, without sending it.
    bench.protocol.SetRequestInformationFromFINSRequest(&frame);
    // The reply accepted above is refused now: the new values replace the zeros and are not added
    // to them.
    EXPECT_FALSE(bench.port.Deliver(Reply(0xC0, 0x00, 0x00, 0x00, 0x00, endCode)));
    EXPECT_TRUE(bench.port.Deliver(Reply(0xC0, 0x02, 0x20, 0xFE, 0x99, endCode)));
    // A request too short to carry a service id keeps the one before.
    IOTxFrameBuffer shortFrame;
    shortFrame.ResetTxFrame();
    // Six bytes reach the destination address at 3 to 5 but not the service id at 9, so the node
    // goes back to 0x0A while 0x99 stays.
    shortFrame.PutBytes(Request.data(), 6);
    bench.protocol.SetRequestInformationFromFINSRequest(&shortFrame);
    EXPECT_EQ(bench.protocol.GetExpectedNode(), 0x0A);
    EXPECT_EQ(bench.protocol.GetExpectedServiceId(), 0x99);
    bench.port.FailLink();
    // Two messages in all: the zero reply and the one from node 0x20. The refused reply and the
    // link failure add none.
    EXPECT_EQ(bench.handler.Count(CRecordingMessageHandler::CallType::ProcessRxMessage), 2u);
}

}  // namespace ZV_TEST_FILE_ID
