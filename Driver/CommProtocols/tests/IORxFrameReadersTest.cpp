// The typed readers of IORxFrame over byte arrays: every width and byte
// order, digits, variable-length integers and UTF-8.
#include "IORxFrameByteArray.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Each row carries its own reader call, offset included. Results are widened to 64 bits so that
// one expected column serves all widths.
struct ReaderCase {
    char const* name;
    std::vector<unsigned char> bytes;
    std::function<unsigned long long(IORxFrame const&)> read;
    unsigned long long expected;
};

// The length stops before the terminating zero, so a digit reader finds exactly the characters
// written and no extra byte.
std::vector<unsigned char> Text(char const* s)
{
    return std::vector<unsigned char>(s, s + std::char_traits<char>::length(s));
}

// Each byte is its offset plus 1, so an expected value spells out which offsets were read and in
// which order.
std::vector<unsigned char> const OneToEight = {1, 2, 3, 4, 5, 6, 7, 8};

} // namespace

TEST(IORxFrameReaders, ValuesTable)
{
    // GetUintVariableLengthLE takes the count first and the offset second: (2, 2) reads bytes 3
    // and 4, giving 0x0403. The digit readers do not reject bad characters: Z and the blank count
    // as 0, so "1Z34" is 0x1034 and "12 4" is 1204. The decimal readers still give hex letters
    // their hex value: "FF" is 15 * 10 + 15 = 165 and "12A4" is 1000 + 200 + 10 * 10 + 4 = 1304.
    ReaderCase const cases[] = {
        {"Uint8", OneToEight, [](IORxFrame const& f) { return f.GetUint8(7); }, 0x08},
        {"Uint16LE", OneToEight, [](IORxFrame const& f) { return f.GetUint16LE(0); }, 0x0201},
        {"Uint16BE", OneToEight, [](IORxFrame const& f) { return f.GetUint16BE(0); }, 0x0102},
        {"Uint24LE", OneToEight, [](IORxFrame const& f) { return f.GetUint24LE(1); }, 0x040302},
        {"Uint24BE", OneToEight, [](IORxFrame const& f) { return f.GetUint24BE(1); }, 0x020304},
        {"Uint32LE", OneToEight, [](IORxFrame const& f) { return f.GetUint32LE(0); }, 0x04030201},
        {"Uint32BE", OneToEight, [](IORxFrame const& f) { return f.GetUint32BE(0); }, 0x01020304},
        {"Uint48LE", OneToEight, [](IORxFrame const& f) { return f.GetUint48LE(0); }, 0x060504030201ULL},
        {"Uint64LE", OneToEight, [](IORxFrame const& f) { return f.GetUint64LE(0); }, 0x0807060504030201ULL},
        {"Uint64BE", OneToEight, [](IORxFrame const& f) { return f.GetUint64BE(0); }, 0x0102030405060708ULL},
        {"Uint64LE high bit", {0, 0, 0, 0, 0, 0, 0, 0x80},
         [](IORxFrame const& f) { return f.GetUint64LE(0); }, 0x8000000000000000ULL},
        {"VariableLength 1", OneToEight, [](IORxFrame const& f) { return f.GetUintVariableLengthLE(1, 2); }, 0x03},
        {"VariableLength 2", OneToEight, [](IORxFrame const& f) { return f.GetUintVariableLengthLE(2, 2); }, 0x0403},
        {"VariableLength 4", OneToEight,
         [](IORxFrame const& f) { return f.GetUintVariableLengthLE(4, 2); }, 0x06050403},
        {"TwoHexDigits", Text("3a"), [](IORxFrame const& f) { return f.GetTwoHexDigits(0); }, 0x3A},
        {"FourHexDigits", Text("BEeF"), [](IORxFrame const& f) { return f.GetFourHexDigits(0); }, 0xBEEF},
        {"FourHexDigits bad digit is 0", Text("1Z34"),
         [](IORxFrame const& f) { return f.GetFourHexDigits(0); }, 0x1034},
        {"TwoDecimalDigits", Text("42"), [](IORxFrame const& f) { return f.GetTwoDecimalDigits(0); }, 42},
        {"TwoDecimalDigits hex letters", Text("FF"),
         [](IORxFrame const& f) { return f.GetTwoDecimalDigits(0); }, 165},
        {"FourDecimalDigits", Text("0987"), [](IORxFrame const& f) { return f.GetFourDecimalDigits(0); }, 987},
        {"FourDecimalDigits hex letter", Text("12A4"),
         [](IORxFrame const& f) { return f.GetFourDecimalDigits(0); }, 1304},
        {"FourDecimalDigits blank", Text("12 4"),
         [](IORxFrame const& f) { return f.GetFourDecimalDigits(0); }, 1204},
    };
    for (auto const& c : cases) {
        IORxFrameByteArray frame(c.bytes.data(), static_cast<unsigned int>(c.bytes.size()));
        EXPECT_EQ(c.read(frame), c.expected) << c.name;
    }
}

TEST(IORxFrameReaders, VariableLengthRefusesOtherCounts)
{
    IORxFrameByteArray frame(OneToEight.data(), 8);
    // Counts 3, 5 and 8 fit in the eight bytes, so it is the count itself that is refused, not the
    // range.
    for (int count : {0, 3, 5, 8, -1}) {
        try {
            (void)frame.GetUintVariableLengthLE(count, 0);
            // Without this a reader that returned a value would pass unnoticed.
            ADD_FAILURE() << "count " << count;
        } catch (std::logic_error const& e) {
            // std::out_of_range derives from std::logic_error and would be caught here too; the
            // text tells the refused count from a bounds error.
            EXPECT_STREQ(e.what(), "Unsupported ByteCount");
        }
    }
}

TEST(IORxFrameReaders, CountedDecodersTable)
{
    struct Case {
        char const* name;
        std::vector<unsigned char> bytes;
        bool utf8;
        long long value;
        int count;
    };
    // In the 7-bit form each byte gives its low seven bits, lowest group first, and a set top bit
    // means that more follow: 0x96 0x01 is 22 + (1 << 7) = 150. Groups past the fifth add nothing
    // to the value but are still consumed, hence the count of 7. For UTF-8, 0xC3 0xA9 is (3 << 6)
    // + 0x29 = 0xE9.
    Case const cases[] = {
        {"7-bit one byte", {0x05}, false, 5, 1},
        {"7-bit 150", {0x96, 0x01}, false, 150, 2},
        {"7-bit max 32-bit", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, false, 0xFFFFFFFFLL, 5},
        {"7-bit groups past 32 bits ignored", {0x81, 0x80, 0x80, 0x80, 0x80, 0xFF, 0x7F}, false, 1, 7},
        {"UTF-8 ASCII", {'A'}, true, 'A', 1},
        {"UTF-8 two bytes", {0xC3, 0xA9}, true, 0xE9, 2},
        {"UTF-8 three bytes", {0xE2, 0x82, 0xAC}, true, 0x20AC, 3},
        {"UTF-8 four bytes", {0xF0, 0x9F, 0x98, 0x80}, true, 0x1F600, 4},
    };
    for (auto const& c : cases) {
        IORxFrameByteArray frame(c.bytes.data(), static_cast<unsigned int>(c.bytes.size()));
        // No row expects a count of 0, so a decoder that left count unset would be noticed.
        int count = 0;
        // The largest row expects a positive 0xFFFFFFFF; a signed 32-bit result would arrive here
        // as -1.
        long long const value = c.utf8 ? frame.GetUtf8Character(0, count)
                                       : static_cast<long long>(frame.Get7BitEncodedInteger(0, count));
        EXPECT_EQ(value, c.value) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
    }
}

TEST(IORxFrameReaders, CutSequencesThrow)
{
    // The last byte of each row has its top bit set and so promises another that the frame lacks.
    // The decoder must run into the frame's bound instead of returning what it has.
    std::vector<std::vector<unsigned char>> const cut7Bit = {{0x80}, {0xFF, 0xFF}};
    for (auto const& bytes : cut7Bit) {
        IORxFrameByteArray frame(bytes.data(), static_cast<unsigned int>(bytes.size()));
        int count = 0;
        EXPECT_THROW((void)frame.Get7BitEncodedInteger(0, count), std::out_of_range);
    }
    // The lead bytes announce two, three and four bytes, and each row is one short.
    std::vector<std::vector<unsigned char>> const cutUtf8 = {{0xC3}, {0xE2, 0x82}, {0xF0, 0x9F, 0x98}};
    for (auto const& bytes : cutUtf8) {
        IORxFrameByteArray frame(bytes.data(), static_cast<unsigned int>(bytes.size()));
        int count = 0;
        EXPECT_THROW((void)frame.GetUtf8Character(0, count), std::out_of_range);
    }
}

TEST(IORxFrameReaders, Strings)
{
    // Offsets: 'x' at 0, a two-byte character at 1, "ab" at 3 and a four-byte character at 5, nine
    // bytes in all.
    std::vector<unsigned char> const bytes = {'x', 0xC3, 0xA9, 'a', 'b', 0xF0, 0x9F, 0x98, 0x80};
    IORxFrameByteArray frame(bytes.data(), static_cast<unsigned int>(bytes.size()));

    // The text starts non-empty to show that the string readers append and do not replace.
    std::string text = ">";
    frame.GetUtf8String(1, 1, text); // one byte asked, the two-byte character comes whole
    EXPECT_EQ(text, ">\xC3\xA9");

    text.clear();
    frame.GetUtf8String(0, 9, text);
    // The literal is split because a hex escape takes every hex digit that follows: joined, "ab"
    // would become part of \xA9.
    EXPECT_EQ(text, "x\xC3\xA9" "ab\xF0\x9F\x98\x80");

    text = "<";
    frame.GetAsciiString(3, 2, text);
    EXPECT_EQ(text, "<ab");

    // Bytes 5 to 9 are asked and the last is at 8. The text must stay as it was, so nothing may be
    // appended before the whole range is known to fit.
    text = "keep";
    EXPECT_THROW(frame.GetAsciiString(5, 5, text), std::out_of_range);
    EXPECT_EQ(text, "keep");
    EXPECT_THROW(frame.GetAsciiString(0, 0xFFFFFFFFu, text), std::out_of_range);
    EXPECT_EQ(text, "keep");

    // A length of zero is accepted even at offset 100 and appends nothing.
    text.clear();
    frame.GetUtf8String(100, 0, text);
    frame.GetAsciiString(100, 0, text);
    EXPECT_EQ(text, "");
}

TEST(IORxFrameReaders, ReadsPastTheEndThrow)
{
    IORxFrameByteArray frame(OneToEight.data(), 8);
    // In the first four reads offset plus width is 9, one byte past the end, so each misses by the
    // smallest possible amount.
    EXPECT_THROW((void)frame.GetUint16LE(7), std::out_of_range);
    EXPECT_THROW((void)frame.GetUint32BE(5), std::out_of_range);
    EXPECT_THROW((void)frame.GetUint48LE(3), std::out_of_range);
    EXPECT_THROW((void)frame.GetUint64BE(1), std::out_of_range);
    // These offsets wrap when the width is added: 0xFFFFFFFC + 8 is 4 and 0xFFFFFFFF + 4 is 3.
    // Both ends would look valid in an eight-byte frame.
    EXPECT_THROW((void)frame.GetUint64LE(0xFFFFFFFCu), std::out_of_range);
    EXPECT_THROW((void)frame.GetFourHexDigits(0xFFFFFFFFu), std::out_of_range);
}

}  // namespace ZV_TEST_FILE_ID
