/*
 * Tests the binary stream that decodes hexadecimal text: pairing digits, running out of them,
 * seeking, and reading back what the hex output printed. Each test builds a text source first and
 * passes its address to the stream, so the source has to outlive it. The helper ReadToEnd relies
 * on IsEOF turning true before a read would throw.
 */
#include "BinaryInputFromTextInput.h"
#include "BinaryOutputToTextOutput.h"
#include "TextInputZVString.h"

#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;

// Reads byte by byte until IsEOF.
Bytes ReadToEnd(CBinaryInput& input)
{
    Bytes out;
    // IsEOF has to look past separators: for "--" it must be true before the first read.
    while (!input.IsEOF()) {
        unsigned char b = 0;
        input.Read(&b, 1);
        out.push_back(b);
    }
    return out;
}

} // namespace

TEST(BinaryInputFromTextInput, DecodesHexPairsSkippingEverythingElse)
{
    struct Case {
        char const* text;
        Bytes expected;
    };
    // A skipped character does not break a pair, so "1g2" gives 0x12. The last literal is split
    // because "34" would otherwise be taken into the \xA3 escape.
    Case const cases[] = {
        {"0A ff\r\n1b", {0x0A, 0xFF, 0x1B}},
        {"", {}},
        {"  \n--  ", {}},
        {"deadBEEF", {0xDE, 0xAD, 0xBE, 0xEF}},
        // Letters beyond F and non-ASCII digits are not hexadecimal.
        {"1g2 \xD9\xA3" "34", {0x12, 0x34}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        TextInputZVString text(c.text, "Hex");
        CBinaryInputFromTextInput input(BinaryStringLength7Bit, &text, TextToBinaryHex);
        EXPECT_EQ(ReadToEnd(input), c.expected);
        // Tell counts decoded bytes, not characters: the nine characters of the first case end at
        // 3.
        EXPECT_EQ(input.Tell(), c.expected.size());
        EXPECT_TRUE(input.IsEOF());
    }
}

TEST(BinaryInputFromTextInput, RunningOutOfDigitsThrows)
{
    // The second byte has only its high digit.
    TextInputZVString text("12 3", "Hex");
    // The digits are read as hexadecimal in this mode too: "12" gives 0x12, not base64 data.
    CBinaryInputFromTextInput input(BinaryStringLength7Bit, &text, TextToBinaryBase64);
    unsigned char bytes[2] = {};
    try {
        input.Read(bytes, 2);
        FAIL() << "no exception";
    } catch (CBinaryInput::EOFException const& e) {
        // The count is the whole request, while the offset is 1 because the first byte was already
        // delivered.
        EXPECT_EQ(e.m_ByteCount, 2u);
        EXPECT_EQ(e.m_Offset, 1u);
    }
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(input.GetTextToBinaryMode(), TextToBinaryBase64);
}

TEST(BinaryInputFromTextInput, SeekRewindsTheText)
{
    TextInputZVString text("00 11\n22 33", "Hex");
    CBinaryInputFromTextInput input(BinaryStringLength7Bit, &text, TextToBinaryHex);
    ASSERT_EQ(ReadToEnd(input).size(), 4u);

    // The text has been read to its end, so this seek goes backwards, behind 00 and 11.
    EXPECT_TRUE(input.Seek(2));
    EXPECT_EQ(input.Tell(), 2u);
    EXPECT_EQ(ReadToEnd(input), Bytes({0x22, 0x33}));

    EXPECT_FALSE(input.Seek(6));
    EXPECT_EQ(input.Tell(), 5u);
    EXPECT_TRUE(input.IsEOF());
}

TEST(BinaryInputFromTextInput, ReadsWhatTheHexTextOutputPrinted)
{
    Bytes data(150);
    // The factor 37 is odd, so the 150 values are all different modulo 256 (5, 42, 79 and so on)
    // and a lost or swapped byte shows.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 37 + 5);

    CTextOutputString printed;
    BinaryOutputToTextOutput hex(BinaryStringLength7Bit, printed, TextToBinaryHex, true);
    hex.Write(data.data(), static_cast<unsigned>(data.size()));
    // Flushing comes before GetString, so that output still held back reaches the text.
    hex.FlushFinalOutput();

    TextInputZVString text(printed.GetString(), "Hex");
    CBinaryInputFromTextInput input(BinaryStringLength7Bit, &text, TextToBinaryHex);
    EXPECT_EQ(ReadToEnd(input), data);
}

}  // namespace ZV_TEST_FILE_ID
