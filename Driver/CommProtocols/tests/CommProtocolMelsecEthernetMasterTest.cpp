// The MELSEC Ethernet master on the loopback port: which 1E and 3E
// responses are forwarded and which discarded, per datagram and over TCP,
// where a 3E response split across reads is gathered.
#include "CommProtocolMelsecEthernetMaster.h"

#include "DF1MelsecTestSupport.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace DF1MelsecTest;

namespace {

// Handed over with each datagram of the first test. The second test uses Deliver, which names no
// sender, for its TCP reads.
Bytes const Sender {0x02, 0x00, 0x13, 0x88, 0x7F, 0x00, 0x00, 0x01};

struct Link : Rig {
    // Rig, as the base, is built before the protocol, so the port and handler addresses passed
    // here already refer to live objects.
    Link() : protocol(&port, &handler, "MC", false) { port.SetCommProtocol(&protocol); }

    CommProtocolMelsecEthernetMaster protocol;
};

// A count of 0 yields an empty chunk, so the first byte is set only when there is one.
Bytes With(unsigned char first, size_t count)
{
    Bytes bytes(count, 0x00);
    if (count > 0)
        bytes[0] = first;
    return bytes;
}

} // namespace

TEST(CommProtocolMelsecEthernetMaster, ResponsesForwardedOrDiscarded)
{
    // Bytes 7 and 8 hold the data length, low byte first: 02 00 announces 2 bytes after the 9-byte
    // header, 11 in all.
    Bytes const response3E {0xD0, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x02, 0x00, 0x00, 0x00};
    Bytes wrongLength = response3E;
    // Now 12 bytes are announced while 11 arrive. A datagram cannot be continued, so it is
    // discarded instead of gathered.
    wrongLength[7] = 3;
    struct Case {
        char const* name;
        Bytes chunk;
        bool forwarded;
    } const cases[] = {
        {"3E, data length 2", response3E, true},
        {"3E, data length 3", wrongLength, false},
        {"3E, short header", {0xD0, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x00}, false},
        {"1E write", {0x82, 0x00}, true},
        {"1E write, one byte more", {0x82, 0x00, 0x00}, false},
        {"1E write 83", {0x83, 0x00}, true},
        {"1E bit read, 34 bytes", With(0x80, 34), true},
        {"1E bit read, 35 bytes", With(0x80, 35), false},
        {"1E word read, 514 bytes", With(0x81, 514), true},
        {"1E word read, 515 bytes", With(0x81, 515), false},
        {"other subheader", {0x9B, 0x5B, 0x00}, true},
        {"one byte", {0x82}, false},
        {"nothing", {}, false},
        {"over the buffer", With(0x9B, 4097), false},
    };
    for (auto const& c : cases) {
        // A new link for each case keeps the calls of one row out of the next.
        Link link;
        bool const accepted = link.port.DeliverFrom(Sender, c.chunk);
        EXPECT_EQ(accepted, c.forwarded) << c.name;
        // The empty chunk is reported too, as ReportDiscardedBytes(0).
        Lines const expected = c.forwarded ? Lines {"ProcessRxMessage(" + Hex(c.chunk) + ")"}
                                           : Lines {"ReportDiscardedBytes(" + std::to_string(c.chunk.size()) + ")"};
        EXPECT_EQ(link.Calls(), expected) << c.name;
    }
}

TEST(CommProtocolMelsecEthernetMaster, TcpGathers3EUntilItsLengthIsSatisfied)
{
    Bytes const response {0xD0, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00, 0x12, 0x34};
    // Splits 1 to 12 leave neither part empty. Those up to 8 cut the response before its length
    // field is complete, so the master must wait without knowing the total.
    for (size_t split = 1; split < response.size(); ++split) {
        Link link;
        EXPECT_TRUE(link.port.Deliver(Bytes(response.begin(), response.begin() + split)));
        EXPECT_EQ(link.Calls(), Lines {}) << split;
        EXPECT_TRUE(link.port.Deliver(Bytes(response.begin() + split, response.end())));
        EXPECT_EQ(link.Calls(), Lines {"ProcessRxMessage(" + Hex(response) + ")"}) << split;
    }
    {
        // More than announced: discarded whole.
        Link link;
        link.port.Deliver(Bytes(response.begin(), response.end() - 1));
        // 12 of the 13 bytes are held when two more arrive, which makes the 14 reported.
        link.port.Deliver({0x34, 0x56});
        EXPECT_EQ(link.Calls(), Lines {"ReportDiscardedBytes(14)"});
    }
    {
        // A new request drops a response still being gathered.
        Link link;
        link.port.Deliver(Bytes(response.begin(), response.begin() + 5));
        link.protocol.SendDataMessage(FrameOf({0x50, 0x00}), MessageHintsSend());
        EXPECT_EQ(link.Calls(), Lines {"ReportDiscardedBytes(5)"});
        EXPECT_EQ(link.Sends(), Lines {"5000/0"});
        // Accepted as a response of its own: had the five old bytes stayed in the buffer, these
        // two would have been appended to them.
        link.port.Deliver({0x82, 0x00});
        EXPECT_EQ(link.Calls(), (Lines {"ReportDiscardedBytes(5)", "ProcessRxMessage(8200)"}));
    }
    {
        // A length past the buffer ends in a discard, not a cut response.
        Link link;
        Bytes head {0xD0, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0xFF, 0xFF};
        link.port.Deliver(head);
        // 9 header bytes and 4087 more make 4096, still short of the announced 65535 + 9, so
        // nothing is reported yet. The next byte is the one refused, and it is counted in the
        // 4097.
        link.port.Deliver(Bytes(4087, 0x00));
        EXPECT_EQ(link.Calls(), Lines {});
        EXPECT_FALSE(link.port.Deliver({0x00}));
        EXPECT_EQ(link.Calls(), Lines {"ReportDiscardedBytes(4097)"});
    }
}

}  // namespace ZV_TEST_FILE_ID
