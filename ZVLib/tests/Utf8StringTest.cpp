/*
 * Checks length-limited UTF-8 and UTF-16 strings: Make8 or Make16 builds the input, a library
 * function runs on it, and Text or Units turns the result into a standard string for comparison.
 * Results are held in unique_ptr wrappers that call the matching free function. Positions passed
 * in count from 1, in bytes or 16-bit units, while find results and element indexes count from 0.
 * A string holds at most 65535 bytes or units and longer results are cut; conversions between the
 * encodings keep only whole characters.
 */
#include "Utf8String.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// The strings must go back through the library's own free function, not delete, so unique_ptr
// needs this deleter.
struct Utf8Deleter {
    void operator()(Utf8String* s) const { Utf8StringFree(s); }
};
struct Utf16Deleter {
    void operator()(Utf16String* s) const { Utf16StringFree(s); }
};
using U8 = std::unique_ptr<Utf8String, Utf8Deleter>;
using U16 = std::unique_ptr<Utf16String, Utf16Deleter>;

U8 Make8(std::string const& text)
{
    return U8(Utf8StringCopy(reinterpret_cast<unsigned char const*>(text.data()), static_cast<unsigned>(text.size())));
}

// Builds from the stored length rather than up to a terminator, so a wrong m_Length shows up in
// the comparison.
std::string Text(Utf8String const* s)
{
    return std::string(reinterpret_cast<char const*>(s->m_Data), s->m_Length);
}

// The library takes unsigned short units, hence the cast from char16_t; the length is passed in
// units, not bytes.
U16 Make16(std::u16string const& units)
{
    return U16(Utf16StringCopy(reinterpret_cast<unsigned short const*>(units.data()),
                               static_cast<unsigned>(units.size())));
}

std::u16string Units(Utf16String const* s)
{
    return std::u16string(reinterpret_cast<char16_t const*>(s->m_Data), s->m_Length);
}

// --- Cutting functions --------------------------------------------------------

TEST(Utf8String, Mid)
{
    // L is the length and P the 1-based start. Positions before 1 use up length without giving
    // characters: L=3, P=0 covers positions 0, 1 and 2 and so returns AB. With INT_MAX and INT_MIN
    // the range ends at or below 0 and is empty, which also exercises the arithmetic at its
    // limits.
    struct Case {
        char const* s;
        int L;
        int P;
        char const* expected;
    } const cases[] = {
        {"ABCDE", 2, 2, "BC"},
        {"ABCDE", 10, 4, "DE"},
        {"ABCDE", 1, 5, "E"},
        {"ABCDE", 2, 6, ""},
        {"ABCDE", 0, 1, ""},
        {"ABCDE", -3, 1, ""},
        {"ABCDE", 3, 0, "AB"},
        {"ABCDE", 2, -1, ""},
        {"ABCDE", 10, -1, "ABCDE"},
        {"ABCDE", INT_MAX, 2, "BCDE"},
        {"ABCDE", INT_MAX, INT_MIN, ""},
        {"", 3, 1, ""},
    };
    for (Case const& c : cases) {
        // The input made here is freed at the end of this statement, but the result is read in the
        // next one, so it must not depend on the input staying alive.
        U8 result(Utf8StringMid(Make8(c.s).get(), c.L, c.P));
        EXPECT_EQ(c.expected, Text(result.get())) << c.s << " L=" << c.L << " P=" << c.P;
    }
}

TEST(Utf8String, LeftAndRight)
{
    // A negative length acts like 0, and a length beyond the string returns all of it.
    struct Case {
        int L;
        char const* left;
        char const* right;
    } const cases[] = {
        {-1, "", ""}, {0, "", ""}, {2, "AB", "DE"}, {5, "ABCDE", "ABCDE"}, {INT_MAX, "ABCDE", "ABCDE"},
    };
    U8 s = Make8("ABCDE");
    for (Case const& c : cases) {
        // Text copies the characters before the temporary owner frees the result at the end of the
        // statement.
        EXPECT_EQ(c.left, Text(U8(Utf8StringLeft(s.get(), c.L)).get())) << c.L;
        EXPECT_EQ(c.right, Text(U8(Utf8StringRight(s.get(), c.L)).get())) << c.L;
    }
}

TEST(Utf8String, Insert)
{
    // P is the 1-based position that the first inserted byte takes. It is limited to the range
    // from 1 to length + 1, so for ABC the positions 4, 9 and INT_MAX all append.
    struct Case {
        char const* a;
        char const* b;
        int P;
        char const* expected;
    } const cases[] = {
        {"ABC", "XY", 1, "XYABC"},
        {"ABC", "XY", 2, "AXYBC"},
        {"ABC", "XY", 3, "ABXYC"},
        {"ABC", "XY", 4, "ABCXY"},
        {"ABC", "XY", 9, "ABCXY"},
        {"ABC", "XY", INT_MIN, "XYABC"},
        {"ABC", "XY", INT_MAX, "ABCXY"},
        {"ABC", "", 2, "ABC"},
        {"", "XY", 2, "XY"},
    };
    for (Case const& c : cases) {
        U8 result(Utf8StringInsert(Make8(c.a).get(), Make8(c.b).get(), c.P));
        EXPECT_EQ(c.expected, Text(result.get())) << c.a << " " << c.b << " P=" << c.P;
    }
}

TEST(Utf8String, Delete)
{
    // The same range rule as for Mid applies to the part removed: L=2, P=0 covers positions 0 and
    // 1, so only A goes. A range that misses the string, or a length of 0 or less, leaves the text
    // as it is.
    struct Case {
        char const* s;
        int L;
        int P;
        char const* expected;
    } const cases[] = {
        {"ABXYC", 2, 3, "ABC"},
        {"ABXYC", 2, 1, "XYC"},
        {"ABXYC", 2, 0, "BXYC"},
        {"ABXYC", 1, -1, "ABXYC"},
        {"ABXYC", 7, 0, ""},
        {"ABXYC", 0, 2, "ABXYC"},
        {"ABXYC", -1, 2, "ABXYC"},
        {"ABXYC", 2, 6, "ABXYC"},
        {"ABXYC", 9, 4, "ABX"},
        {"ABXYC", 2, 4, "ABX"},
        {"ABXYC", INT_MAX, 3, "AB"},
        {"ABXYC", INT_MAX, INT_MIN, "ABXYC"},
    };
    for (Case const& c : cases) {
        U8 result(Utf8StringDelete(Make8(c.s).get(), c.L, c.P));
        EXPECT_EQ(c.expected, Text(result.get())) << c.s << " L=" << c.L << " P=" << c.P;
    }
}

TEST(Utf8String, Find)
{
    // The result is the 0-based offset of the first match, or -1. An empty pattern matches at 0,
    // even in an empty string.
    struct Case {
        char const* s;
        char const* pattern;
        int expected;
    } const cases[] = {
        {"ABXYC", "XY", 2}, {"ABXYC", "", 0}, {"ABXYC", "ZZ", -1}, {"ABXYC", "YC", 3},
        {"ABXYC", "ABXYC", 0}, {"AB", "ABC", -1}, {"", "", 0}, {"ABAB", "AB", 0},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.expected, Utf8StringFind(Make8(c.s).get(), Make8(c.pattern).get())) << c.s << " " << c.pattern;
}

TEST(Utf8String, GetElement)
{
    // Negative indexes count from the end, -1 being the last element. An index out of range
    // returns the separator itself, which tells it apart from an empty element: a,b,,c has four
    // elements, so 2 gives an empty string but 4 and -5 give a comma. An empty string counts as
    // one empty element.
    struct Case {
        char const* s;
        int index;
        char const* expected;
    } const cases[] = {
        {"a,b,,c", 0, "a"},   {"a,b,,c", 1, "b"},  {"a,b,,c", 2, ""},   {"a,b,,c", 3, "c"},
        {"a,b,,c", -1, "c"},  {"a,b,,c", -2, ""},  {"a,b,,c", -4, "a"}, {"a,b,,c", 4, ","},
        {"a,b,,c", -5, ","},  {"abc", 0, "abc"},   {"abc", -1, "abc"},  {"abc", 1, ","},
        {",", 0, ""},         {",", 1, ""},        {",", 2, ","},       {"", 0, ""},
        {"", -1, ""},         {"", 1, ","},        {"a,", -1, ""},      {"a,b", INT_MIN, ","},
    };
    for (Case const& c : cases) {
        U8 result(Utf8StringGetElement(Make8(c.s).get(), ',', c.index));
        EXPECT_EQ(c.expected, Text(result.get())) << c.s << " index " << c.index;
    }
}

TEST(Utf8String, CompareUsesUnsignedBytes)
{
    // The result is the difference of the first bytes that differ; when one string is the start of
    // the other, the shorter sorts first. 0xC3 - 'z' is 195 - 122 = 73, whereas signed bytes would
    // make it negative.
    struct Case {
        std::string a;
        std::string b;
        int sign;
        int exact;  // checked when not 0
    } const cases[] = {
        {"ABC", "ABD", -1, 'C' - 'D'},
        {"AB", "ABC", -1, -1},
        {"ABC", "AB", 1, 1},
        {"ABC", "ABC", 0, 0},
        {"", "", 0, 0},
        // A byte above 0x7F sorts after ASCII.
        {"\xC3\xA9", "z", 1, 0xC3 - 'z'},
    };
    for (Case const& c : cases) {
        int const result = Utf8StringCompare(Make8(c.a).get(), Make8(c.b).get());
        // Reduces the result to -1, 0 or 1 so that it can be compared with the expected sign.
        EXPECT_EQ(c.sign, (result > 0) - (result < 0)) << c.a << " vs " << c.b;
        if (c.exact != 0) {
            EXPECT_EQ(c.exact, result) << c.a << " vs " << c.b;
        }
    }
}

TEST(Utf8String, ConcatIsCutAtLongestString)
{
    // Together 80000 bytes: all 40000 of a fit, and 65535 - 40000 = 25535 of b.
    U8 a = Make8(std::string(40000, 'a'));
    U8 b = Make8(std::string(40000, 'b'));
    U8 joined(Utf8StringConcat(a.get(), b.get()));
    ASSERT_EQ(65535u, Utf8StringLen(joined.get()));
    std::string const text = Text(joined.get());
    EXPECT_EQ(std::string(40000, 'a') + std::string(25535, 'b'), text);

    U8 small(Utf8StringConcat(Make8("AB").get(), Make8("CD").get()));
    EXPECT_EQ("ABCD", Text(small.get()));
}

TEST(Utf8String, InsertIsCutAtLongestString)
{
    U8 a = Make8(std::string(40000, 'a'));
    U8 b = Make8(std::string(40000, 'b'));
    // One byte of a comes before the inserted 40000, which leaves 65535 - 40001 = 25534 for the
    // rest of a. The cut falls on the tail of a, not on the inserted text.
    U8 result(Utf8StringInsert(a.get(), b.get(), 2));
    ASSERT_EQ(65535u, Utf8StringLen(result.get()));
    std::string const text = Text(result.get());
    EXPECT_EQ("a" + std::string(40000, 'b') + std::string(25534, 'a'), text);
}

TEST(Utf8String, Copies)
{
    // Bytes and text are cut at 65535 bytes as they are.
    std::string const big(70000, 'x');
    U8 fromBytes(Utf8StringCopy(reinterpret_cast<unsigned char const*>(big.data()), 70000));
    EXPECT_EQ(65535u, Utf8StringLen(fromBytes.get()));
    // A char pointer picks a different overload from the unsigned char pointer above, and both
    // must apply the limit.
    U8 fromText(Utf8StringCopy(big.data(), 70000u));
    EXPECT_EQ(65535u, Utf8StringLen(fromText.get()));

    // UTF-16 is converted; only whole characters are kept at the limit.
    std::u16string const euros(21846, u'\u20AC');
    // Each euro sign takes three bytes, so 21845 of them fill exactly 65535 and the last one is
    // dropped whole.
    U8 converted(Utf8StringCopy(reinterpret_cast<unsigned short const*>(euros.data()), 21846u));
    EXPECT_EQ(65535u, Utf8StringLen(converted.get()));
    std::u16string const smile = u"a\U0001F600";
    // Three units are one letter and a surrogate pair; the pair becomes a single four-byte
    // sequence.
    U8 pair(Utf8StringCopy(reinterpret_cast<unsigned short const*>(smile.data()), 3u));
    EXPECT_EQ("a\xF0\x9F\x98\x80", Text(pair.get()));

    U8 original = Make8("copy me");
    U8 copy(Utf8StringCopy(original.get()));
    EXPECT_NE(original.get(), copy.get());
    EXPECT_EQ("copy me", Text(copy.get()));
}

TEST(Utf8String, WCharFromUtf8String)
{
    U8 s = Make8("ABCDE");
    char buf[8];
    // The size includes the terminating zero, so 4 leaves room for three characters; the return
    // value does not count the zero.
    EXPECT_EQ(3u, WCharFromUtf8String(s.get(), buf, 4));
    EXPECT_STREQ("ABC", buf);
    EXPECT_EQ(5u, WCharFromUtf8String(s.get(), buf, sizeof buf));
    EXPECT_STREQ("ABCDE", buf);
    // Size 1 holds just the terminator, so the buffer must still become a valid empty string.
    EXPECT_EQ(0u, WCharFromUtf8String(s.get(), buf, 1));
    EXPECT_STREQ("", buf);
}

TEST(Utf8String, AllocGivesEmptyStringOfCapacity)
{
    // The argument is a capacity: the new string has length 0 until something is stored.
    U8 s(Utf8StringAlloc(10));
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(0u, Utf8StringLen(s.get()));
    // The whole capacity is usable (ASan checks the bound).
    for (unsigned i = 0; i < 10; ++i)
        s->m_Data[i] = 'a';
    U16 w(Utf16StringAlloc(10));
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(0u, Utf16StringLen(w.get()));
    for (unsigned i = 0; i < 10; ++i)
        w->m_Data[i] = 0x4E2D;
}

// --- UTF-16 ---------------------------------------------------------------------

TEST(Utf16String, CopyFromUtf8KeepsSurrogatePairsWhole)
{
    std::string const smile = "\xF0\x9F\x98\x80";
    // Four UTF-8 bytes become two units, the surrogate pair for U+1F600.
    U16 pair(Utf16StringCopy(reinterpret_cast<unsigned char const*>(smile.data()), 4u));
    EXPECT_EQ(u"\xD83D\xDE00", Units(pair.get()));

    // 65534 units of text, then a character needing two units: the pair
    // does not fit and is left out rather than split.
    std::string const text = std::string(65534, 'a') + smile;
    // The pair would need 65534 + 2 = 65536 units, one over the limit, so the length stays at
    // 65534.
    U16 cut(Utf16StringCopy(text.data(), static_cast<unsigned>(text.size())));
    EXPECT_EQ(65534u, Utf16StringLen(cut.get()));

    std::string const many(70000, 'a');
    // One-unit characters fill the string right up to the limit, in contrast to the pair above.
    U16 capped(Utf16StringCopy(reinterpret_cast<unsigned char const*>(many.data()), 70000u));
    EXPECT_EQ(65535u, Utf16StringLen(capped.get()));
}

TEST(Utf16String, CopyOfUnitsIsCutAtLongestString)
{
    std::u16string const units(70000, u'x');
    U16 s(Utf16StringCopy(reinterpret_cast<unsigned short const*>(units.data()), 70000u));
    EXPECT_EQ(65535u, Utf16StringLen(s.get()));
}

TEST(Utf16String, FunctionsCountUnits)
{
    // U+1F600 occupies two positions: cutting may split the pair.
    U16 s = Make16(u"A\U0001F600B");
    // The units are A, 0xD83D, 0xDE00 and B.
    ASSERT_EQ(4u, Utf16StringLen(s.get()));
    EXPECT_EQ(u"\xD83D", Units(U16(Utf16StringMid(s.get(), 1, 2)).get()));
    // The literal is in two pieces because B is a hex digit and would otherwise be read as part of
    // the \xDE00 escape.
    EXPECT_EQ(u"\xDE00" u"B", Units(U16(Utf16StringRight(s.get(), 2)).get()));
    EXPECT_EQ(u"AB", Units(U16(Utf16StringDelete(s.get(), 2, 2)).get()));
    // Position 2 is just before the pair, so the insertion leaves it whole.
    EXPECT_EQ(u"AXY\U0001F600B", Units(U16(Utf16StringInsert(s.get(), Make16(u"XY").get(), 2)).get()));
    // The offset is in units as well: B is the third character but has offset 3, since the pair
    // takes offsets 1 and 2.
    EXPECT_EQ(3, Utf16StringFind(s.get(), Make16(u"B").get()));
    EXPECT_EQ(1, Utf16StringFind(s.get(), Make16(u"\U0001F600").get()));
    EXPECT_EQ(u"A\U0001F600", Units(U16(Utf16StringLeft(s.get(), 3)).get()));
}

TEST(Utf16String, CompareUsesUnsignedUnits)
{
    // Units are compared as unsigned 16-bit values; read as signed, 0xD83D would be negative and
    // sort before A.
    EXPECT_EQ(0xD83D - 0x41, Utf16StringCompare(Make16(u"\xD83D").get(), Make16(u"A").get()));
    EXPECT_EQ(-1, Utf16StringCompare(Make16(u"AB").get(), Make16(u"ABC").get()));
    EXPECT_EQ(0, Utf16StringCompare(Make16(u"\x4E2D").get(), Make16(u"\x4E2D").get()));
}

TEST(Utf16String, GetElementWithWideSeparator)
{
    // Three elements separated by U+3001, a separator that does not fit into one byte. Index 3 is
    // therefore out of range and returns the separator.
    U16 s = Make16(u"\x4E00\x3001\x4E8C\x3001\x4E09");
    EXPECT_EQ(u"\x4E8C", Units(U16(Utf16StringGetElement(s.get(), 0x3001, 1)).get()));
    EXPECT_EQ(u"\x4E09", Units(U16(Utf16StringGetElement(s.get(), 0x3001, -1)).get()));
    EXPECT_EQ(u"\x3001", Units(U16(Utf16StringGetElement(s.get(), 0x3001, 3)).get()));
}

TEST(Utf16String, ConcatIsCutAtLongestString)
{
    U16 a = Make16(std::u16string(40000, u'a'));
    // Passing the same string twice checks that the inputs are only read; 80000 units are cut to
    // 65535.
    U16 joined(Utf16StringConcat(a.get(), a.get()));
    EXPECT_EQ(65535u, Utf16StringLen(joined.get()));
}

TEST(Utf16String, ConversionsToUtf8)
{
    U16 s = Make16(u"ab\x00E9\U0001F600");
    U8 utf8(Utf8StringCopy(s->m_Data, s->m_Length));
    EXPECT_EQ("ab\xC3\xA9\xF0\x9F\x98\x80", Text(utf8.get()));

    char buf[16];
    // The count is in bytes: two for ab, two for U+00E9 and four for U+1F600 make 8.
    EXPECT_EQ(8u, WCharFromUtf16String(s.get(), buf, sizeof buf));
    EXPECT_STREQ("ab\xC3\xA9\xF0\x9F\x98\x80", buf);
    U16 five = Make16(u"ABCDE");
    EXPECT_EQ(3u, WCharFromUtf16String(five.get(), buf, 4));
    EXPECT_STREQ("ABC", buf);
    // A character that does not fit whole is left out.
    EXPECT_EQ(2u, WCharFromUtf16String(s.get(), buf, 4));
    // Size 4 leaves three bytes for text. After ab one byte is free, but U+00E9 needs two.
    EXPECT_STREQ("ab", buf);
}

TEST(Utf16String, CodePointLength)
{
    // Code points up to 0xFFFF, and negative values too, count as one unit; two are needed from
    // 0x10000 on.
    EXPECT_EQ(1u, zv_utf16len_of_codepoint(-1));
    EXPECT_EQ(1u, zv_utf16len_of_codepoint(0xFFFF));
    EXPECT_EQ(2u, zv_utf16len_of_codepoint(0x10000));
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
