#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "TextInputFile.h"
#include "TextInputFromBinaryInput.h"
#include "TextInputFromBinaryOutputBuffer.h"
#include "TextInputFromRawData.h"
#include "TextInputZVString.h"

#include "ZVFilePath.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;

std::u32string ReadAllCodePoints(CTextInput& input)
{
    std::u32string s;
    int cp = 0;
    while (input.ReadCodePoint(cp))
        s.push_back(static_cast<char32_t>(cp));
    return s;
}

void WriteFile(std::string const& path, Bytes const& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Printable ASCII bytes whose value tells their position.
Bytes PatternBytes(size_t n)
{
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>('!' + (i * 7 + i / 94) % 94);
    return out;
}

} // namespace

TEST(TextInputFromRawData, ByteOrderMarksChooseTheEncoding)
{
    struct Case {
        Bytes bytes;
        TextEncoding encoding;
        std::u32string expected;
    };
    Case const cases[] = {
        {{0xEF, 0xBB, 0xBF, 0x41}, TextEncodingUtf8WithBOM, U"A"},
        {{0xFF, 0xFE, 0x41, 0x00}, TextEncodingUtf16LEWithBOM, U"A"},
        {{0xFE, 0xFF, 0x00, 0x41}, TextEncodingUtf16BEWithBOM, U"A"},
        {{0x41, 0x42}, TextEncodingUtf8, U"AB"},
        // An incomplete mark is text, read from the first byte.
        {{0xEF, 0xBB}, TextEncodingUtf8, U""},
        {{0xEF, 0xBB, 0x41}, TextEncodingUtf8, U"\uFEC1"},
        {{0xFE}, TextEncodingUtf8, U"\uFFFD"},
        {{}, TextEncodingUtf8, U""},
        // A UTF-32 mark is not known: it reads as UTF-16 with a U+0000.
        {{0xFF, 0xFE, 0x00, 0x00, 0x41, 0x00}, TextEncodingUtf16LEWithBOM, std::u32string({0, U'A'})},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        TextInputFromRawData input(c.bytes.data(), static_cast<unsigned>(c.bytes.size()));
        EXPECT_EQ(input.GetEncoding(), c.encoding);
        EXPECT_EQ(ReadAllCodePoints(input), c.expected);
    }
}

TEST(TextInputFromRawData, DecodesUtf8AndUtf16)
{
    struct Case {
        Bytes bytes;
        TextEncoding forced; // set after construction, as the data-address parsers do
        std::u32string expected;
    };
    Case const cases[] = {
        {{0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}, TextEncodingUtf8, U"a\u00E9\u20AC\U0001F600"},
        // A stray continuation byte or F8..FF gives U+FFFD and consumes itself.
        {{0x61, 0x80, 0x62, 0xF8, 0x63}, TextEncodingUtf8, U"a\uFFFDb\uFFFDc"},
        // Following bytes are not checked; their low six bits count.
        {{0xC3, 0x29}, TextEncodingUtf8, U"\u00E9"},
        // Bytes that run out inside a character end the text.
        {{0x61, 0xE2, 0x82}, TextEncodingUtf8, U"a"},
        {{0x3D, 0xD8, 0x00, 0xDE}, TextEncodingUtf16LE, U"\U0001F600"},
        {{0xD8, 0x3D, 0xDE, 0x00}, TextEncodingUtf16BE, U"\U0001F600"},
        // A lone low surrogate is a code point; the second unit of a pair is
        // taken as it comes.
        {{0x00, 0xDC, 0x41, 0x00}, TextEncodingUtf16LE, std::u32string({0xDC00, U'A'})},
        {{0x3D, 0xD8, 0x41, 0x00}, TextEncodingUtf16LE, std::u32string({0x1F441})},
        {{0x41, 0x00, 0x42}, TextEncodingUtf16LE, U"A"},
        {{0x41, 0x00, 0x3D, 0xD8}, TextEncodingUtf16LE, U"A"},
        // Encoding values outside the table read as UTF-8.
        {{0x41, 0x00}, static_cast<TextEncoding>(9), std::u32string({U'A', 0})},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        TextInputFromRawData input(c.bytes.data(), static_cast<unsigned>(c.bytes.size()), "Raw");
        input.SetEncoding(c.forced);
        EXPECT_EQ(ReadAllCodePoints(input), c.expected);
    }
}

TEST(TextInputFromRawData, ResetAndSavedPositionsStayAfterTheMark)
{
    Bytes const bytes = {0xFF, 0xFE, 0x41, 0x00, 0x0D, 0x00, 0x0A, 0x00, 0x42, 0x00};
    TextInputFromRawData input(bytes.data(), static_cast<unsigned>(bytes.size()), "Raw");
    EXPECT_EQ(input.Tell(), 2);
    EXPECT_EQ(ReadAllCodePoints(input), U"A\nB");
    // Rewinding must not deliver the mark as U+FEFF.
    input.ResetPosition();
    EXPECT_EQ(ReadAllCodePoints(input), U"A\nB");

    input.ResetPosition();
    int cp = 0;
    ASSERT_TRUE(input.ReadCodePoint(cp));
    CTextInput::Position saved;
    input.SavePosition(saved);
    EXPECT_EQ(ReadAllCodePoints(input), U"\nB");
    input.RestorePosition(saved);
    EXPECT_EQ(ReadAllCodePoints(input), U"\nB");
}

TEST(TextInputFromRawData, StartLocationContinuesAnotherText)
{
    CZVTextLocation start(new CZVTextLocationSourceName("Outer"));
    start.IncrementByCodePoint('\n');
    start.IncrementByOffset(4);
    Bytes const bytes = {'a', 'b'};
    TextInputFromRawData input(bytes.data(), 2, start);
    int cp = 0;
    CZVTextLocation where;
    ASSERT_TRUE(input.ReadCodePointWithLocation(cp, where));
    ASSERT_TRUE(input.ReadCodePointWithLocation(cp, where));
    EXPECT_EQ(cp, 'b');
    EXPECT_EQ(where.GetLine(), 2);
    EXPECT_EQ(where.GetColumn(), 6);
    EXPECT_STREQ(where.GetSourceNamePtr(), "Outer");
    std::string name;
    input.GetName(name);
    EXPECT_EQ(name, "Outer");
}

TEST(TextInputFile, ReadsAcrossBlocksAndSeeks)
{
    ZVTestTempDir dir;
    Bytes const content = PatternBytes(4000);
    WriteFile(dir.File("plain.txt"), content);

    TextInputFile input;
    ASSERT_TRUE(input.OpenFile(CZVFilePath(dir.File("plain.txt"))));
    EXPECT_EQ(input.GetEncoding(), TextEncodingUtf8);
    std::string name;
    input.GetName(name);
    EXPECT_EQ(name, dir.File("plain.txt"));

    std::string all;
    input.ReadAllInput(all);
    EXPECT_EQ(all, std::string(content.begin(), content.end()));
    EXPECT_EQ(input.Tell(), 4000);

    struct Case {
        long long position;
        size_t expectedRead; // code points left from there
    };
    // Inside a block, at a block boundary, inside the short last block, and
    // past the end of the file.
    Case const cases[] = {{3000, 1000}, {1024, 2976}, {1023, 2977}, {0, 4000}, {3999, 1}, {4000, 0}, {9000, 0}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.position);
        input.Seek(c.position);
        if (c.expectedRead > 0) {
            EXPECT_EQ(input.Tell(), c.position);
        }
        std::u32string const rest = ReadAllCodePoints(input);
        ASSERT_EQ(rest.size(), c.expectedRead);
        for (size_t i = 0; i < rest.size(); ++i)
            ASSERT_EQ(rest[i], content[c.position + i]) << "at " << i;
    }
}

TEST(TextInputFile, MarkedFilesAndLengthEstimates)
{
    ZVTestTempDir dir;
    WriteFile(dir.File("utf16.txt"), {0xFF, 0xFE, 'h', 0, 'i', 0, 0x0D, 0, 0x0A, 0, '!', 0});
    WriteFile(dir.File("utf8bom.txt"), {0xEF, 0xBB, 0xBF, 'h', 'i'});

    TextInputFile input;
    ASSERT_TRUE(input.OpenFile(CZVFilePath(dir.File("utf16.txt")), "Named"));
    EXPECT_EQ(input.GetEncoding(), TextEncodingUtf16LEWithBOM);
    EXPECT_EQ(input.GetLengthEstimate(), 6u);
    EXPECT_EQ(input.GetLineCount(), 2);
    EXPECT_EQ(ReadAllCodePoints(input), U"hi\n!");
    input.ResetPosition();
    EXPECT_EQ(ReadAllCodePoints(input), U"hi\n!");
    std::string name;
    input.GetName(name);
    EXPECT_EQ(name, "Named");

    // The same object opens the next file from its start, encoding re-read.
    ASSERT_TRUE(input.OpenFile(CZVFilePath(dir.File("utf8bom.txt"))));
    EXPECT_EQ(input.GetEncoding(), TextEncodingUtf8WithBOM);
    EXPECT_EQ(input.GetLengthEstimate(), 3u);
    EXPECT_EQ(ReadAllCodePoints(input), U"hi");

    input.Close();
    EXPECT_EQ(ReadAllCodePoints(input), U"");
}

TEST(TextInputFile, MissingFileKeepsTheError)
{
    ZVTestTempDir dir;
    TextInputFile input;
    EXPECT_FALSE(input.OpenFile(CZVFilePath(dir.File("missing.txt"))));
    EXPECT_EQ(input.GetLastError(), ENOENT);
    EXPECT_EQ(ReadAllCodePoints(input), U"");

    WriteFile(dir.File("there.txt"), {'x'});
    ASSERT_TRUE(input.OpenFile(CZVFilePath(dir.File("there.txt"))));
    EXPECT_EQ(input.GetLastError(), 0);
}

TEST(TextInputFromBinaryInput, ReadsATextBlockAndStopsAfterItsTerminator)
{
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    TextInputZVString text("a\r\n\xC3\xA9\xF0\x9F\x98\x80", "T");
    buffer << text;
    buffer << 0x12345678u;

    unsigned char* raw = buffer.GetAsByteArray();
    Bytes const bytes(raw, raw + buffer.GetTotalDataSize());
    delete[] raw;
    // The block: each code point in the UTF-8-character form, line ends as
    // LF, then one 0 byte.
    Bytes const expectedBlock = {'a', '\n', 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, 0};
    ASSERT_EQ(bytes.size(), expectedBlock.size() + 4);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 9), expectedBlock);

    BinaryInputFromReadOnlyData binary(BinaryStringLength7Bit, bytes.data(), static_cast<unsigned>(bytes.size()));
    CTextInputFromBinaryInput input(&binary, false);
    EXPECT_EQ(ReadAllCodePoints(input), U"a\n\u00E9\U0001F600");
    EXPECT_EQ(binary.Tell(), 9u);
    // Reading on does not run into the data behind the block.
    int cp = 0;
    EXPECT_FALSE(input.ReadCodePoint(cp));
    unsigned value = 0;
    binary >> value;
    EXPECT_EQ(value, 0x12345678u);

    // An owned binary input is deleted with the text input.
    auto* owned = new BinaryInputFromReadOnlyData(BinaryStringLength7Bit, bytes.data(), 9);
    CTextInputFromBinaryInput ownedInput(owned, true);
    EXPECT_EQ(ReadAllCodePoints(ownedInput), U"a\n\u00E9\U0001F600");
}

TEST(TextInputFromBinaryOutputBuffer, ReadsFromTheStartUpToTheTerminator)
{
    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    // Long enough to cross a block of the buffer.
    std::string const longText = std::string(9000, 'q') + "!";
    TextInputZVString text(longText, "T");
    buffer << text;
    buffer << std::string("after");

    CTextInputFromBinaryOutputBuffer input(&buffer);
    std::u32string const read = ReadAllCodePoints(input);
    EXPECT_EQ(read.size(), 9001u);
    EXPECT_EQ(read.back(), U'!');
    EXPECT_EQ(input.Tell(), 9002);
    int cp = 0;
    EXPECT_FALSE(input.ReadCodePoint(cp));
    input.ResetPosition();
    EXPECT_EQ(ReadAllCodePoints(input).size(), 9001u);

    // A marked UTF-16 text without terminator ends with the buffer.
    BinaryOutputBuffer marked(BinaryStringLength7Bit);
    unsigned char const bytes[] = {0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42};
    marked.Write(bytes, sizeof bytes);
    CTextInputFromBinaryOutputBuffer markedInput(&marked);
    EXPECT_EQ(markedInput.GetEncoding(), TextEncodingUtf16BEWithBOM);
    EXPECT_EQ(ReadAllCodePoints(markedInput), U"AB");
}

}  // namespace ZV_TEST_FILE_ID
