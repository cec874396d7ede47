/*
 * Checks the text output that collects into a string: UTF-8 bytes and CR LF line ends arrive as
 * written, limits on lines and length cut the text and add a single ellipsis, and moving or
 * clearing the string resets the position. Each limit case gets a fresh output and sets its limits
 * and indentation before its write function runs, so that they are in force for the first
 * character.
 */
#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(CTextOutputStringTest, KeepsUtf8WithTheLineTermination)
{
    CTextOutputString out;
    out.PrintLine("a\xC3\xA9");
    out.Print("\xF0\x9F\x98\x80");
    EXPECT_EQ(out.GetString(), "a\xC3\xA9\r\n\xF0\x9F\x98\x80");
    EXPECT_STREQ(out.GetCStr(), out.GetString().c_str());
    EXPECT_FALSE(out.IsTruncated());
}

TEST(CTextOutputStringTest, LimitsCutTheTextWithEllipsis)
{
    struct Case {
        char const* name;
        int maxLines;
        unsigned maxLength;
        int indent;
        // A plain function pointer takes only lambdas without captures, so a case can't refer to
        // local variables.
        void (*write)(CTextOutputString&);
        std::string expected;
    };
    Case const cases[] = {
        {"length", 0x7fffffff, 5, 0, [](CTextOutputString& o) { o.Print("abcdefg"); }, "abcde..."},
        {"length exactly reached", 0x7fffffff, 5, 0, [](CTextOutputString& o) { o.Print("abcde"); }, "abcde"},
        // The last character that starts below the limit is kept whole.
        {"multi-byte at the limit", 0x7fffffff, 5, 0,
         [](CTextOutputString& o) { o.Print("abcd\xE2\x82\xAC" "e"); }, "abcd\xE2\x82\xAC..."},
        {"lines with indent", 1, 0xFFFFFFFF, 1,
         [](CTextOutputString& o) {
             // The line of x uses up the limit of one. Then y opens a second line, which gets its
             // tab and the ellipsis, and z adds nothing more.
             o.PrintLine("x");
             o.Print("y");
             o.PrintLine("z");
         },
         "\tx\r\n\t..."},
        {"lines without indent", 2, 0xFFFFFFFF, 0,
         [](CTextOutputString& o) {
             o.PrintLine("1");
             o.PrintLine("2");
             o.PrintLine("3");
             o.PrintLine("4");
         },
         "1\r\n2\r\n..."},
        {"both limits give one ellipsis", 1, 2, 0,
         [](CTextOutputString& o) {
             o.PrintLine("abc");
             o.Print("d");
         },
         "ab..."},
    };
    for (Case const& c : cases) {
        CTextOutputString out;
        out.SetMaxLines(c.maxLines);
        out.SetMaxLength(c.maxLength);
        out.AdjustIndent(c.indent);
        c.write(out);
        EXPECT_EQ(out.GetString(), c.expected) << c.name;
        // No case writes three dots of its own, so finding them in the expected text means that
        // the flag must be set.
        EXPECT_EQ(out.IsTruncated(), c.expected.find("...") != std::string::npos) << c.name;
    }
}

TEST(CTextOutputStringTest, MoveAndClearResetTheOutput)
{
    CTextOutputString out;
    out.SetMaxLength(3);
    out.PrintLine("abcdef");
    ASSERT_TRUE(out.IsTruncated());
    EXPECT_EQ(out.GetCurrentPosition().GetLine(), 2);

    EXPECT_EQ(out.MoveString(), "abc...");
    EXPECT_EQ(out.GetString(), "");
    EXPECT_EQ(out.GetCurrentPosition().GetLine(), 1);
    EXPECT_TRUE(out.IsTruncated()) << "moving keeps the flag";

    // Two characters stay below the limit of 3 and are stored although the flag is still set, so
    // the flag by itself doesn't block output.
    out.Print("xy");
    EXPECT_EQ(out.GetString(), "xy");
    out.Clear();
    EXPECT_EQ(out.GetString(), "");
    EXPECT_FALSE(out.IsTruncated());
    EXPECT_EQ(out.GetCurrentPosition().GetColumn(), 1);
    out.Print("abcdef");
    EXPECT_EQ(out.GetString(), "abc...") << "after Clear the limit cuts again";
}

}  // namespace ZV_TEST_FILE_ID
