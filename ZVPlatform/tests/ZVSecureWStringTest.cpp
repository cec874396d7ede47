/*
 * Checks a text class that holds UTF-8 bytes, by comparing its contents, length and comparison
 * results with known values. The tests build a string through its constructors, setters, appends
 * or assignments, then read it back through Get, Length or GetAsUtf8. Much of the attention goes
 * to edges: zero lengths, null pointers, embedded zero bytes, and sources that lie inside the
 * string's own buffer.
 */
#include "ZVSecureWString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(CZVSecureWString, EmptyStringGivesAnEmptyText)
{
    CZVSecureWString s;
    EXPECT_STREQ(s.Get(), "");
    EXPECT_TRUE(s.Empty());
    // The explicit length wins over the terminator: with length 0 nothing of "abc" is taken.
    s.Set("abc", 0);
    EXPECT_STREQ(s.Get(), "");
    EXPECT_EQ(s.Length(), 0u);
}

TEST(CZVSecureWString, CompareIsBytewiseThenByLength)
{
    struct Case {
        std::string own;
        std::string other;
        int expected;
    };
    // The first differing byte decides, and its difference is the result: 'c' - 'e' is -2 and 0xFF
    // - 'a' is 158. If one text is a prefix of the other, the shorter sorts first.
    Case const cases[] = {
        {"abc", "abcd", -1},
        {"abcd", "abc", 1},
        {"abc", "abc", 0},
        {"", "", 0},
        {"", "a", -1},
        {"abd", "abc", 1},
        {"abc", "abe", -2},
        {"\xFF", "a", 0xFF - 'a'}, // bytes compare unsigned
        {"Abc", "abc", 'A' - 'a'},
        {std::string("a\0b", 3), std::string("a\0c", 3), -1},
    };
    for (auto const& c : cases) {
        CZVSecureWString const own(c.own);
        EXPECT_EQ(own.Compare(CZVSecureWString(c.other)), c.expected) << c.own << " vs " << c.other;
        EXPECT_EQ(own.Compare(c.other.data(), static_cast<unsigned>(c.other.size())), c.expected)
            << c.own << " vs " << c.other;
        // The pointer overload gets no length, so "a\0c" would end after "a"; such rows use only
        // the overloads that know the size.
        if (c.other.find('\0') == std::string::npos) {
            EXPECT_EQ(own.Compare(c.other.c_str()), c.expected) << c.own << " vs " << c.other;
        }
    }
}

TEST(CZVSecureWString, AppendGrowsAndKeepsTheText)
{
    CZVSecureWString s;
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        char const c = static_cast<char>('a' + i % 26);
        s.Append(c);
        expected += c;
        ASSERT_EQ(s.Length(), expected.size());
        ASSERT_STREQ(s.Get(), expected.c_str());
    }
}

TEST(CZVSecureWString, SettersCopyTheBytes)
{
    uint8_t const utf8[] = {'p', 0xC3, 0xA9, 'w'};
    CZVSecureWString s;
    EXPECT_EQ(s.SetFromUtf8(utf8, 4), 4u);
    EXPECT_STREQ(s.Get(), "p\xC3\xA9w");

    uint16_t const utf16[] = {'p', 0xE9, 0xD83D, 0xDE00};
    // The argument counts UTF-16 units, the result UTF-8 bytes: 1 for 'p', 2 for U+00E9 and 4 for
    // the surrogate pair make 7.
    EXPECT_EQ(s.SetFromUtf16(utf16, 4), 7u);
    EXPECT_EQ(s.Length(), 7u);
    EXPECT_STREQ(s.Get(), "p\xC3\xA9\xF0\x9F\x98\x80");

    uint8_t* out = nullptr;
    unsigned len = 0;
    s.GetAsUtf8(out, len);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(len, 7u);
    EXPECT_EQ(memcmp(out, "p\xC3\xA9\xF0\x9F\x98\x80", 7), 0);
    // The caller owns the array from GetAsUtf8 and must free it with delete[].
    delete[] out;

    s.Clear();
    EXPECT_TRUE(s.Empty());
    EXPECT_STREQ(s.Get(), "");
}

TEST(CZVSecureWString, CopiesAreIndependentAndSelfAssignmentIsSafe)
{
    CZVSecureWString a("secret");
    CZVSecureWString b(a);
    a.Append('!');
    EXPECT_STREQ(b.Get(), "secret");
    EXPECT_STREQ(a.Get(), "secret!");

    CZVSecureWString& alias = a;
    a = alias;
    EXPECT_STREQ(a.Get(), "secret!");
    // Assigning from the string's own buffer must copy before wiping it.
    a = a.Get() + 2;
    EXPECT_STREQ(a.Get(), "cret!");
    // Source and target are the same buffer again, now with a length: the first 3 bytes of "cret!"
    // remain.
    a.Set(a.Get(), 3);
    EXPECT_STREQ(a.Get(), "cre");

    b = std::string("other");
    EXPECT_STREQ(b.Get(), "other");
    // The cast picks the char pointer overload; assigning null empties the string.
    b = static_cast<char const*>(nullptr);
    EXPECT_TRUE(b.Empty());
}

}  // namespace ZV_TEST_FILE_ID
