// Moving text between system strings and logic STRING / WSTRING memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VMStringHelpers.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {
using Bytes = std::vector<unsigned char>;
using Units = std::vector<unsigned short>;
}  // namespace

// Every text is stored twice into a pre-filled buffer, and the one capacity counts bytes for
// StoreVMString but UTF-16 units for StoreVMWString. So é fits the two units left by capacity 2,
// but not the two bytes. Storing ends at the first code point that does not fit: with capacity 3
// the emoji needs 4 bytes, and the x behind it is not stored either.
TEST(VMStringHelpersTest, StoreIsBoundedByWholeCodePoints)
{
    struct Case {
        std::string text;
        unsigned capacity;
        Bytes bytes;
        Units units;
    } const cases[] = {
        {"abc", 8, {'a', 'b', 'c'}, {'a', 'b', 'c'}},
        {"abc", 2, {'a', 'b'}, {'a', 'b'}},
        {"a\xC3\xA9", 2, {'a'}, {'a', 0xE9}},                     // no half of é in 2 bytes
        {"\xF0\x9F\x98\x80x", 1, {}, {}},                         // an emoji needs 4 bytes / 2 units
        {"\xF0\x9F\x98\x80x", 3, {}, {0xD83D, 0xDE00, 'x'}},
        {"", 4, {}, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        Bytes bytes(16, 0xEE);
        uint16_t n = StoreVMString(c.text, bytes.data(), c.capacity);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + n), c.bytes);
        // The element after the returned count must still hold the filler, which proves that
        // neither a terminator nor part of a code point was written there.
        EXPECT_EQ(bytes[n], 0xEE);
        Units units(16, 0xEEEE);
        uint16_t m = StoreVMWString(c.text, units.data(), c.capacity);
        EXPECT_EQ(Units(units.begin(), units.begin() + m), c.units);
        EXPECT_EQ(units[m], 0xEEEE);
    }
    // With an explicit source length, that length limits the result even though the buffer has
    // room for 4.
    unsigned char b[4];
    EXPECT_EQ(StoreVMString("abcdef", 2, b, 4), 2u);
    unsigned short u[4];
    EXPECT_EQ(StoreVMWString("abcdef", 3, u, 4), 3u);
}

TEST(VMStringHelpersTest, NullTerminatedCopies)
{
    Bytes utf8 = {'a', 0xC3, 0xA9, 'b'};
    char out[8];
    EXPECT_EQ(GetNullTerminatedWStringFromVMString(out, 8, utf8.data(), 4), 4u);
    EXPECT_EQ(std::string(out), "a\xC3\xA9" "b");
    EXPECT_EQ(GetNullTerminatedWStringFromVMString(out, 3, utf8.data(), 4), 1u);   // é does not fit in 2
    EXPECT_EQ(std::string(out), "a");
    out[0] = 'x';
    // Size 0 leaves no room even for the terminator, so the marker x must survive.
    EXPECT_EQ(GetNullTerminatedWStringFromVMString(out, 0, utf8.data(), 4), 0u);
    EXPECT_EQ(out[0], 'x');

    Units w = {'a', 0xE9, 'b'};
    // The result counts UTF-8 bytes, not units: three units give 1 + 2 + 1 = 4.
    EXPECT_EQ(GetNullTerminatedWStringFromVMWString(out, 8, w.data(), 3), 4u);
    EXPECT_EQ(std::string(out), "a\xC3\xA9" "b");
    EXPECT_EQ(GetNullTerminatedWStringFromVMWString(out, 1, w.data(), 3), 0u);
    EXPECT_EQ(std::string(out), "");
}

// The invalid byte 0xFF and a stored unit 0xFFFD both end the decoding, and the b behind them is
// dropped. Old content of the output is replaced, even by an empty text.
TEST(VMStringHelpersTest, DecodingStopsAtAReplacement)
{
    std::string out = "old";
    Bytes utf8 = {'a', 0xC3, 0xA9, 0xFF, 'b'};
    GetWStringFromVMString(utf8.data(), 5, out);
    EXPECT_EQ(out, "a\xC3\xA9");
    GetWStringFromVMString(utf8.data(), 0, out);
    EXPECT_EQ(out, "");

    Units w = {'a', 0xD83D, 0xDE00, 0xFFFD, 'b'};
    GetWStringFromVMWString(w.data(), 5, out);
    EXPECT_EQ(out, "a\xF0\x9F\x98\x80");
}

// Bytes are compared with units without decoding; the first difference decides, and otherwise the
// shorter text is the smaller one.
TEST(VMStringHelpersTest, Compare)
{
    Units abc = {'A', 'B', 'C'};
    Units high = {0x100};
    struct Case {
        char const* s;
        Units const* w;
        unsigned count;
        int result;
    } const cases[] = {
        {"AB", &abc, 3, -1}, {"ABC", &abc, 3, 0}, {"ABCD", &abc, 3, 1}, {"AC", &abc, 3, 1},
        {"AA", &abc, 3, -1}, {"\xC3", &high, 1, -1},   // byte 0xC3 against unit 0x100
        {"", &abc, 0, 0},
    };
    for (Case const& c : cases)
        EXPECT_EQ(CompareWStringWithVMWString(c.s, static_cast<unsigned>(std::string(c.s).size()), c.w->data(), c.count),
                  c.result)
            << c.s;
}

}  // namespace ZV_TEST_FILE_ID
