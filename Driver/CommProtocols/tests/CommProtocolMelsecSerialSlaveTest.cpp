// The MELSEC serial slave on the loopback port: request lengths from every
// command and count field, the hints that locate a request's parts, the
// acknowledgement frames and each rejection.
#include "CommProtocolMelsecSerialSlave.h"

#include "DF1MelsecTestSupport.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace DF1MelsecTest;

namespace {

using S = CommProtocolMelsecSerialSlave;

// The format given here must match the one passed to Request, which decides the lead character and
// trailer the slave expects.
struct Link : Rig {
    explicit Link(unsigned char format) : protocol(&port, &handler, "MC", format, false)
    {
        port.SetCommProtocol(&protocol);
    }

    S protocol;
};

// The sum is kept modulo 256 and written as two upper-case digits with a leading zero where
// needed. The caller chooses what is covered.
std::string SumDigits(std::string const& text)
{
    unsigned char sum = 0;
    for (char c : text)
        sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(c));
    char digits[3];
    std::snprintf(digits, sizeof(digits), "%02X", sum);
    return digits;
}

// A request in the format: the lead character, the body, and the format's
// trailer (format 3: ETX and sum; 4: sum, CR, LF; else sum).
Bytes Request(unsigned char format, std::string const& body)
{
    std::string text;
    if (format == 3) {
        // STX stays outside the sum while ETX is inside it, hence the ETX added again to the
        // summed text.
        text = "\x02" + body + "\x03";
        text += SumDigits(body + "\x03");
    } else {
        // The lead character is not summed, and CR and LF of format 4 come after the digits, so
        // they are not either.
        text = "\x05" + body + SumDigits(body);
        if (format == 4)
            text += "\r\n";
    }
    return Ascii(text);
}

// Reads the six hints in index order: frame id (0 without one), block number, offset and length of
// the route, offset and length of the command with its data. Offsets count from the lead
// character.
std::vector<int> HintsOf(CRecordingMessageHandler::Call const& call)
{
    std::vector<int> hints;
    for (int i = 0; i < 6; ++i)
        hints.push_back(call.hints.GetIntValue(i));
    return hints;
}

} // namespace

TEST(CommProtocolMelsecSerialSlave, Format1BatchReadDeliveredWithItsHints)
{
    Link link(1);
    Bytes const request = Request(1, "00FFBR0X000008");
    // One lead character, 14 of body and 2 sum digits.
    ASSERT_EQ(request.size(), 17u);
    link.port.Deliver(request);
    auto const calls = link.handler.GetCalls();
    ASSERT_EQ(link.Calls(), Lines {"ProcessRxMessage(" + Hex(request) + ")"});
    for (auto const& call : calls) {
        if (call.type == CRecordingMessageHandler::CallType::ProcessRxMessage) {
            // No frame id or block number; the route 00FF is 4 characters at offset 1, and
            // BR0X000008 is 10 characters at offset 5. The sum digits are not counted.
            EXPECT_EQ(HintsOf(call), (std::vector<int> {0, 0, 1, 4, 5, 10}));
        }
    }
    EXPECT_TRUE(link.Logged("Rx 1C Frame"));
    EXPECT_TRUE(link.Logged("ProcessCompleteRxMessage Length 17"));
}

TEST(CommProtocolMelsecSerialSlave, FrameIdsBlockNumbersAndRoutes)
{
    struct Case {
        unsigned char format;
        std::string body;
        // In the format 2 row the block digits 07 push the route to offset 3 and the command to 7.
        // With F8 the route is 14 characters, so the command starts at 3 + 14 = 17.
        std::vector<int> hints;
    } const cases[] = {
        {2, "0700FFBR0X000008", {0, 7, 3, 4, 7, 10}},
        {1, "F90000FF0004010000D*0001000002", {0xF9, 0, 3, 8, 11, 20}},
        {4, "F80000FF03FF000004010000D*0001000002", {0xF8, 0, 3, 14, 17, 20}},
        {3, "F90000FF0004010000D*0001000002", {0xF9, 0, 3, 8, 11, 20}},
    };
    for (auto const& c : cases) {
        Link link(c.format);
        Bytes const request = Request(c.format, c.body);
        link.port.Deliver(request);
        auto const calls = link.handler.GetCalls();
        ASSERT_EQ(link.Calls(), Lines {"ProcessRxMessage(" + Hex(request) + ")"}) << c.body;
        for (auto const& call : calls) {
            if (call.type == CRecordingMessageHandler::CallType::ProcessRxMessage) {
                EXPECT_EQ(HintsOf(call), c.hints) << c.body;
            }
        }
    }
}

TEST(CommProtocolMelsecSerialSlave, EveryCommandAndCountRow)
{
    // The count field sets how much data must follow. Bit units take one character per point, so
    // BW with count 04 is followed by 4. Word units take four, so WW with 02 is followed by 8. In
    // the 1402 word row, one word entry is 8 + 4 characters and one double-word entry 8 + 8.
    struct Case {
        std::string route;
        std::string commandAndData;
    } const cases[] = {
        {"00FF", "BR0X000008"},
        {"00FF", "WR0D000002"},
        {"00FF", "BW0Y000004" "1010"},
        {"00FF", "WW0D000002" "12345678"},
        {"00FF", "BT002" "Y00001" "Y00020"},
        {"00FF", "JT001" "Y0000001"},
        {"00FF", "TT003" "ABC"},
        {"00FF", "JR0X00000002"},
        {"00FF", "QR0D00000001"},
        {"00FF", "JW0Y00000003" "101"},
        {"00FF", "QW0D00000002" "12345678"},
        {"00FF", "RR" "0"},
        {"00FF", "GG" "0"}, // not the format 3 acknowledgement: any other command
        {"0000FF00", "04010000" "D*0001000002"},
        {"0000FF00", "06190000" "0005" "ABCDE"},
        {"0000FF00", "14010001" "M*000100" "0003" "101"},
        {"0000FF00", "14010000" "D*000100" "0002" "12345678"},
        {"0000FF00", "14020001" "02" "M*00010001" "M*00020000"},
        {"0000FF00", "14020000" "01" "01" "D*0001001234" "D*000200" "12345678"},
        {"0000FF00", "16170000" "00000000"},
        {"0000FF00", "00010000"},
    };
    for (auto const& c : cases) {
        Link link(1);
        // Only the 8-character routes belong to requests with a frame id, so the route's size
        // decides whether F9 goes in front.
        std::string const body = (c.route.size() == 8 ? "F9" : "") + c.route + c.commandAndData;
        Bytes const request = Request(1, body);
        // Delivered only when the last sum digit is in.
        link.port.Deliver(Bytes(request.begin(), request.end() - 1));
        // A call at this point would mean that the slave had computed too short a length from the
        // command and its count.
        EXPECT_EQ(link.Calls(), Lines {}) << body;
        // If the computed length were too long, this digit would not complete the request and the
        // call list would stay empty.
        link.port.Deliver({request.back()});
        auto const calls = link.handler.GetCalls();
        ASSERT_EQ(link.Calls(), Lines {"ProcessRxMessage(" + Hex(request) + ")"}) << body;
        for (auto const& call : calls) {
            if (call.type == CRecordingMessageHandler::CallType::ProcessRxMessage) {
                // Covers the command and data only; route, frame id and sum are outside it, so the
                // row's own text gives the expected value.
                EXPECT_EQ(call.hints.GetIntValue(5), static_cast<int>(c.commandAndData.size())) << body;
            }
        }
    }
}

TEST(CommProtocolMelsecSerialSlave, AcknowledgementFramesConsumed)
{
    struct Case {
        unsigned char format;
        std::string text;
    } const cases[] = {
        {1, "\x06" "00FF"},
        {2, "\x06" "0100FF"},
        {4, "\x06" "00FF\r\n"},
        {3, "\x02" "00FFGG\x03"},
    };
    for (auto const& c : cases) {
        Link link(c.format);
        link.port.Deliver(Ascii(c.text));
        // An empty list means that the frame was neither forwarded nor reported as discarded.
        EXPECT_EQ(link.Calls(), Lines {}) << c.text;
        EXPECT_EQ(link.protocol.GetRxState(), S::RxIdle) << c.text;
        // The next request is read from the start.
        Bytes const request = Request(c.format, c.format == 2 ? "0100FFRR0" : "00FFRR0");
        link.port.Deliver(request);
        EXPECT_EQ(link.Calls(), Lines {"ProcessRxMessage(" + Hex(request) + ")"}) << c.text;
    }
}

TEST(CommProtocolMelsecSerialSlave, RejectedRequestsReportTheirBytes)
{
    Bytes badSum = Request(1, "00FFRR0");
    // Swapped for another valid hex digit, so that the comparison fails and not the digit check.
    // The sum of 00FFRR0 is C0, so C1 is sent.
    badSum.back() = badSum.back() == '0' ? '1' : '0';
    Bytes lowerSum = Request(1, "00FFRR0");
    lowerSum[lowerSum.size() - 2] = 'a';
    // The slave rejects at the first bad digit. A second digit would then arrive as a stray byte
    // and add a report of its own.
    lowerSum.pop_back();
    Bytes noLf = Request(4, "00FFRR0");
    noLf.back() = 'X';
    Bytes noCr = Request(4, "00FFRR0");
    noCr[noCr.size() - 2] = 'X';
    // The LF goes for the same reason: the request is already rejected at the X in place of CR.
    noCr.pop_back();
    // The X stands where the ETX belongs, right after the complete command RR0.
    Bytes noEtx = Ascii("\x02" "00FFRR0X");
    struct Case {
        unsigned char format;
        Bytes bytes;
        std::string why;
        // Calls expected ahead of the discard; only the missing ETX and the wrong sum report a
        // communication error first.
        Lines before;
    } const cases[] = {
        {2, Ascii("\x05" "G"), "Non hex digit rx when reading block number", {}},
        {1, Ascii("\x05" "0G"), "Non hex digit rx when reading frame type", {}},
        {1, Ascii("\x06" "F8"), "Frame format 4C message starting with ACK", {}},
        {1, Ascii("\x06" "F9"), "Frame format 3C message starting with ACK", {}},
        {1, Ascii("\x05" "00\x01"), "Control code rx when reading access route and command", {}},
        {1, Ascii("\x05" "00FFBW0\x01"), "Control code rx when reading command length", {}},
        {1, Ascii("\x05" "00FFBR0X\x01"), "Control code rx when reading request", {}},
        {1, Ascii("\x05" "00FFBW0Y0000G4"), "Non hex digit rx when reading command length", {}},
        {3, noEtx, "ETX Missing", {"ReportCommunicationError(0)"}},
        {1, lowerSum, "Non hex digit rx when reading sum-check", {}},
        {1, badSum, "CRC Error", {"ReportCommunicationError(2)"}},
        {4, noCr, "CR Missing", {}},
        {4, noLf, "LF Missing", {}},
        // Word units: 4 x 0xFFFF characters announced, more than the buffer.
        {1, Ascii("\x05" "F90000FF0014010000D*000100FFFF"), "Request too long", {}},
    };
    // Each row ends at the byte that triggers the rejection. In the last one that is the final
    // digit of the count: 4 x 65535 = 262140 characters are refused at once, without waiting for
    // any data.
    for (auto const& c : cases) {
        Link link(c.format);
        link.port.Deliver(c.bytes);
        Lines expected = c.before;
        // One report has to cover every byte from the lead character on; a rejection a byte too
        // early would split it in two.
        expected.push_back("ReportDiscardedBytes(" + std::to_string(c.bytes.size()) + ")");
        EXPECT_EQ(link.Calls(), expected) << c.why;
        EXPECT_TRUE(link.Logged("Reject message - " + c.why)) << c.why;
        EXPECT_EQ(link.protocol.GetRxState(), S::RxIdle) << c.why;
    }
}

TEST(CommProtocolMelsecSerialSlave, StrayBytesAndLeadCharacters)
{
    Link link(1);
    // 0x02 leads a request only in format 3. In format 1 it is as stray as the 0x41 and is dropped
    // by itself.
    link.port.Deliver({0x41, 0x02});
    EXPECT_EQ(link.Calls(), (Lines {"ReportDiscardedBytes(1)", "ReportDiscardedBytes(1)"}));
}

}  // namespace ZV_TEST_FILE_ID
