/*
 * Checks how text inputs turn stored UTF-8, UTF-16 or UTF-32 units into code points and lines, and
 * how push-back, saved positions, seeking and direct scans affect what is read next. Reading
 * consumes an input, so a test that wants the same text twice has to restore, reset or seek in
 * between. The state under test is more than an offset: it includes the pushed-back code points,
 * the current line and column, and whether a CR was just read, since an LF after it must then be
 * dropped. The helpers drain an input to its end and return plain values, which the tests compare
 * with literals.
 */
#include "TextInput.h"
#include "TextInputFromTextOutputString.h"
#include "TextInputU16String.h"
#include "TextInputU32String.h"
#include "TextInputUtf8.h"
#include "TextInputZVString.h"
#include "Utf8String.h"

#include "TextOutputString.h"
#include "UnicodeCharacter.h"

#include <gtest/gtest.h>

#include "ZVTestTextLocation.h"

#include <string>
#include <string_view>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

struct ReadChar {
    int cp;
    int line;
    int column;
};

// Reads until the input reports its end, so a second call on the same input gives nothing unless
// the position was moved back. The line and column are copied out because the same location object
// is filled again by the next read.
std::vector<ReadChar> ReadAllWithLocations(CTextInput& input)
{
    std::vector<ReadChar> out;
    int cp = 0;
    CZVTextLocation where;
    while (input.ReadCodePointWithLocation(cp, where))
        out.push_back({cp, where.GetLine(), where.GetColumn()});
    return out;
}

// Drops the locations so that a whole reading can be compared with one U"" literal.
std::u32string CodePoints(std::vector<ReadChar> const& chars)
{
    std::u32string s;
    for (auto const& c : chars)
        s.push_back(static_cast<char32_t>(c.cp));
    return s;
}

std::u32string ReadAllCodePoints(CTextInput& input)
{
    return CodePoints(ReadAllWithLocations(input));
}

// The location of a given line and column (no source name).
CZVTextLocation At(int line, int column)
{
    return ZVTestTextLocation(nullptr, line, column);
}

} // namespace

TEST(TextInput, LineEndsArriveAsOneLineFeed)
{
    struct Case {
        char const* text;
        bool raw;
        std::u32string expected;
        int lastLine; // location of the last code point
        int lastColumn;
    };
    Case const cases[] = {
        {"a\r\nb", false, U"a\nb", 2, 1},
        {"a\rb", false, U"a\nb", 2, 1},
        {"a\nb", false, U"a\nb", 2, 1},
        {"a\r\r\nb", false, U"a\n\nb", 3, 1},
        {"a\n\rb", false, U"a\n\nb", 3, 1},
        {"a\r\n\r\nb", false, U"a\n\nb", 3, 1},
        {"a\xC2\x85" "b", false, U"a\nb", 2, 1},     // NEL
        {"a\xE2\x80\xA8" "b", false, U"a\nb", 2, 1}, // LS
        {"a\xE2\x80\xA9" "b", false, U"a\nb", 2, 1}, // PS
        {"\r\n", false, U"\n", 1, 1},
        // Raw line ends keep everything; only LF starts a line.
        {"a\r\nb", true, U"a\r\nb", 2, 1},
        {"a\rb", true, U"a\rb", 1, 3},
        {"a\xC2\x85" "b", true, U"a\u0085b", 1, 3},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "text " << testing::PrintToString(std::string(c.text)) << " raw " << c.raw);
        TextInputZVString input(c.text, "T");
        input.SetRawLineEnds(c.raw);
        auto const chars = ReadAllWithLocations(input);
        EXPECT_EQ(CodePoints(chars), c.expected);
        // Must stop the test here: back() on an empty vector is undefined.
        ASSERT_FALSE(chars.empty());
        EXPECT_EQ(chars.back().line, c.lastLine);
        EXPECT_EQ(chars.back().column, c.lastColumn);
    }
}

// Pushed-back code points form a stack, and the location passed with them is reported unchanged,
// even when it has nothing to do with the source text.
TEST(TextInput, PushedBackCodePointsComeBackLastFirstWithTheirLocations)
{
    TextInputZVString input("abc", "T");
    int cp = 0;
    ASSERT_TRUE(input.ReadCodePoint(cp));
    ASSERT_TRUE(input.ReadCodePoint(cp));
    input.ReplaceCodePoint('x', At(7, 3));
    // Covers the overload taking a UnicodeCharacter. y is pushed after x and so is read before it.
    input.ReplaceCodePoint(UnicodeCharacter('y'), At(9, 4));

    auto const chars = ReadAllWithLocations(input);
    ASSERT_EQ(chars.size(), 3u);
    EXPECT_EQ(chars[0].cp, 'y');
    EXPECT_EQ(chars[0].line, 9);
    EXPECT_EQ(chars[0].column, 4);
    EXPECT_EQ(chars[1].cp, 'x');
    EXPECT_EQ(chars[1].line, 7);
    EXPECT_EQ(chars[1].column, 3);
    // The source continues where it was; the push-back did not move it.
    EXPECT_EQ(chars[2].cp, 'c');
    EXPECT_EQ(chars[2].line, 1);
    EXPECT_EQ(chars[2].column, 3);
}

// Reads three code points after saving, restores, and expects the same three again with equal
// locations. The rows save before a CR LF that lies in the repeated stretch, between CR and LF,
// and before anything was read.
TEST(TextInput, RestoredPositionRepeatsTheSameCodePointsAndLocations)
{
    struct Case {
        char const* text;
        int readBeforeSave;
    };
    // The second case saves just after the CR of a CR LF: the restored input
    // must still drop the LF.
    Case const cases[] = {{"xa\r\nbcd", 1}, {"a\r\nbcd", 2}, {"abcdef", 0}};
    // For "a\r\nbcd" the two reads give a and a line feed, the latter made from the CR alone. The
    // LF at offset 2 is still unread, so a position holding just the offset would deliver a second
    // line feed instead of b.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        TextInputZVString input(c.text, "T");
        int cp = 0;
        for (int i = 0; i < c.readBeforeSave; ++i)
            ASSERT_TRUE(input.ReadCodePoint(cp));
        CTextInput::Position saved;
        input.SavePosition(saved);

        std::vector<ReadChar> first;
        CZVTextLocation where;
        for (int i = 0; i < 3 && input.ReadCodePointWithLocation(cp, where); ++i)
            first.push_back({cp, where.GetLine(), where.GetColumn()});
        // Fewer than three would make the comparison below pass without having checked the full
        // stretch.
        ASSERT_EQ(first.size(), 3u);

        input.RestorePosition(saved);
        for (auto const& expected : first) {
            ASSERT_TRUE(input.ReadCodePointWithLocation(cp, where));
            EXPECT_EQ(cp, expected.cp);
            EXPECT_EQ(where.GetLine(), expected.line);
            EXPECT_EQ(where.GetColumn(), expected.column);
        }
    }
}

// The first full reading uses up the pushed-back z, so z can appear in the second one only if the
// saved position kept its own record of it. The a that was read before is not repeated, which
// leaves "zb" both times.
TEST(TextInput, SavedPositionIncludesPushedBackCodePoints)
{
    TextInputZVString input("ab", "T");
    int cp = 0;
    ASSERT_TRUE(input.ReadCodePoint(cp));
    input.ReplaceCodePoint('z', At(4, 4));
    CTextInput::Position saved;
    input.SavePosition(saved);
    EXPECT_EQ(ReadAllCodePoints(input), U"zb");
    input.RestorePosition(saved);
    EXPECT_EQ(ReadAllCodePoints(input), U"zb");
}

// A line feed ends a line and does not open another: "a\n" is one line, and "\n\n" is two empty
// ones. The flag is what tells "a\n" from "a", since the line text is the same for both.
TEST(TextInput, ReadLineSplitsAtLineFeeds)
{
    struct Case {
        char const* text;
        bool raw;
        std::vector<std::pair<std::string, bool>> lines; // text, ended by LF
    };
    Case const cases[] = {
        {"", false, {}},
        {"a", false, {{"a", false}}},
        {"a\n", false, {{"a", true}}},
        {"a\nb", false, {{"a", true}, {"b", false}}},
        {"\n\n", false, {{"", true}, {"", true}}},
        {"a\r\nb\r\n", false, {{"a", true}, {"b", true}}},
        {"\xC3\xA4x\rz", false, {{"\xC3\xA4x", true}, {"z", false}}},
        // A reader of stored lines keeps the CR of a CR LF line end.
        {"a\r\nb", true, {{"a\r", true}, {"b", false}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        TextInputZVString input(c.text, "T");
        input.SetRawLineEnds(c.raw);
        std::vector<std::pair<std::string, bool>> lines;
        // Start values that a correct run must overwrite. For the empty text the first ReadLine
        // already fails, so the checks after the loop show that a failing call also clears the
        // line and the flag.
        std::string line = "stale";
        bool ended = true;
        while (input.ReadLine(line, ended))
            lines.emplace_back(line, ended);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(line, "");
        EXPECT_FALSE(ended);
    }
}

// Here the line holds code points instead of UTF-8 bytes, so the four-byte character counts as one
// element. The second call replaces the earlier line and does not append to it.
TEST(TextInput, ReadLineIntoUtf32)
{
    TextInputZVString input("\xF0\x9F\x98\x80" "a\nb", "T");
    std::u32string line;
    bool ended = false;
    ASSERT_TRUE(input.ReadLine(line, ended));
    EXPECT_EQ(line, U"\U0001F600a");
    EXPECT_TRUE(ended);
    ASSERT_TRUE(input.ReadLine(line, ended));
    EXPECT_EQ(line, U"b");
    EXPECT_FALSE(ended);
    EXPECT_FALSE(input.ReadLine(line, ended));
}

// Earlier content of the string is replaced, and both CR LF and a lone CR come out as one LF.
TEST(TextInput, ReadAllInputTranslatesLineEnds)
{
    TextInputZVString input("x\r\ny\rz", "T");
    std::string text = "stale";
    input.ReadAllInput(text);
    EXPECT_EQ(text, "x\ny\nz");
}

// Counting has to look through the rest of the text, yet must not consume it. Asking twice shows
// this: if the first call left the input at its end, the second would return 0.
TEST(TextInput, GetLineCountCountsTheRestAndLeavesTheReadingAsItWas)
{
    struct Case {
        char const* text;
        int lines;
    };
    Case const cases[] = {{"", 0}, {"a", 1}, {"a\n", 1}, {"a\nb", 2}, {"\n\n", 2}, {"a\r\nb\r\n", 2}};
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        TextInputZVString input(c.text, "T");
        EXPECT_EQ(input.GetLineCount(), c.lines);
        EXPECT_EQ(input.GetLineCount(), c.lines);
    }

    TextInputZVString input("ab\ncd", "T");
    int cp = 0;
    ASSERT_TRUE(input.ReadCodePoint(cp));
    input.ReplaceCodePoint('q', At(1, 1));
    // The rest is q, b, a line feed and cd, which makes two lines. The count begins at the
    // pushed-back code point, not at the start of the text.
    EXPECT_EQ(input.GetLineCount(), 2);
    // Still where the reader left it: the pushed-back q, then b at column 2.
    auto const chars = ReadAllWithLocations(input);
    EXPECT_EQ(CodePoints(chars), U"qb\ncd");
    EXPECT_EQ(chars[1].line, 1);
    EXPECT_EQ(chars[1].column, 2);
}

TEST(TextInput, NamesAndStartLocation)
{
    TextInputZVString input("x", "First");
    std::string name;
    input.GetName(name);
    EXPECT_EQ(name, "First");
    input.SetName("Second");
    input.GetName(name);
    EXPECT_EQ(name, "Second");
    // Locations carry the source name too, so renaming must reach them as well as GetName.
    EXPECT_STREQ(input.GetCurrentLocation().GetSourceNamePtr(), "Second");

    TextInputU32String unnamed(U"", std::string());
    unnamed.GetName(name);
    EXPECT_EQ(name, "");
}

TEST(TextInput, ResetPositionStartsOverAtLineOne)
{
    TextInputZVString input("ab\nc", "Name");
    int cp = 0;
    while (input.ReadCodePoint(cp)) {
    }
    input.ReplaceCodePoint('z', At(5, 5));
    input.ResetPosition();
    auto const chars = ReadAllWithLocations(input);
    EXPECT_EQ(CodePoints(chars), U"ab\nc");
    EXPECT_EQ(chars[0].line, 1);
    EXPECT_EQ(chars[0].column, 1);
    std::string name;
    input.GetName(name);
    EXPECT_EQ(name, "Name");
}

TEST(TextInputSources, InMemoryTextsDecodeTheirUnits)
{
    std::string const utf8 = "a\xC3\xA9\xF0\x9F\x98\x80";
    char const zeroTerminated[] = "a\xC3\xA9\xF0\x9F\x98\x80";
    char const malformed[] = {'a', '\x80', 'b'};
    // 0xD83D and 0xDE00 form a pair: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. The 0xDC00 after it
    // has no high surrogate before it.
    unsigned short const utf16[] = {0x61, 0xD83D, 0xDE00, 0xDC00, 0x62};
    char32_t const utf32[] = {U'a', 0x1F600, U'b'};

    TextInputZVString fromString(utf8, "T");
    EXPECT_EQ(ReadAllCodePoints(fromString), U"a\u00E9\U0001F600");
    // Tell counts bytes, not code points: 1 + 2 + 4 = 7 for three characters.
    EXPECT_EQ(fromString.Tell(), 7);

    TextInputZVString fromZeroTerminated(zeroTerminated, "T");
    EXPECT_EQ(ReadAllCodePoints(fromZeroTerminated), U"a\u00E9\U0001F600");

    // The length limits the text even where no terminator is.
    TextInputZVString fromPrefix(zeroTerminated, 3u, "T");
    EXPECT_EQ(ReadAllCodePoints(fromPrefix), U"a\u00E9");

    // The array has no terminator, so the length must be given. The stray 0x80 becomes U+FFFD and
    // reading goes on with b, unlike the strict decoding tested below.
    TextInputZVString lenient(malformed, 3u, "T");
    EXPECT_EQ(ReadAllCodePoints(lenient), U"a\uFFFDb");

    // A lone low surrogate is a code point of its own.
    TextInputU16String fromUnits(utf16, 5, "T");
    EXPECT_EQ(ReadAllCodePoints(fromUnits), std::u32string({U'a', 0x1F600, 0xDC00, U'b'}));
    EXPECT_EQ(fromUnits.Tell(), 5);

    TextInputU32String fromUtf32(utf32, 3, "T");
    EXPECT_EQ(ReadAllCodePoints(fromUtf32), U"a\U0001F600b");
    EXPECT_EQ(fromUtf32.Tell(), 3);
    // Seek works after the end was reached. It counts UTF-32 units here, so 1 skips just the a.
    fromUtf32.Seek(1);
    EXPECT_EQ(ReadAllCodePoints(fromUtf32), U"\U0001F600b");
}

// Covers inputs built on string objects that store their length. The strings stay the property of
// the test, which frees them after the last read.
TEST(TextInputSources, LengthPrefixedStrings)
{
    auto makeUtf8 = [](std::string const& bytes) {
        return Utf8StringCopy(reinterpret_cast<unsigned char const*>(bytes.data()), static_cast<unsigned>(bytes.size()));
    };
    struct Case {
        std::string bytes;
        std::u32string expected;
    };
    // Strict decoding: a malformed sequence ends the text, a genuine U+FFFD
    // does not.
    Case const cases[] = {
        {"ab\xC3\xA4", U"ab\u00E4"},
        {"a\xEF\xBF\xBD" "b", U"a\uFFFDb"},
        {"a\x80" "b", U"a"},
        {"ab\xC3", U"ab"},
        {"", U""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        Utf8String* s = makeUtf8(c.bytes);
        ASSERT_NE(s, nullptr);
        CTextInputUtf8 input(s);
        EXPECT_EQ(ReadAllCodePoints(input), c.expected);
        Utf8StringFree(s);
    }

    // A null string reads as an empty text.
    CTextInputUtf8 none(nullptr);
    EXPECT_EQ(ReadAllCodePoints(none), U"");

    unsigned short const units[] = {0x41, 0xD83D, 0xDE00};
    Utf16String* wide = Utf16StringCopy(units, 3);
    ASSERT_NE(wide, nullptr);
    TextInputU16String input(wide, "W");
    EXPECT_EQ(ReadAllCodePoints(input), U"A\U0001F600");
    Utf16StringFree(wide);
}

// Offsets behind the end and negative ones give no code points, and neither leaves the input
// stuck: the valid offset 1 afterwards reads "bc".
TEST(TextInputSources, PositionsOutsideTheTextReadAsTheEnd)
{
    TextInputZVString input("abc", "T");
    input.Seek(100);
    EXPECT_EQ(ReadAllCodePoints(input), U"");
    input.Seek(-4);
    EXPECT_EQ(ReadAllCodePoints(input), U"");
    input.Seek(1);
    EXPECT_EQ(ReadAllCodePoints(input), U"bc");
}

TEST(TextInputSources, TextOutputStringIsReadBackAndDeleted)
{
    // Owned by the input; the sanitizer build reports it if it leaks.
    CTextOutputString* output = new CTextOutputString();
    output->PrintLine("one");
    output->Print("tw\xC3\xB6");
    CTextInputFromTextOutputString input(output, "Out");
    std::string line;
    bool ended = false;
    ASSERT_TRUE(input.ReadLine(line, ended));
    EXPECT_EQ(line, "one");
    EXPECT_TRUE(ended);
    ASSERT_TRUE(input.ReadLine(line, ended));
    EXPECT_EQ(line, "tw\xC3\xB6");
    EXPECT_FALSE(ended);
    std::string name;
    input.GetName(name);
    EXPECT_EQ(name, "Out");
}

// A direct scan hands out the whole text as a view, with the byte offset where reading stands. It
// is refused whenever scanning the raw bytes would not match what ReadCodePoint delivers next.
TEST(TextInput, DirectScanOnlyOverPlainInMemoryText)
{
    std::string_view text;
    long long position = -1;
    TextInputZVString input("ab\r\ncd", "T");
    ASSERT_TRUE(input.BeginDirectScan(text, position));
    EXPECT_EQ(text, "ab\r\ncd");
    EXPECT_EQ(position, 0);

    // After a CR the LF of the pair is skipped: the scan starts past it.
    int cp = 0;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(input.ReadCodePoint(cp));
    ASSERT_TRUE(input.BeginDirectScan(text, position));
    EXPECT_EQ(position, 4);

    // Nothing pushed back, default line ends, a text in memory.
    input.ReplaceCodePoint('x', At(1, 1));
    EXPECT_FALSE(input.BeginDirectScan(text, position));
    // Uses up the pushed-back x, so the next refusal can come from the raw line ends alone.
    ASSERT_TRUE(input.ReadCodePoint(cp));
    input.SetRawLineEnds(true);
    EXPECT_FALSE(input.BeginDirectScan(text, position));
    Utf8String const* none = nullptr;
    CTextInputUtf8 other(none);
    EXPECT_FALSE(other.BeginDirectScan(text, position));
}

TEST(TextInput, EndDirectScanMovesTheReadingOn)
{
    TextInputZVString input("ab\r\ncd\r", "T");
    input.ReplaceCodePoint('x', At(1, 1));
    // The reading goes on at the byte offset and location given; a CR given
    // as the last code point skips the LF after it; pushed-back code points
    // are dropped.
    input.EndDirectScan(3, At(2, 1), '\r');
    auto const chars = ReadAllWithLocations(input);
    ASSERT_EQ(chars.size(), 3u);
    EXPECT_EQ(chars[0].cp, 'c');
    EXPECT_EQ(chars[0].line, 2);
    EXPECT_EQ(chars[0].column, 1);
    EXPECT_EQ(chars[2].cp, '\n');
}

}  // namespace ZV_TEST_FILE_ID
