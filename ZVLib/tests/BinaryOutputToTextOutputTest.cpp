// Bytes printed as hexadecimal or Base64 lines of 48 bytes.
#include <gtest/gtest.h>

#include "BinaryOutputToTextOutput.h"
#include "BinaryStreamTestSupport.h"
#include "TextOutput.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace streamtest;

namespace {

// Collects the printed (ASCII) characters.
class TextCollector : public CTextOutput {
public:
    bool WriteCodePoint(int cp) override
    {
        m_Text.push_back(static_cast<char>(cp));
        return true;
    }
    std::string m_Text;
};

std::vector<std::string> Split(std::string const& text)
{
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\r\n") == 0) {
            lines.emplace_back();
            ++i;
        } else {
            lines.back().push_back(text[i]);
        }
    }
    return lines;
}

TEST(BinaryOutputToTextOutput, LinesOf48Bytes)
{
    struct Case {
        TextToBinaryMode mode;
        bool lineBreaks;
        std::vector<unsigned> writes;
        std::vector<size_t> lineLengths;
    } const cases[] = {
        {TextToBinaryHex, true, {100}, {96, 96, 8}},
        {TextToBinaryHex, true, {47, 1, 48}, {96, 96}},
        {TextToBinaryHex, false, {100}, {200}},
        {TextToBinaryBase64, true, {48, 49}, {64, 64, 4}},
        {TextToBinaryBase64, true, {0}, {0}},
    };
    for (auto const& c : cases) {
        TextCollector text;
        BinaryOutputToTextOutput out(BinaryStringLengthNotAllowed, text, c.mode, c.lineBreaks);
        for (unsigned n : c.writes) {
            Bytes data = PatternBytes(n);
            EXPECT_TRUE(out.Write(data.data(), n));
        }
        out.FlushFinalOutput();
        std::vector<size_t> lengths;
        for (auto const& line : Split(text.m_Text))
            lengths.push_back(line.size());
        EXPECT_EQ(lengths, c.lineLengths) << text.m_Text;
    }
}

TEST(BinaryOutputToTextOutput, PrintsUpperCaseHexAndBase64)
{
    unsigned char const bytes[] = {0x00, 0xAB, 0x7F, 0x61, 0x62};
    TextCollector hex;
    BinaryOutputToTextOutput hexOut(BinaryStringLengthNotAllowed, hex, TextToBinaryHex, true);
    hexOut.Write(bytes, 5);
    hexOut.FlushFinalOutput();
    EXPECT_EQ(hex.m_Text, "00AB7F6162");

    TextCollector base64;
    BinaryOutputToTextOutput base64Out(BinaryStringLengthNotAllowed, base64, TextToBinaryBase64, true);
    base64Out.Write(bytes + 3, 2);
    base64Out.FlushFinalOutput();
    EXPECT_EQ(base64.m_Text, "YWI=");
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
