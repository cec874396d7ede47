/*
 * Checks the outputs that build length-counted UTF-8 and UTF-16 strings: encoding, growth, the
 * limit of 65535 units and the hand-over of the result. An output owns its string until the getter
 * passes it to the caller, who must then free it; writing afterwards is fatal. Once a write is
 * refused for lack of room, later ones are refused too, so the result is a prefix of what was
 * written.
 */
#include "TextOutputToUtf8String.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Ends the use of out for writing, as its string is taken over and freed here. The copy goes by
// m_Length, not by a terminator.
std::string Take(TextOutputToUtf8String& out)
{
    Utf8String* s = out.GetUtf8String();
    std::string text(reinterpret_cast<char const*>(s->m_Data), s->m_Length);
    Utf8StringFree(s);
    return text;
}

std::u16string Take(TextOutputToUtf16String& out)
{
    Utf16String* s = out.GetUtf16String();
    std::u16string units(reinterpret_cast<char16_t const*>(s->m_Data), s->m_Length);
    Utf16StringFree(s);
    return units;
}

TEST(TextOutputToUtf8String, BuildsTextThroughPrinting)
{
    TextOutputToUtf8String out;
    // With this setting PrintLine ends the line with a lone LF, as the expected text shows.
    out.SetLineTermination(TextLineTermination(1));
    // Longer than the initial capacity, so the string grows several times.
    std::string const line(100, 'x');
    out.PrintLine("%s", line.c_str());
    out.Print("value=%d \xC3\xA9", 42);
    EXPECT_EQ(line + "\nvalue=42 \xC3\xA9", Take(out));
}

TEST(TextOutputToUtf8String, RefusesEverythingOnceFull)
{
    TextOutputToUtf8String out;
    for (unsigned i = 0; i < 65533; ++i)
        ASSERT_TRUE(out.WriteCodePoint('a'));
    // Three more bytes would pass the limit: refused, and from then on even a
    // code point that would still fit is refused.
    EXPECT_FALSE(out.WriteCodePoint(0x20AC));
    // 65533 + 3 = 65536 is one over the limit, while this b would bring the length to just 65534.
    // Accepting it would leave a gap in the text.
    EXPECT_FALSE(out.WriteCodePoint('b'));
    std::string const text = Take(out);
    EXPECT_EQ(65533u, text.size());
    EXPECT_EQ(std::string::npos, text.find('b'));
}

TEST(TextOutputToUtf8String, FillsToTheLastByte)
{
    TextOutputToUtf8String out;
    for (unsigned i = 0; i < 65535; ++i)
        ASSERT_TRUE(out.WriteCodePoint('a'));
    EXPECT_FALSE(out.WriteCodePoint('a'));
    EXPECT_EQ(65535u, Take(out).size());
}

TEST(TextOutputToUtf8String, EncodesEveryLength)
{
    TextOutputToUtf8String out;
    for (int cp : {0x41, 0xE9, 0x20AC, 0x1F600})
        EXPECT_TRUE(out.WriteCodePoint(cp));
    EXPECT_EQ("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", Take(out));
}

TEST(TextOutputToUtf8String, DestructorFreesStringNotHandedOver)
{
    // ASan reports a leak if the string is kept.
    TextOutputToUtf8String out;
    out.Print("%s", std::string(200, 'z').c_str());
}

TEST(TextOutputToUtf8StringDeathTest, WritingAfterHandOverIsFatal)
{
    // In this style the child process runs the test anew from its start instead of continuing from
    // a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TextOutputToUtf8String out;
    Utf8StringFree(out.GetUtf8String());
    EXPECT_DEATH(out.WriteCodePoint('a'), "m_pUtf8String");
}

TEST(TextOutputToUtf16String, StoresSurrogatePairs)
{
    TextOutputToUtf16String out;
    EXPECT_TRUE(out.WriteCodePoint('A'));
    EXPECT_TRUE(out.WriteCodePoint(0x1F600));
    EXPECT_EQ(u"A\xD83D\xDE00", Take(out));
}

TEST(TextOutputToUtf16String, HoldsAtMost65535Units)
{
    TextOutputToUtf16String out;
    unsigned accepted = 0;
    // The character takes three bytes in UTF-8 but one UTF-16 unit, so reaching 65535 shows that
    // units are counted, not bytes.
    for (unsigned i = 0; i < 70000; ++i)
        if (out.WriteCodePoint(0x4E2D))
            ++accepted;
    EXPECT_EQ(65535u, accepted);
    std::u16string const units = Take(out);
    EXPECT_EQ(65535u, units.size());
    EXPECT_EQ(u'\x4E2D', units.back());
}

TEST(TextOutputToUtf16String, PairThatDoesNotFitEndsTheString)
{
    TextOutputToUtf16String out;
    for (unsigned i = 0; i < 65534; ++i)
        ASSERT_TRUE(out.WriteCodePoint('a'));
    // One unit is left and the pair needs two. Neither half is stored, so the string cannot end in
    // a lone surrogate.
    EXPECT_FALSE(out.WriteCodePoint(0x1F600));
    EXPECT_FALSE(out.WriteCodePoint('b'));
    EXPECT_EQ(65534u, Take(out).size());
}

TEST(TextOutputToUtf16StringDeathTest, WritingAfterHandOverIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TextOutputToUtf16String out;
    Utf16StringFree(out.GetUtf16String());
    EXPECT_DEATH(out.WriteCodePoint('a'), "m_pUtf16String");
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
