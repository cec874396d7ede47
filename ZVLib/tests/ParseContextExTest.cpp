/*
 * Runs ParseContextEx over short texts and compares the tokens it assembles: quoted strings as one
 * token and identifiers that may contain underscores, each switched on by an option bit. ScanEx
 * reads a text through to the end-of-input token and returns type, text and termination flag per
 * token, so the table test can compare whole lists. The remaining tests check the columns of a
 * string token, the removal of its quotes, and the token names.
 */
#include "ParseContextEx.h"
#include "TextInputZVString.h"

#include "OutputLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

struct Tok {
    int type;
    std::string text;
    bool terminated;
    bool operator==(Tok const& o) const { return type == o.type && text == o.text && terminated == o.terminated; }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Tok;
// without it a failed comparison prints raw bytes.
void PrintTo(Tok const& t, std::ostream* os)
{
    *os << "{" << t.type << ", " << testing::PrintToString(t.text) << ", " << t.terminated << "}";
}

std::vector<Tok> ScanEx(std::string const& text, int options)
{
    // The context gets pointers to the input and the log, so both are declared first and outlive
    // it.
    TextInputZVString input(text, "Src");
    COutputLogNull log;
    ParseContextEx context(&input, &log, options);
    std::vector<Tok> out;
    // One token object serves the whole scan, so an unterminated flag left by one call would show
    // up in the next result.
    CParseToken token;
    // The limit of 50 turns a scanner that never reports the end into a failed comparison instead
    // of a hang.
    for (int i = 0; i < 50; ++i) {
        int const type = context.GetNextTokenEx(token);
        EXPECT_EQ(type, token.Type());
        out.push_back({type, token.Text(), token.IsTerminated()});
        if (type == ParseTokenEOF)
            break;
    }
    return out;
}

} // namespace

TEST(ParseContextEx, AssemblesStringsAndExtendedIdentifiers)
{
    int const single = ParseContextEx::OptionSingleQuoteStrings;
    int const dbl = ParseContextEx::OptionDoubleQuoteStrings;
    int const ext = ParseContextEx::OptionExtendedIdentifiers;
    struct Case {
        std::string text;
        int options;
        std::vector<Tok> expected;
    };
    // A doubled quote stays doubled in the token text. In 'abc'' the last two quotes count as such
    // a pair, so no closing quote is left and the string ends unterminated.
    Case const cases[] = {
        {"'It''s' x", single, {{130, "'It''s'", true}, {6, "x", true}, {1, "", true}}},
        {"'a \n b'", single, {{130, "'a \n b'", true}, {1, "", true}}},
        {"''", single, {{130, "''", true}, {1, "", true}}},
        {"\"say \"\"hi\"\"\";", dbl, {{131, "\"say \"\"hi\"\"\"", true}, {59, ";", true}, {1, "", true}}},
        // The end-of-input token read into the same token object is complete.
        {"\"abc", dbl, {{131, "\"abc", false}, {1, "", true}}},
        {"'abc''", single, {{130, "'abc''", false}, {1, "", true}}},
        // Without the option a quote is a plain token.
        {"'x'", dbl, {{39, "'", true}, {6, "x", true}, {39, "'", true}, {1, "", true}}},
        {"\"x\"", single | ext, {{34, "\"", true}, {6, "x", true}, {34, "\"", true}, {1, "", true}}},
        {"abc12_x y", ext, {{6, "abc12_x", true}, {6, "y", true}, {1, "", true}}},
        {"a_1__b", ext, {{6, "a_1__b", true}, {1, "", true}}},
        {"a_ b", ext, {{6, "a_", true}, {6, "b", true}, {1, "", true}}},
        {"_a", ext, {{95, "_", true}, {6, "a", true}, {1, "", true}}},
        {"abc12_x", 0, {{6, "abc12", true}, {95, "_", true}, {6, "x", true}, {1, "", true}}},
        {"a_'b'", single | ext, {{6, "a_", true}, {130, "'b'", true}, {1, "", true}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(c.text) << " options " << c.options);
        EXPECT_EQ(ScanEx(c.text, c.options), c.expected);
    }
}

TEST(ParseContextEx, StringTokenSpansBothQuotes)
{
    TextInputZVString input(" 'a''b' ", "Src");
    COutputLogNull log;
    ParseContextEx context(&input, &log, ParseContextEx::OptionSingleQuoteStrings);
    EXPECT_EQ(context.GetOptions(), ParseContextEx::OptionSingleQuoteStrings);
    CParseToken token;
    ASSERT_EQ(context.GetNextTokenEx(token), ParseTokenSingleQuoteString);
    // The opening quote is in column 2 and the closing one in column 7; the end lies one past it,
    // at 8.
    EXPECT_EQ(token.Location().GetStart().GetColumn(), 2);
    EXPECT_EQ(token.Location().GetEnd().GetColumn(), 8);
}

TEST(ParseContextEx, SingleQuoteStringContent)
{
    struct Case {
        char const* text;
        char const* content;
    };
    // The opening quote may be missing, a pair of quotes yields one, and a lone quote ends the
    // content: 'a'b gives a.
    Case const cases[] = {
        {"'It''s'", "It's"}, {"'abc", "abc"}, {"''", ""}, {"'a'b", "a"}, {"x''y'", "x'y"}, {"", ""}, {"''''", "'"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        CParseToken token(c.text, CErrorLocationTextRange());
        // The old content proves that the result replaces the string, even when the content is
        // empty.
        std::string out = "stale";
        ParseContextEx::SingleQuoteStringContentFromToken(token, out);
        EXPECT_EQ(out, c.content);
    }
}

TEST(ParseContextEx, TokenExNames)
{
    EXPECT_STREQ(ParseContextEx::GetTokenExName(130), "SingleQuoteString");
    EXPECT_STREQ(ParseContextEx::GetTokenExName(131), "DoubleQuoteString");
    // Codes of plain tokens get their usual name here too; 132, one past the string types, has
    // none.
    EXPECT_STREQ(ParseContextEx::GetTokenExName(44), "Comma");
    EXPECT_EQ(ParseContextEx::GetTokenExName(132), nullptr);
}

}  // namespace ZV_TEST_FILE_ID
