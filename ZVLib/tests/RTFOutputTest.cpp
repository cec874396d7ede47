/*
 * Checks the RTF text that CRTFOutput builds from printed characters and formatting calls. Most
 * checks look at the body, which Body cuts out of the generated document; the font and colour
 * tables in front of it are compared in full documents. RecordingClipboard stands in for a real
 * clipboard and keeps the stored format and bytes, so the transfer can be compared with
 * GenerateRTF.
 */
#include "BinaryInput.h"
#include "ClipboardInterface.h"
#include "RTFOutput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

std::string Document(CRTFOutput const& rtf)
{
    std::string out;
    rtf.GenerateRTF(out);
    return out;
}

// The body as GenerateRTF places it between "\pard\r\n" and the final "}".
std::string Body(CRTFOutput const& rtf)
{
    std::string const doc = Document(rtf);
    // The marker with its line end is 7 characters long; the 1 subtracted below drops the closing
    // brace.
    std::string::size_type const start = doc.find("\\pard\r\n") + 7;
    return doc.substr(start, doc.size() - start - 1);
}

// Keeps what is stored, by format.
class RecordingClipboard : public ClipboardInterface {
public:
    bool IsClipboardFormatAvailable(char const*) override { return false; }
    unsigned int GetClipboardDataSize(char const*) override { return 0; }
    bool ClipboardStoreInput(char const* format, CBinaryInput& data) override
    {
        m_Format = format;
        // Sizes the buffer to what remains from the current read position, not to the full length.
        m_Data.resize(data.GetLength() - data.Tell());
        data.Read(m_Data.data(), static_cast<unsigned>(m_Data.size()));
        return true;
    }

    std::string m_Format;
    std::string m_Data;
};

} // namespace

TEST(RTFOutput, EscapesCharacters)
{
    struct Case {
        std::u32string text;
        char const* body;
    };
    // RTF writes a character as a signed 16-bit number followed by a fallback, here '?'. U+FFFF
    // becomes -1. U+1F600 needs the surrogates D83D and DE00: 55357 - 65536 = -10179 and 56832 -
    // 65536 = -8704.
    Case const cases[] = {
        {U"plain", "plain"},
        {U"{a}\\", "\\{a\\}\\\\"},
        {U"a\tb\nc", "a\\tab b\\par\r\nc"},
        {U"\u00e9", "\\u233?"},
        {U"\u20ac", "\\u8364?"},
        {U"\uffff", "\\u-1?"},
        {U"\U0001F600", "\\u-10179?\\u-8704?"},
        {U"\r", "\r"},
        {std::u32string(1, static_cast<char32_t>(0x110000)), "\\u-3?"}, // beyond Unicode: U+FFFD
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.body);
        CRTFOutput rtf;
        rtf.Print(c.text.data(), static_cast<unsigned>(c.text.size()));
        EXPECT_EQ(Body(rtf), c.body);
    }

    CRTFOutput utf8;
    // The last byte is not valid UTF-8 and comes out as U+FFFD, written as -3.
    char const text[] = "x\xF0\x9F\x98\x80\xFF";
    utf8.Print(text, static_cast<unsigned>(std::strlen(text)));
    EXPECT_EQ(Body(utf8), "x\\u-10179?\\u-8704?\\u-3?");
}

TEST(RTFOutput, FormattingChangesAreWrittenOnlyWhenTheyChange)
{
    CRTFOutput rtf;
    rtf.SetColour(ZVColourRGB(255, 0, 0));
    rtf.SetColour(ZVColourRGB(255, 0, 0));
    rtf.Print(U"r", 1);
    rtf.SetColour(ZVColourRGB(0, 0, 255));
    // Returning to red reuses its table entry 1. The codes are written at the call, so blue leaves
    // its \cf2 although nothing is printed in it.
    rtf.SetColour(ZVColourRGB(255, 0, 0));
    rtf.SetFontSize(12.0f); // the starting size
    // RTF counts font sizes in half points: 10.25 * 2 = 20.5, rounded to 21.
    rtf.SetFontSize(10.25f);
    rtf.SetFontSize(10.25f);
    rtf.SetUnderline(false);
    rtf.SetUnderline(true);
    rtf.SetUnderline(true);
    rtf.SetUnderline(false);
    rtf.SetStrikeout(true);
    rtf.SetStrikeout(false);
    rtf.SetFont("Courier New");
    rtf.SetFont("Arial");
    rtf.SetFont("Courier New");
    EXPECT_EQ(Body(rtf), "\\cf1 r\\cf2 \\cf1 \\fs21 \\ul \\ul0 \\strike \\strike0 \\f0 \\f1 \\f0 ");
    EXPECT_EQ(Document(rtf),
              "{\\rtf1\\ansi\\ansicpg1252\r\n"
              "{\\fonttbl;\\f0\\fmodern Courier New;\\f1\\fmodern Arial;}\r\n"
              "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"
              "\\pard\r\n"
              "\\cf1 r\\cf2 \\cf1 \\fs21 \\ul \\ul0 \\strike \\strike0 \\f0 \\f1 \\f0 }");

    CRTFOutput extremes;
    // Sizes out of range are clamped to 0 and 65535.
    extremes.SetFontSize(-3.0f);
    extremes.SetFontSize(1e30f);
    EXPECT_EQ(Body(extremes), "\\fs0 \\fs65535 ");
}

TEST(RTFOutput, EmptyDocumentAndClipboard)
{
    CRTFOutput rtf;
    // Without any font or colour set, both tables are left out.
    EXPECT_EQ(Document(rtf), "{\\rtf1\\ansi\\ansicpg1252\r\n\\pard\r\n}");

    rtf.Print("hi", 2);
    RecordingClipboard clipboard;
    EXPECT_TRUE(rtf.TransferToClipboardInterface(&clipboard));
    EXPECT_EQ(clipboard.m_Format, "application/rtf");
    EXPECT_EQ(clipboard.m_Data, Document(rtf));
    EXPECT_FALSE(rtf.TransferToClipboardInterface(nullptr));
}

}  // namespace ZV_TEST_FILE_ID
