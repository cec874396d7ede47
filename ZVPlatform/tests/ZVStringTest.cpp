/*
 * Checks the bounded copy, append and format functions at buffer sizes just below, at and above
 * what the text needs. A size counts the terminating zero, so a buffer of n bytes holds at most n
 * - 1 letters. Copy and append return true when text was cut, while the formatters return a length
 * or a special value. Tests that use GuardedBuffer can also see a write past the size they passed.
 * The last test covers the order of keys that differ in case.
 */
#include "ZVString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <wchar.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// A buffer with canary bytes after the part handed to the function under test.
struct GuardedBuffer {
    // The marks go in first, then the text and its zero over them. The initial text may have at
    // most 31 letters.
    explicit GuardedBuffer(char const* initial = "")
    {
        memset(bytes, '#', sizeof bytes);
        strcpy(bytes, initial);
    }
    // Pass the size given to the function under test as from: with size 5, bytes 0 to 4 may change
    // and bytes 5 to 31 must still be marks.
    bool CanaryIntact(unsigned from) const
    {
        for (unsigned i = from; i < sizeof bytes; ++i)
            if (bytes[i] != '#')
                return false;
        return true;
    }
    char bytes[32];
};

} // namespace

TEST(ZVString, StrcpyCutsAtSizeMinusOne)
{
    struct Case {
        char const* src;
        int len; // -1: the C-string overload
        unsigned size;
        char const* expected;
        bool cut;
    };
    // "hello" needs 6 bytes, so size 5 keeps "hell" and reports a cut. With a length, the cut is
    // judged against the letters asked for: 3 letters into 10 bytes is no cut although "lo" is
    // left out, but 3 letters into 3 bytes leaves room for "he".
    Case const cases[] = {
        {"hello", -1, 5, "hell", true},
        {"hello", -1, 6, "hello", false},
        {"hello", -1, 1, "", true},
        {"", -1, 1, "", false},
        {"hello", 3, 10, "hel", false},
        {"hello", 3, 3, "he", true},
        {"hello", 0, 1, "", false},
    };
    for (auto const& c : cases) {
        GuardedBuffer b;
        bool const cut = c.len < 0 ? zv_strcpy(b.bytes, c.size, c.src)
                                   : zv_strcpy(b.bytes, c.size, c.src, static_cast<unsigned>(c.len));
        EXPECT_EQ(cut, c.cut) << c.src << " into " << c.size;
        EXPECT_STREQ(b.bytes, c.expected) << c.src << " into " << c.size;
        EXPECT_TRUE(b.CanaryIntact(c.size)) << c.src << " into " << c.size;
    }

    GuardedBuffer b;
    EXPECT_TRUE(zv_strcpy(b.bytes, 4, std::string("abcdef")));
    EXPECT_STREQ(b.bytes, "abc");
    EXPECT_FALSE(zv_sbccpy(b.bytes, 4, "xyz"));
    EXPECT_STREQ(b.bytes, "xyz");
    // Size 3 has room for two letters and the zero, so the third letter asked for is cut.
    EXPECT_TRUE(zv_sbccpy(b.bytes, 3, "xyz", 3));
    EXPECT_STREQ(b.bytes, "xy");
}

TEST(ZVString, StrcatAppendsIntoTheRemainingSpace)
{
    struct Case {
        char const* initial;
        char const* src;
        unsigned size;
        char const* expected;
        bool cut;
    };
    // The size is that of the whole buffer, not of the space left: "ab" and "cde" need 5 letters
    // and a zero, so 6 fits and 5 drops the "e". Appending nothing to a full buffer is no cut.
    Case const cases[] = {
        {"ab", "cde", 6, "abcde", false},
        {"ab", "cde", 5, "abcd", true},
        {"abcd", "x", 5, "abcd", true},
        {"abcd", "", 5, "abcd", false},
        {"", "xyz", 4, "xyz", false},
    };
    for (auto const& c : cases) {
        GuardedBuffer b(c.initial);
        EXPECT_EQ(zv_strcat(b.bytes, c.size, c.src), c.cut) << c.initial << "+" << c.src;
        EXPECT_STREQ(b.bytes, c.expected) << c.initial << "+" << c.src;
        EXPECT_TRUE(b.CanaryIntact(c.size)) << c.initial << "+" << c.src;
    }
    GuardedBuffer b("ab");
    // Two letters are asked for and both fit, so leaving out "ef" is no cut.
    EXPECT_FALSE(zv_strcat(b.bytes, 10, "cdef", 2));
    EXPECT_STREQ(b.bytes, "abcd");
}

TEST(ZVString, SprintfFamilyResultsWhenTextFitsOrIsCut)
{
    struct Case {
        unsigned size;
        char const* plain;     // zv_sprintf buffer
        unsigned plainResult;
        char const* ellipsis;  // zv_sprintf_with_elipsis buffer
        unsigned ellipsisResult;
    };
    // Formatting "abc%s" with "def": six letters.
    Case const cases[] = {
        {4, "abc", ZV_SPRINTF_TRUNCATED, "...", 3},
        {6, "abcde", ZV_SPRINTF_TRUNCATED, "ab...", 5},
        {7, "abcdef", 6, "abcdef", 6},
        {20, "abcdef", 6, "abcdef", 6},
    };
    for (auto const& c : cases) {
        GuardedBuffer plain;
        EXPECT_EQ(zv_sprintf(plain.bytes, c.size, "abc%s", "def"), c.plainResult) << c.size;
        EXPECT_STREQ(plain.bytes, c.plain) << c.size;
        EXPECT_TRUE(plain.CanaryIntact(c.size)) << c.size;

        GuardedBuffer dotted;
        EXPECT_EQ(zv_sprintf_with_elipsis(dotted.bytes, c.size, "abc%s", "def"), c.ellipsisResult)
            << c.size;
        EXPECT_STREQ(dotted.bytes, c.ellipsis) << c.size;
        EXPECT_TRUE(dotted.CanaryIntact(c.size)) << c.size;

        GuardedBuffer sbc;
        EXPECT_EQ(zv_sbcnprintf(sbc.bytes, c.size, "abc%s", "def"), c.plainResult) << c.size;
        EXPECT_STREQ(sbc.bytes, c.plain) << c.size;
    }
}

TEST(ZVString, SprintfFamilyReportsEncodingErrors)
{
    // A lone surrogate has no multibyte form in any locale: EILSEQ.
    wchar_t const bad[] = {L'a', static_cast<wchar_t>(0xD800), 0};
    char buf[16];
    EXPECT_EQ(zv_sprintf(buf, sizeof buf, "x%ls", bad), ZV_SPRINTF_ENCODING_ERROR);
    // This form returns a length for a cut text, yet a text that cannot be converted still gives
    // the error value.
    EXPECT_EQ(zv_sprintf_with_elipsis(buf, sizeof buf, "x%ls", bad), ZV_SPRINTF_ENCODING_ERROR);
    EXPECT_EQ(zv_sbcnprintf(buf, sizeof buf, "x%ls", bad), ZV_SPRINTF_ENCODING_ERROR);
}

TEST(ZVString, OtherFormattingFailuresCountAsCutExceptForSbcnprintf)
{
    // A field width beyond INT_MAX makes vsnprintf fail with EOVERFLOW.
    // (Built at run time so that the compiler does not reject it.)
    std::string const format = std::string("ab%") + "2147483648d";
    char const* const overflowing = format.c_str();
    GuardedBuffer b;
    EXPECT_EQ(zv_sprintf(b.bytes, 8, overflowing, 1), ZV_SPRINTF_TRUNCATED);
    // The text left after such a failure is not fixed here, just that it ends inside the 8 bytes.
    EXPECT_EQ(b.bytes[7], '\0');
    EXPECT_TRUE(b.CanaryIntact(8));
    // The result is 8 - 1 = 7: the dots stand at bytes 4 to 6 and the zero at byte 7.
    EXPECT_EQ(zv_sprintf_with_elipsis(b.bytes, 8, overflowing, 1), 7u);
    EXPECT_STREQ(b.bytes + 4, "...");
    EXPECT_EQ(zv_sbcnprintf(b.bytes, 8, overflowing, 1), ZV_SPRINTF_ENCODING_ERROR);
}

TEST(ZVString, VaListFormsBehaveLikeTheVariadicOnes)
{
    // A va_list can be made just inside a variadic function, so each form gets a small wrapper.
    // The result is kept in r because va_end must run before the return.
    struct Call {
        static unsigned Plain(char* buf, unsigned size, char const* fmt, ...)
        {
            va_list args;
            va_start(args, fmt);
            unsigned const r = zv_vsprintf(buf, size, fmt, args);
            va_end(args);
            return r;
        }
        static unsigned Dotted(char* buf, unsigned size, char const* fmt, ...)
        {
            va_list args;
            va_start(args, fmt);
            unsigned const r = zv_vsprintf_with_elipsis(buf, size, fmt, args);
            va_end(args);
            return r;
        }
        static unsigned Sbc(char* buf, unsigned size, char const* fmt, ...)
        {
            va_list args;
            va_start(args, fmt);
            unsigned const r = zv_vsbcnprintf(buf, size, fmt, args);
            va_end(args);
            return r;
        }
    };
    char buf[8];
    EXPECT_EQ(Call::Plain(buf, sizeof buf, "%d-%d", 12, 34), 5u);
    EXPECT_STREQ(buf, "12-34");
    EXPECT_EQ(Call::Dotted(buf, 6, "%s", "0123456789"), 5u);
    EXPECT_STREQ(buf, "01...");
    EXPECT_EQ(Call::Sbc(buf, 4, "%s", "0123456789"), ZV_SPRINTF_TRUNCATED);
    EXPECT_STREQ(buf, "012");
}

TEST(ZVString, CompareNoCaseOrdersKeysIgnoringAsciiCase)
{
    std::map<std::string, int, CompareZVStringNoCase> map;
    map["Alpha"] = 1;
    // Assigning through an equal key replaces the value but keeps the spelling stored first, so
    // the map still lists "Alpha".
    map["alpha"] = 2; // the same key
    map["BETA"] = 3;
    map["beta2"] = 4;
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at("ALPHA"), 2);
    auto it = map.begin();
    EXPECT_EQ((it++)->first, "Alpha");
    EXPECT_EQ((it++)->first, "BETA");
    EXPECT_EQ(it->first, "beta2");
    CompareZVStringNoCase const less;
    // Decided by c against d. A plain byte comparison would stop at the first letter, where 'a'
    // (97) is above 'A' (65), and give the opposite answer.
    EXPECT_TRUE(less("abc", "ABD"));
    EXPECT_FALSE(less("ABD", "abc"));
}

}  // namespace ZV_TEST_FILE_ID
