#include "TextOutputOnCharArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(TextOutputOnCharArray, NeverSplitsACharacterAndKeepsTheTerminator)
{
    struct Case {
        unsigned size;
        char const* text; // written code point by code point
        char const* stored;
    };
    Case const cases[] = {
        {4, "ABC", "ABC"},
        {4, "ABCD", "ABC"},
        {4, "AB\xC3\xA4", "AB"},             // two bytes with two bytes left: refused
        {4, "A\xC3\xA4", "A\xC3\xA4"},       // two bytes with three left: fits
        {4, "a\xE2\x82\xAC", "a"},           // three bytes with three left: no room for the terminator
        {5, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {4, "\xF0\x9F\x98\x80" "x", ""},
        {2, "xy", "x"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        CTextOutputOnCharArray out(buffer, c.size);
        // Every refused character leaves the stored text as it was, so the
        // text that fits is a prefix of whole characters.
        out.WriteString(c.text, static_cast<unsigned>(std::strlen(c.text)));
        std::string const stored = c.stored;
        if (stored.empty()) {
            EXPECT_EQ(buffer[0], '#'); // nothing written at all
        } else {
            EXPECT_EQ(std::string(buffer), stored);
        }
        EXPECT_EQ(buffer[c.size], '#'); // nothing written past the size
    }
}

TEST(TextOutputOnCharArray, WriteCodePointResults)
{
    char buffer[4];
    std::memset(buffer, '#', sizeof buffer);
    CTextOutputOnCharArray out(buffer, 4);
    EXPECT_TRUE(out.WriteCodePoint('A'));
    EXPECT_TRUE(out.WriteCodePoint('B'));
    EXPECT_FALSE(out.WriteCodePoint(0xE4));
    EXPECT_STREQ(buffer, "AB");
    EXPECT_TRUE(out.WriteCodePoint('C'));
    EXPECT_FALSE(out.WriteCodePoint('D'));
    EXPECT_STREQ(buffer, "ABC");

    // Printing through the base class cuts at a whole character too.
    char small[6];
    CTextOutputOnCharArray printer(small, sizeof small);
    printer.Print("%s-%d", "\xC3\xA4\xC3\xB6", 7);
    EXPECT_STREQ(small, "\xC3\xA4\xC3\xB6-");
}

TEST(TextOutputOnCharArray, TinyBuffers)
{
    char one[2] = {'#', '#'};
    CTextOutputOnCharArray out(one, 1);
    EXPECT_FALSE(out.WriteCodePoint('x'));
    EXPECT_EQ(one[0], '#'); // left untouched

    CTextOutputOnCharArray none(one, 0);
    EXPECT_FALSE(none.WriteCodePoint('x'));
    EXPECT_EQ(one[0], '#');
}

TEST(TextOutputOnWcharArray, EmptiesTheBufferFirst)
{
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    CTextOutputOnWcharArray out(buffer, 3);
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(out.WriteCodePoint('a'));
    EXPECT_FALSE(out.WriteCodePoint(0x20AC));
    EXPECT_TRUE(out.WriteCodePoint('b'));
    EXPECT_FALSE(out.WriteCodePoint('c'));
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(buffer[3], '#');

    char untouched = '#';
    CTextOutputOnWcharArray zero(&untouched, 0);
    EXPECT_EQ(untouched, '#');
    EXPECT_FALSE(zero.WriteCodePoint('x'));
}

}  // namespace ZV_TEST_FILE_ID
