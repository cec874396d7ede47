/*
 * Tests CParseToken, which reads one token at a time from a text input. Scan parses a text
 * repeatedly into the same token and collects type and text until the end of input, so tables can
 * state whole token lists. Further tests follow the line and column range of tokens, the
 * identifier and number modes, the names of token types, text comparisons, and what copying,
 * moving, appending and clearing do to a token.
 */
#include "ParseContext.h"
#include "ParseToken.h"
#include "TextInputZVString.h"

#include "OutputLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Another test file has a Tok with different members. Unnamed namespaces within one translation
// unit are the same namespace, so the enclosing ZV_TEST_FILE_ID must differ per file when files
// are compiled together.
struct Tok {
    int type;
    std::string text;
    bool operator==(Tok const& o) const { return type == o.type && text == o.text; }
};

void PrintTo(Tok const& t, std::ostream* os)
{
    *os << "{" << t.type << ", " << testing::PrintToString(t.text) << "}";
}

// Every token up to and including the first end-of-input token.
std::vector<Tok> Scan(std::string const& text, bool raw = false,
                      ParseIdentifierMode identifierMode = ParseIdentifierLettersAndDigits,
                      ParseNumericMode numericMode = ParseNumericDigitRun)
{
    TextInputZVString input(text, "Src");
    input.SetRawLineEnds(raw);
    std::vector<Tok> out;
    CParseToken token;
    // Leaves the loop after 100 tokens at the latest, should Parse fail to reach the end of input.
    for (int i = 0; i < 100; ++i) {
        token.Parse(&input, identifierMode, numericMode);
        out.push_back({token.Type(), token.Text()});
        if (token.Type() == ParseTokenEOF)
            break;
    }
    return out;
}

} // namespace

TEST(ParseToken, ScansSourceTextsIntoTokens)
{
    struct Case {
        // A std::string rather than a pointer, so that a text can contain a NUL character; the
        // second row shows that scanning treats it as the end of input.
        std::string text;
        bool raw;
        std::vector<Tok> expected;
    };
    // The longest operator wins: "x>=1>2<" gives ">=" as one token but the later ">" alone, and
    // "...." gives "..." and then ".". A number is just a run of digits, so "3.14" becomes three
    // tokens. Single punctuation marks use their ASCII code as type, such as 59 for a semicolon;
    // characters that fit no rule get type 0. Some literals are split because a hex escape would
    // otherwise swallow the letter or digit after it.
    Case const cases[] = {
        {"", false, {{1, ""}}},
        {std::string("\0b", 2), false, {{1, ""}}},
        {"a<>b", false, {{6, "a"}, {10, "<>"}, {6, "b"}, {1, ""}}},
        {"a<=b", false, {{6, "a"}, {9, "<="}, {6, "b"}, {1, ""}}},
        {"a!=b", false, {{6, "a"}, {10, "!="}, {6, "b"}, {1, ""}}},
        {"!x", false, {{33, "!"}, {6, "x"}, {1, ""}}},
        {"x>=1>2<", false, {{6, "x"}, {8, ">="}, {7, "1"}, {62, ">"}, {7, "2"}, {60, "<"}, {1, ""}}},
        {"<<=", false, {{60, "<"}, {9, "<="}, {1, ""}}},
        {"!", false, {{33, "!"}, {1, ""}}},
        {"1..5", false, {{7, "1"}, {4, ".."}, {7, "5"}, {1, ""}}},
        {"x...", false, {{6, "x"}, {5, "..."}, {1, ""}}},
        {"3.14", false, {{7, "3"}, {46, "."}, {7, "14"}, {1, ""}}},
        {"a..", false, {{6, "a"}, {4, ".."}, {1, ""}}},
        {"a.", false, {{6, "a"}, {46, "."}, {1, ""}}},
        {"....", false, {{5, "..."}, {46, "."}, {1, ""}}},
        {"..x", false, {{4, ".."}, {6, "x"}, {1, ""}}},
        // A CR arrives only from an input with raw line ends.
        {"\r\n", true, {{3, "\r"}, {2, "\n"}, {1, ""}}},
        {"\r\n", false, {{2, "\n"}, {1, ""}}},
        {" \t x\n\n", false, {{3, " \t "}, {6, "x"}, {2, "\n"}, {2, "\n"}, {1, ""}}},
        {"a\xC2\xA0" "b", false, {{6, "a"}, {3, "\xC2\xA0"}, {6, "b"}, {1, ""}}},
        {"abc12_x", false, {{6, "abc12"}, {95, "_"}, {6, "x"}, {1, ""}}},
        {"12ab", false, {{7, "12"}, {6, "ab"}, {1, ""}}},
        // Identifiers take letters and digits of any script; a number only
        // ASCII digits.
        {"\xC3\xA9" "1\xD9\xA3z", false, {{6, "\xC3\xA9" "1\xD9\xA3z"}, {1, ""}}},
        {"\xD9\xA3", false, {{0, "\xD9\xA3"}, {1, ""}}},
        {"\xE2\x82\xAC\x01", false, {{0, "\xE2\x82\xAC"}, {0, "\x01"}, {1, ""}}},
        {"$#%&'()*+,-/:;=?@[\\]^`{|}~\"",
         false,
         {{36, "$"}, {35, "#"}, {37, "%"}, {38, "&"}, {39, "'"}, {40, "("}, {41, ")"}, {42, "*"}, {43, "+"},
          {44, ","}, {45, "-"}, {47, "/"}, {58, ":"}, {59, ";"}, {61, "="}, {63, "?"}, {64, "@"}, {91, "["},
          {92, "\\"}, {93, "]"}, {94, "^"}, {96, "`"}, {123, "{"}, {124, "|"}, {125, "}"}, {126, "~"},
          {34, "\""}, {1, ""}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(Scan(c.text, c.raw), c.expected);
    }
}

TEST(ParseToken, IdentifierAndNumericModes)
{
    struct Case {
        ParseIdentifierMode identifierMode;
        ParseNumericMode numericMode;
        std::vector<Tok> expected;
    };
    // The same text "ab1 23" is cut differently by mode: whole runs in the first row, the digit
    // split from the letters in the second, and one character per identifier or number in the
    // last. The blank between them stays one token throughout.
    Case const cases[] = {
        {ParseIdentifierLettersAndDigits, ParseNumericDigitRun, {{6, "ab1"}, {3, " "}, {7, "23"}, {1, ""}}},
        {ParseIdentifierLettersOnly, ParseNumericDigitRun, {{6, "ab"}, {7, "1"}, {3, " "}, {7, "23"}, {1, ""}}},
        {ParseIdentifierSingleLetter, ParseNumericSingleDigit,
         {{6, "a"}, {6, "b"}, {7, "1"}, {3, " "}, {7, "2"}, {7, "3"}, {1, ""}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.identifierMode << "/" << c.numericMode);
        EXPECT_EQ(Scan("ab1 23", false, c.identifierMode, c.numericMode), c.expected);
    }
}

TEST(ParseToken, RangesRunFromTheFirstCodePointToJustAfterTheLast)
{
    TextInputZVString input("ab  cd\n\tx<=", "Src");
    struct Range {
        int type;
        int startLine, startColumn, endLine, endColumn;
    };
    // Positions count from 1 and the end is exclusive, so a token starts where the previous one
    // ended. The line end runs from (1,7) to (2,1). The tab moves from column 1 to column 5, which
    // puts x at 5. The end of input has an empty range at (2,8).
    Range const expected[] = {
        {6, 1, 1, 1, 3}, {3, 1, 3, 1, 5}, {6, 1, 5, 1, 7}, {2, 1, 7, 2, 1},
        {3, 2, 1, 2, 5}, {6, 2, 5, 2, 6}, {9, 2, 6, 2, 8}, {1, 2, 8, 2, 8},
    };
    CParseToken token;
    for (auto const& r : expected) {
        token.Parse(&input, ParseIdentifierLettersAndDigits, ParseNumericDigitRun);
        // Placed after Parse so that the trace shows the text of the token just read.
        SCOPED_TRACE(token.Text());
        // Fatal, because after one wrong token the later rows would be compared with the wrong
        // tokens.
        ASSERT_EQ(token.Type(), r.type);
        EXPECT_EQ(token.Location().GetStart().GetLine(), r.startLine);
        EXPECT_EQ(token.Location().GetStart().GetColumn(), r.startColumn);
        EXPECT_EQ(token.Location().GetEnd().GetLine(), r.endLine);
        EXPECT_EQ(token.Location().GetEnd().GetColumn(), r.endColumn);
        EXPECT_STREQ(token.Location().GetStart().GetSourceNamePtr(), "Src");
    }
    // The end of input repeats.
    token.Parse(&input, ParseIdentifierLettersAndDigits, ParseNumericDigitRun);
    EXPECT_EQ(token.Type(), ParseTokenEOF);
}

TEST(ParseToken, TokenNames)
{
    struct Case {
        int type;
        char const* name; // null: no name
    };
    // The rows without a name lie mostly at the edges of gaps: 48 and 57 enclose the digits, 65
    // and 90 the capitals, 97 and 122 the small letters. Such characters arrive as numeric or
    // identifier tokens, not under their own code. Type 130 has no name here; ParseContextEx
    // supplies it.
    Case const cases[] = {
        {0, "????"}, {1, "EOF"}, {2, "End of line"}, {3, "Whitespace"}, {4, "Range"}, {5, "Elipsis"},
        {6, "Identifier"}, {7, "Numeric"}, {8, "GreaterEqual"}, {9, "LessEqual"}, {10, "NotEqual"},
        {33, "Exclamation"}, {34, "DoubleQuote"}, {35, "Hash"}, {36, "Dollar"}, {37, "Percent"},
        {38, "Ampersand"}, {39, "SingleQuote"}, {40, "OpenParenthesis"}, {41, "CloseParenthesis"},
        {42, "Asterisk"}, {43, "Plus"}, {44, "Comma"}, {45, "Minus"}, {46, "FullStop"}, {47, "ForwardSlash"},
        {58, "Colon"}, {59, "SemiColon"}, {60, "LessThan"}, {61, "Equal"}, {62, "GreaterThan"},
        {63, "Question"}, {64, "At"}, {91, "OpenBracket"}, {92, "BackSlash"}, {93, "CloseBracket"},
        {94, "Circumflex"}, {95, "Underscore"}, {96, "GraveAccent"}, {123, "OpenBrace"}, {124, "VerticalBar"},
        {125, "CloseBrace"}, {126, "Tilda"},
        {-1, nullptr}, {11, nullptr}, {32, nullptr}, {48, nullptr}, {57, nullptr}, {65, nullptr},
        {90, nullptr}, {97, nullptr}, {122, nullptr}, {127, nullptr}, {130, nullptr}, {1000, nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.type);
        char const* name = CParseToken::GetTokenName(c.type);
        if (c.name == nullptr)
            EXPECT_EQ(name, nullptr);
        else
            EXPECT_STREQ(name, c.name);
    }
}

TEST(ParseToken, TextComparisons)
{
    struct Case {
        char const* text;
        bool exponent;
    };
    // An exponent is an e or E, alone or followed by digits to the end. "E-1" is refused because
    // of its sign, which the scanner delivers as a separate token anyway.
    Case const exponents[] = {{"e", true}, {"E12", true}, {"e1x", false}, {"", false}, {"x1", false}, {"E-1", false}};
    for (auto const& c : exponents) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CParseToken(c.text, CErrorLocationTextRange()).IsNumberExponent(), c.exponent);
    }

    CParseToken const baud("Baud", CErrorLocationTextRange());
    // A token built from a text starts out as an identifier without any scanning.
    EXPECT_EQ(baud.Type(), ParseTokenIdentifier);
    EXPECT_TRUE(baud.EqualIdentifier("BAUD"));
    EXPECT_FALSE(baud.EqualIdentifierCaseSensitive("BAUD"));
    EXPECT_TRUE(baud.EqualIdentifierCaseSensitive("Baud"));
    EXPECT_LT(baud.CompareIdentifier("DATA"), 0);
    // Shows that the order ignores case: compared by character code, 'B' (66) would sort before
    // 'a' (97) and the result would be negative.
    EXPECT_GT(baud.CompareIdentifier("ab"), 0);
    EXPECT_EQ(baud.CompareIdentifier("bAUD"), 0);
}

TEST(ParseToken, CopyMoveAppendAndClear)
{
    // The accented letter takes two bytes but one column, so "cd" occupies columns 5 and 6.
    TextInputZVString input("ab\xC3\xA9 cd", "Src");
    CParseToken first;
    first.Parse(&input, ParseIdentifierLettersAndDigits, ParseNumericDigitRun);
    CParseToken blank;
    blank.Parse(&input, ParseIdentifierLettersAndDigits, ParseNumericDigitRun);
    CParseToken second;
    second.Parse(&input, ParseIdentifierLettersAndDigits, ParseNumericDigitRun);

    // Appending below must change the copy alone; the text of first is checked again afterwards.
    CParseToken joined = first;
    joined.Append(blank);
    joined.Append(second);
    joined.AppendCodePoint(0x1F600);
    EXPECT_EQ(joined.Text(), "ab\xC3\xA9 cd\xF0\x9F\x98\x80");
    EXPECT_EQ(joined.Location().GetStart().GetColumn(), 1);
    // The end comes from the last appended token, one past column 6. AppendCodePoint added a
    // character to the text but left the range as it was.
    EXPECT_EQ(joined.Location().GetEnd().GetColumn(), 7);
    EXPECT_EQ(first.Text(), "ab\xC3\xA9");

    CParseToken moved(std::move(joined));
    EXPECT_EQ(moved.Type(), ParseTokenIdentifier);
    // Moving resets the type of the source, which can therefore not be mistaken for a valid
    // identifier. Move assignment does the same below.
    EXPECT_EQ(joined.Type(), ParseTokenOther);
    CParseToken assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.Type(), ParseTokenIdentifier);
    EXPECT_EQ(moved.Type(), ParseTokenOther);

    // Set before Clear to show what survives it: type and text are reset, while the termination
    // flag and the location keep their values.
    assigned.SetNotTerminated();
    assigned.Clear();
    EXPECT_EQ(assigned.Type(), ParseTokenOther);
    EXPECT_EQ(assigned.Text(), "");
    EXPECT_FALSE(assigned.IsTerminated());
    EXPECT_EQ(assigned.Location().GetEnd().GetColumn(), 7);
}

}  // namespace ZV_TEST_FILE_ID
