/*
 * Checks an input that reads the content of a string literal token: quotes and type prefix are
 * skipped and "$" escapes are decoded. The kind of literal decides how: double quotes make it
 * wide, and a leading "%" makes it raw, which leaves escapes untouched. A broken escape ends the
 * input early and raises no error, so callers see only a shorter text.
 */
#include "ParseToken.h"
#include "TextInputFromStringToken.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

std::u32string ReadAll(CTextInput& input)
{
    std::u32string s;
    int cp = 0;
    while (input.ReadCodePoint(cp))
        s.push_back(static_cast<char32_t>(cp));
    return s;
}

} // namespace

TEST(TextInputFromStringToken, DecodesEscapesOfTheContent)
{
    struct Case {
        char const* text;
        std::u32string expected;
        bool wide;
        bool raw;
    };
    // A numeric escape takes two hex digits in a narrow literal and four in a wide one, so "$42"
    // and "$0042" both give B. With a digit missing, reading stops before the escape, as it does
    // at the unknown "$q", and " no" is never reached.
    Case const cases[] = {
        {"'A$42'", U"AB", false, false},
        {"\"A$0042\"", U"AB", true, false},
        {"'A$4'", U"A", false, false},
        {"\"A$004\"", U"A", true, false},
        {"'$4G'", U"", false, false},
        {"'$e9\xC3\xA9'", U"\u00E9\u00E9", false, false},
        {"%'a$Nb'", U"a$Nb", false, true},
        {"%\"x$\"", U"x$", true, true},
        {"STRING#'x'", U"x", false, false},
        {"wstring#\"x\"", U"x", true, false},
        {"'$$$'$\"'", U"$'\"", false, false},
        {"'a$Lb$nc$Rd$te$T'", U"a\nb\nc\nd\te\t", false, false},
        // Read through ReadCodePoint a CR becomes a line feed like any CR,
        // so $R$L is one line end.
        {"'$R$L'", U"\n", false, false},
        {"'$q'", U"", false, false},
        {"'ok$q no'", U"ok", false, false},
        {"'a$'", U"a", false, false},
        {"abc", U"abc", false, false},
        {"'", U"", false, false},
        {"", U"", false, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        CParseToken token(c.text, CErrorLocationTextRange());
        CTextInputFromStringToken input(token);
        EXPECT_EQ(ReadAll(input), c.expected);
        EXPECT_EQ(input.IsWide(), c.wide);
        EXPECT_EQ(input.IsRaw(), c.raw);
    }
}

TEST(TextInputFromStringToken, LocationsFollowTheTokenText)
{
    CZVTextLocation start(new CZVTextLocationSourceName("Src"));
    start.IncrementByCodePoint('\n');
    start.IncrementByOffset(2);
    CParseToken token("'a$Nb'", CErrorLocationTextRange(start, start));
    CTextInputFromStringToken input(token);
    struct Expected {
        int cp;
        int column;
    };
    // Columns count the characters of the token as written: a is at 4, "$N" takes up 5 and 6 but
    // is reported once at 5, and b follows at 7.
    Expected const expected[] = {{'a', 4}, {'\n', 5}, {'b', 7}};
    for (auto const& e : expected) {
        int cp = 0;
        CZVTextLocation where;
        ASSERT_TRUE(input.ReadCodePointWithLocation(cp, where));
        EXPECT_EQ(cp, e.cp);
        EXPECT_EQ(where.GetLine(), 2);
        EXPECT_EQ(where.GetColumn(), e.column);
        EXPECT_STREQ(where.GetSourceNamePtr(), "Src");
    }

    // Rewinding starts at the content, not at the opening quote.
    input.ResetPosition();
    EXPECT_EQ(ReadAll(input), U"a\nb");
}

}  // namespace ZV_TEST_FILE_ID
