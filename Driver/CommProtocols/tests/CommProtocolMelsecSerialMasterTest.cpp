// The MELSEC serial master on the loopback port: where responses of the
// four ASCII formats end, ACK and NAK lengths, sum checks and overruns.
#include "CommProtocolMelsecSerialMaster.h"

#include "DF1MelsecTestSupport.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace DF1MelsecTest;

namespace {

// The format is fixed when the link is built, so each case that changes it needs its own link.
struct Link : Rig {
    explicit Link(unsigned char format) : protocol(&port, &handler, "MC", format, false)
    {
        port.SetCommProtocol(&protocol);
    }
    // Delivers the bytes one at a time; returns after how many the first
    // message arrived (0: none).
    size_t FeedUntilMessage(Bytes const& bytes)
    {
        // Feeding stops at the first message, so a result equal to the full size shows that the
        // frame was not ended early as well as that it was ended.
        for (size_t i = 0; i < bytes.size(); ++i) {
            port.Deliver({bytes[i]});
            // The count covers all the handler has recorded, so the link must not have received a
            // message before.
            if (handler.Count(CRecordingMessageHandler::CallType::ProcessRxMessage) > 0)
                return i + 1;
        }
        return 0;
    }

    CommProtocolMelsecSerialMaster protocol;
};

// STX, body, ETX and the two sum digits over body and ETX.
Bytes Framed(std::string const& body, std::string const& tail = "")
{
    Bytes bytes {0x02};
    // Starts at the value of ETX, which is part of the sum although it is appended after the loop;
    // STX is left out. For "00FF1234" the characters add up to 0x1B6, with ETX 0x1B9, of which the
    // low byte gives the digits B9.
    unsigned char sum = 0x03;
    for (char c : body) {
        bytes.push_back(static_cast<unsigned char>(c));
        sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(c));
    }
    bytes.push_back(0x03);
    char digits[3];
    std::snprintf(digits, sizeof(digits), "%02X", sum);
    bytes.push_back(static_cast<unsigned char>(digits[0]));
    bytes.push_back(static_cast<unsigned char>(digits[1]));
    // The tail follows the sum digits and is not covered by them.
    for (char c : tail)
        bytes.push_back(static_cast<unsigned char>(c));
    return bytes;
}

} // namespace

TEST(CommProtocolMelsecSerialMaster, FramesEndAfterTheirTrailer)
{
    struct Case {
        char const* name;
        unsigned char format;
        Bytes bytes;
    } const cases[] = {
        {"format 1", 1, Framed("00FF1234ABCD")},
        {"format 2", 2, Framed("0100FF1234")},
        {"format 4", 4, Framed("00FF1234ABCD", "\r\n")},
        {"format 3, 1C", 3, Framed("00FFQR1234")},
        {"format 3, QnA", 3, Framed("F90000FF00QOUT1234")},
        // Too short to hold "QACK": the sum check decides.
        {"format 3, short QnA", 3, Framed("F90000FF00QAC")},
    };
    for (auto const& c : cases) {
        Link link(c.format);
        EXPECT_EQ(link.FeedUntilMessage(c.bytes), c.bytes.size()) << c.name;
        EXPECT_EQ(link.Calls(), Lines {"ProcessRxMessage(" + Hex(c.bytes) + ")"}) << c.name;
    }
}

TEST(CommProtocolMelsecSerialMaster, Format3AnswersCompleteAtETX)
{
    // The literals are split after \x02 because a hex escape takes in every hex digit that
    // follows: unsplit, the 00FF would become part of it.
    for (std::string const body : {"\x02" "00FFGG\x03", "\x02" "00FFNN0106\x03", "\x02" "F90000FF00QNAK0101\x03",
                                   "\x02" "F90000FF00QACK\x03"}) {
        Link link(3);
        Bytes const bytes = Ascii(body);
        // No sum digits follow the ETX here. A master still waiting for them would deliver nothing
        // and the result would be 0.
        EXPECT_EQ(link.FeedUntilMessage(bytes), bytes.size()) << body;
    }
}

TEST(CommProtocolMelsecSerialMaster, AckAndNakLengths)
{
    // The length counts the lead byte. In format 1 an ACK is 1 + 4 route characters = 5, and a NAK
    // adds a two-digit error code for 7. With F9 the route part grows to 10 and the code to 4
    // digits: 1 + 10 + 4 = 15. Format 2 adds two block digits, format 4 adds CR and LF.
    struct Case {
        unsigned char format;
        unsigned char first;
        std::string rest;
        size_t length;
    } const cases[] = {
        {1, 0x06, "00FF", 5},         {1, 0x06, "F90000FF00", 11},
        {1, 0x15, "00FF07", 7},       {1, 0x15, "F90000FF004031", 15},
        {2, 0x06, "0100FF", 7},       {2, 0x06, "01F90000FF00", 13},
        {2, 0x15, "0100FF07", 9},     {2, 0x15, "01F90000FF004031", 17},
        {4, 0x06, "00FF\r\n", 7},     {4, 0x06, "F90000FF00\r\n", 13},
        {4, 0x15, "00FF07\r\n", 9},   {4, 0x15, "F90000FF004031\r\n", 17},
    };
    for (auto const& c : cases) {
        Link link(c.format);
        Bytes bytes {c.first};
        // The extra characters give a master that reads past the right length something to take,
        // so the error shows as a larger count.
        Bytes const rest = Ascii(c.rest + "XYZ");
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        EXPECT_EQ(link.FeedUntilMessage(bytes), c.length) << int(c.format) << " " << c.rest;
    }
    // Format 3 has no ACK frames.
    Link link(3);
    link.port.Deliver({0x06, 0x15});
    // Each byte is dropped by itself, not gathered into one report of 2.
    EXPECT_EQ(link.Calls(), (Lines {"ReportDiscardedBytes(1)", "ReportDiscardedBytes(1)"}));
}

TEST(CommProtocolMelsecSerialMaster, StraySumErrorAndOverrun)
{
    {
        Link link(1);
        Bytes bytes {0x41};
        Bytes const frame = Framed("00FF1234");
        bytes.insert(bytes.end(), frame.begin(), frame.end());
        // Stray byte and frame arrive in one delivery: dropping the first must not cost the STX
        // behind it.
        link.port.Deliver(bytes);
        EXPECT_EQ(link.Calls(), (Lines {"ReportDiscardedBytes(1)", "ProcessRxMessage(" + Hex(frame) + ")"}));
    }
    {
        Link link(1);
        Bytes frame = Framed("00FF1234");
        frame.back() = 'a'; // a lower-case digit never matches
        link.port.Deliver(frame);
        // The error comes before the discard, and the 12 bytes are the whole frame: STX, 8
        // characters, ETX and 2 digits.
        EXPECT_EQ(link.Calls(), (Lines {"ReportCommunicationError(2)", "ReportDiscardedBytes(12)"}));
        EXPECT_EQ(link.protocol.GetRxState(), CommProtocolMelsecSerialMaster::RxIdle);
    }
    {
        Link link(1);
        Bytes frame {0x02};
        // STX and 2048 fill characters without an ETX, so only the overrun can end the frame. It
        // is reported as one block.
        frame.resize(2049, '1');
        link.port.Deliver(frame);
        EXPECT_TRUE(link.Logged("**** Buffer overrun"));
        EXPECT_EQ(link.Calls(), (Lines {"ReportCommunicationError(0)", "ReportDiscardedBytes(2049)"}));
    }
    {
        // A request empties the buffer, its unprocessed bytes reported.
        Link link(1);
        link.port.Deliver(Ascii("\x02" "00FF"));
        link.protocol.SendDataMessage(FrameOf(Ascii("\x05" "00FFBR0X000008")), MessageHintsSend());
        link.protocol.SendDataMessage(FrameOf(Ascii("\x05" "00FFBR0X000008")), MessageHintsSend());
        // The first request drops STX and four characters. The second finds nothing gathered and
        // still reports, with a count of 0.
        EXPECT_EQ(link.Calls(), (Lines {"ReportDiscardedBytes(5)", "ReportDiscardedBytes(0)"}));
        EXPECT_EQ(link.port.GetSends().size(), 2u);
    }
}

}  // namespace ZV_TEST_FILE_ID
