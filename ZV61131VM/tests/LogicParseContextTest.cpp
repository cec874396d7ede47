/*
 * Feeds short source texts to CLogicParseContext and checks the tokens, locations, decoded values
 * and error lines that come back. The table tests go through CheckLexCases, which has Lex read a
 * source to its end and compares the whole token list, so an extra, missing or wrongly split token
 * fails the row. The other tests build an input, a log and a context themselves, because they look
 * at state a token list does not show: locations, pushed back tokens, the new line setting or the
 * error count. Each source gets a fresh context, so no row depends on the one before.
 */
#include "LogicParseContext.h"
#include "TextInputZVString.h"

#include "OutputLog.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// The part of a token that the tables compare. The flag defaults to true, so a row names it only
// for a token cut off by the end of input, as in {128, "(* x", false}.
struct Tok {
    int type;
    std::string text;
    bool terminated = true;
    bool operator==(Tok const& o) const { return type == o.type && text == o.text && terminated == o.terminated; }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Tok;
// otherwise a failed row no longer prints in this form. PrintToString shows a line break in the
// text as an escape.
void PrintTo(Tok const& t, std::ostream* os)
{
    *os << "{" << t.type << ", " << testing::PrintToString(t.text) << (t.terminated ? "" : ", open") << "}";
}

// Every token up to (not including) the end of input, whitespace skipped
// unless raw.
std::vector<Tok> Lex(std::string const& text, bool raw = false)
{
    // The context is given pointers to the input and the log, so both are declared before it and
    // are destroyed after it.
    TextInputZVString input(text, "Src");
    COutputLogNull log;
    CLogicParseContext context(&input, &log);
    std::vector<Tok> out;
    CLogicToken token;
    // A token other than the end of input takes at least one character, so n characters need at
    // most n + 1 reads: "a" takes two, the name and the end. The bound turns a lexer that stops
    // advancing into a failure instead of an endless loop.
    for (size_t i = 0; i <= text.size(); ++i) {
        int const type = raw ? context.GetNextLogicToken(token) : context.GetNextLogicTokenAfterWhitespace(token);
        // The type is reported twice, as the return value and in the token. The loop stops on the
        // first and the tests elsewhere read both, so they must agree.
        EXPECT_EQ(type, token.Type());
        if (type == ParseTokenEOF)
            return out;
        // One token object serves all reads, so its contents are copied out here before the next
        // read replaces them. Any state wrongly carried over, such as a false terminated flag,
        // shows up in the following entry.
        out.push_back({type, token.Text(), token.IsTerminated()});
    }
    // Reached only when the bound ran out. The failure is not fatal, so the tokens read so far are
    // still returned and compared, which helps to see where the lexer got stuck.
    ADD_FAILURE() << "no end of input";
    return out;
}

struct LexCase {
    char const* source;
    std::vector<Tok> tokens;
};

// A failing row does not stop the loop, and the trace names the source of the row that failed.
void CheckLexCases(std::vector<LexCase> const& cases, bool raw = false)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(Lex(c.source, raw), c.tokens);
    }
}

// Short names for the types that fill the tables. The other types are written as plain numbers, so
// renumbering one of those codes makes these tests fail.
constexpr int Id = ParseTokenIdentifier;
constexpr int Int = LogicTokenInteger;
constexpr int Real = LogicTokenReal;

} // namespace

// A single punctuation character has its own character code as type, while joined operators have
// codes of their own. Joining is not simply from the left: "=>=" gives "=" and ">=", not "=>" and
// "=", whereas "***" gives "**" and then "*".
TEST(LogicParseContext, OperatorsAndPunctuation)
{
    CheckLexCases({
        {"x:=y**2", {{Id, "x"}, {140, ":="}, {Id, "y"}, {142, "**"}, {Int, "2"}}},
        {"f(a=>b)", {{Id, "f"}, {'(', "("}, {Id, "a"}, {141, "=>"}, {Id, "b"}, {')', ")"}}},
        {"a : b = c * d / e", {{Id, "a"}, {':', ":"}, {Id, "b"}, {'=', "="}, {Id, "c"}, {'*', "*"},
                               {Id, "d"}, {'/', "/"}, {Id, "e"}}},
        // Only directly following characters combine.
        {": = * *", {{':', ":"}, {'=', "="}, {'*', "*"}, {'*', "*"}}},
        {"a>=b<>c<=d", {{Id, "a"}, {8, ">="}, {Id, "b"}, {10, "<>"}, {Id, "c"}, {9, "<="}, {Id, "d"}}},
        {"=>=", {{'=', "="}, {8, ">="}}},
        {"***", {{142, "**"}, {'*', "*"}}},
        {"a.b[1]", {{Id, "a"}, {'.', "."}, {Id, "b"}, {'[', "["}, {Int, "1"}, {']', "]"}}},
        {"$ # ; ,", {{'$', "$"}, {'#', "#"}, {';', ";"}, {',', ","}}},
        {"IF x >= 1 THEN y := NOT z; END_IF",
         {{207, "IF"}, {Id, "x"}, {8, ">="}, {Int, "1"}, {208, "THEN"}, {Id, "y"}, {140, ":="},
          {225, "NOT"}, {Id, "z"}, {';', ";"}, {209, "END_IF"}}},
    });
}

TEST(LogicParseContext, CommentsAndPragmas)
{
    CheckLexCases({
        // Comments do not nest: the first closer ends the comment.
        {"(* a (* b *) c *)", {{128, "(* a (* b *)"}, {Id, "c"}, {'*', "*"}, {')', ")"}}},
        // The opener's asterisk does not take part in closing.
        {"(*)x*)y", {{128, "(*)x*)"}, {Id, "y"}}},
        {"(**)y", {{128, "(**)"}, {Id, "y"}}},
        {"(* a **)b", {{128, "(* a **)"}, {Id, "b"}}},
        {"(* 'x *)", {{128, "(* 'x *)"}}},
        {"(a)", {{'(', "("}, {Id, "a"}, {')', ")"}}},
        {"(* x", {{128, "(* x", false}}},
        {"(*", {{128, "(*", false}}},
        {"(* x *", {{128, "(* x *", false}}},
        {"// note (* x\ny", {{129, "// note (* x"}, {Id, "y"}}},
        {"a / / b", {{Id, "a"}, {'/', "/"}, {'/', "/"}, {Id, "b"}}},
        {"//", {{129, "//"}}},
        {"{USE Lib} y", {{130, "{USE Lib}"}, {Id, "y"}}},
        // Pragmas do not nest either.
        {"{a {b} c}", {{130, "{a {b}"}, {Id, "c"}, {'}', "}"}}},
        {"{ open\n", {{130, "{ open\n", false}}},
    });
}

// In raw mode spaces and tabs arrive as type 3 and line ends as type 2. A line comment leaves its
// line end to be read as the next token, while a line break inside a block comment belongs to the
// comment's text.
TEST(LogicParseContext, RawReadingKeepsWhitespaceAndLineEnds)
{
    CheckLexCases(
        {
            {"x // c\ny", {{Id, "x"}, {3, " "}, {129, "// c"}, {2, "\n"}, {Id, "y"}}},
            {"(* a\n*) 'b c'", {{128, "(* a\n*)"}, {3, " "}, {131, "'b c'"}}},
            {"T#1s\t:= 2", {{135, "T#1s"}, {3, "\t"}, {140, ":="}, {3, " "}, {Int, "2"}}},
        },
        true);
}

// A dollar sign takes the next character with it, which decides where a literal closes: in 'ab$'
// the last quote is escaped and the string stays open, but in '$$' the pair is used up and the
// quote closes it. Without a prefix the quotes choose the type, 131 for single and 132 for double.
// A prefix overrides them, so string#"ab" is 131.
TEST(LogicParseContext, StringLiterals)
{
    CheckLexCases({
        {"'abc'", {{131, "'abc'"}}},
        {"\"abc\"", {{132, "\"abc\""}}},
        {"'It$'s'", {{131, "'It$'s'"}}},
        {"\"say $\"hi$\"\"", {{132, "\"say $\"hi$\"\""}}},
        // A doubled quote is not an escape.
        {"'It''s'", {{131, "'It'"}, {131, "'s'"}}},
        {"'a\"b' \"c'd\"", {{131, "'a\"b'"}, {132, "\"c'd\""}}},
        {"'$$' x", {{131, "'$$'"}, {Id, "x"}}},
        {"'$L$N(*'", {{131, "'$L$N(*'"}}},
        {"'a // b' c", {{131, "'a // b'"}, {Id, "c"}}},
        {"'abc", {{131, "'abc", false}}},
        {"'ab$'", {{131, "'ab$'", false}}},
        {"'ab$", {{131, "'ab$", false}}},
        {"\"line\nbreak\"", {{132, "\"line\nbreak\""}}},
        {"STRING#'ab'", {{131, "STRING#'ab'"}}},
        {"string#\"ab\"", {{131, "string#\"ab\""}}},
        {"WSTRING#\"ab\"", {{132, "WSTRING#\"ab\""}}},
        {"CHAR#'a'", {{144, "CHAR#'a'"}}},
        {"WCHAR#\"$0041\"", {{145, "WCHAR#\"$0041\""}}},
        {"STRING#'a$'", {{131, "STRING#'a$'", false}}},
        // Without a quote right after the hash the prefix is a plain name.
        {"STRING# 'x'", {{Id, "STRING"}, {'#', "#"}, {131, "'x'"}}},
        {"CHAR#5", {{Id, "CHAR"}, {'#', "#"}, {Int, "5"}}},
    });
}

// The prefix picks the kind, in any letter case, and the kind decides how far the text goes. DATE#
// stops after three parts, so "-10" is left as two more tokens, while DT# reads on into the time.
// The text after the hash may be empty: "T# 5s" gives "T#", then 5 and s.
TEST(LogicParseContext, TimeAndDateLiterals)
{
    CheckLexCases({
        {"T#-1h30m", {{135, "T#-1h30m"}}},
        {"TIME#1.5s;", {{135, "TIME#1.5s"}, {';', ";"}}},
        {"t#1h_30m_5s", {{135, "t#1h_30m_5s"}}},
        {"T#+5ms)", {{135, "T#+5ms"}, {')', ")"}}},
        {"T# 5s", {{135, "T#"}, {Int, "5"}, {Id, "s"}}},
        {"TOD#10:30:00.5", {{138, "TOD#10:30:00.5"}}},
        {"TIME_OF_DAY#10:30", {{138, "TIME_OF_DAY#10:30"}}},
        {"TOD#10:30:00;", {{138, "TOD#10:30:00"}, {';', ";"}}},
        {"D#2024-01-15", {{136, "D#2024-01-15"}}},
        {"D#2024-01", {{136, "D#2024-01"}}},
        {"DATE#2024-01-15-10", {{136, "DATE#2024-01-15"}, {'-', "-"}, {Int, "10"}}},
        {"DT#2024-01-15-10:30:00.25", {{137, "DT#2024-01-15-10:30:00.25"}}},
        {"DT#2024-01-15-10:30", {{137, "DT#2024-01-15-10:30"}}},
        {"date_and_time#2024-01-15-10:30:00", {{137, "date_and_time#2024-01-15-10:30:00"}}},
        {"BOOL#TRUE", {{139, "BOOL#TRUE"}}},
        {"BOOL#1 x", {{139, "BOOL#1"}, {Id, "x"}}},
        {"BOOL#(", {{139, "BOOL#"}, {'(', "("}}},
    });
}

// What follows the digits is taken in only if it fits as a whole. "2E10" is a real, but in "2E1x"
// the name E1x is no exponent, so the number ends at 2. After a base the E is a digit, as in
// 16#1E5, and a second dot keeps "1..10" from becoming a real.
TEST(LogicParseContext, NumericLiterals)
{
    CheckLexCases({
        {"42", {{Int, "42"}}},
        {"1_000", {{Int, "1_000"}}},
        {"16#FF", {{Int, "16#FF"}}},
        {"16#ff_FF", {{Int, "16#ff_FF"}}},
        {"2#1010_0101", {{Int, "2#1010_0101"}}},
        {"16#1E5", {{Int, "16#1E5"}}},
        {"8#17.5", {{Int, "8#17"}, {'.', "."}, {Int, "5"}}},
        // A name with a non-hexadecimal letter is not part of the number.
        {"16#FG", {{Int, "16#"}, {Id, "FG"}}},
        {"3.14", {{Real, "3.14"}}},
        {"1.5E3", {{Real, "1.5E3"}}},
        {"1.5e-3", {{Real, "1.5e-3"}}},
        {"2E10", {{Real, "2E10"}}},
        {"1e+5", {{Real, "1e+5"}}},
        {"1.0_0", {{Real, "1.0_0"}}},
        {"2E1x", {{Int, "2"}, {Id, "E1x"}}},
        {"1..10", {{Int, "1"}, {4, ".."}, {Int, "10"}}},
        {"1...", {{Int, "1"}, {5, "..."}}},
        {"INT#-5", {{Int, "INT#-5"}}},
        {"int#16#FF", {{Int, "int#16#FF"}}},
        {"LWORD#2#1", {{Int, "LWORD#2#1"}}},
        // Integer types take no fraction.
        {"UDINT#1.5", {{Int, "UDINT#1"}, {'.', "."}, {Int, "5"}}},
        {"REAL#-1.5", {{Real, "REAL#-1.5"}}},
        {"LREAL#2E3", {{Real, "LREAL#2E3"}}},
        {"REAL#+7", {{Real, "REAL#+7"}}},
    });
}

// Keywords are found in any letter case and the token keeps the spelling of the source. INT is a
// plain name here, not a keyword. A percent sign starts a tag reference only when a quote follows
// directly; otherwise it is a token of its own.
TEST(LogicParseContext, IdentifiersKeywordsAndTagReferences)
{
    CheckLexCases({
        {"abc_1 _x a__b _", {{Id, "abc_1"}, {Id, "_x"}, {Id, "a__b"}, {Id, "_"}}},
        {"end_if Var_Input", {{209, "end_if"}, {178, "Var_Input"}}},
        {"POINTER TO INT", {{167, "POINTER"}, {168, "TO"}, {Id, "INT"}}},
        // A name before "#" that starts no literal stays an untranslated name.
        {"IF#", {{Id, "IF"}, {'#', "#"}}},
        {"foo#1", {{Id, "foo"}, {'#', "#"}, {Int, "1"}}},
        {"%'Pump 1.Speed'", {{143, "%'Pump 1.Speed'"}}},
        {"%\"Tank\" + 1", {{143, "%\"Tank\""}, {'+', "+"}, {Int, "1"}}},
        // A tag reference is a string: "$'" does not end it.
        {"%'a$'b' + 1", {{143, "%'a$'b'"}, {'+', "+"}, {Int, "1"}}},
        {"%\"a$\"b$$\"", {{143, "%\"a$\"b$$\""}}},
        {"%'open", {{143, "%'open", false}}},
        {"%IX1", {{'%', "%"}, {Id, "IX1"}}},
        {"% 'x'", {{'%', "%"}, {131, "'x'"}}},
    });
}

// Lines and columns count from 1, and the end column is one past the last character. In the second
// line " bc *)x" the closing parenthesis is in column 6, so the comment ends at 7, which is also
// where x starts.
TEST(LogicParseContext, CompoundTokensSpanTheirSourceRange)
{
    TextInputZVString input("  (* a\n bc *)x", "Src");
    COutputLogNull log;
    CLogicParseContext context(&input, &log);
    CLogicToken token;
    ASSERT_EQ(context.GetNextLogicTokenAfterWhitespace(token), LogicTokenComment);
    EXPECT_EQ(token.Location().GetStart().GetLine(), 1);
    EXPECT_EQ(token.Location().GetStart().GetColumn(), 3);
    EXPECT_EQ(token.Location().GetEnd().GetLine(), 2);
    EXPECT_EQ(token.Location().GetEnd().GetColumn(), 7);
    ASSERT_EQ(context.GetNextLogicTokenAfterWhitespace(token), Id);
    EXPECT_EQ(token.Location().GetStart().GetLine(), 2);
    EXPECT_EQ(token.Location().GetStart().GetColumn(), 7);
}

// A line comment ends at the line end whether or not line ends count as whitespace, and reading it
// must leave that setting as it was. The token after it shows the effect: x when line ends are
// skipped, the line end itself when they are not.
TEST(LogicParseContext, LineCommentKeepsTheNewLineSetting)
{
    for (bool const newLineIsWhitespace : {true, false}) {
        TextInputZVString input("// c\nx", "Src");
        COutputLogNull log;
        CLogicParseContext context(&input, &log);
        context.SetNewLineIsWhitespace(newLineIsWhitespace);
        CLogicToken token;
        EXPECT_EQ(context.GetNextLogicTokenAfterWhitespace(token), LogicTokenCppComment);
        EXPECT_EQ(context.GetNewLineIsWhitespace(), newLineIsWhitespace);
        EXPECT_EQ(context.GetNextLogicTokenAfterWhitespace(token), newLineIsWhitespace ? Id : ParseTokenEndOfLine);
    }
}

TEST(LogicParseContext, ReplacedTokensAreReadAgain)
{
    TextInputZVString input("then 'open", "Src");
    COutputLogNull log;
    CLogicParseContext context(&input, &log);
    CLogicToken keyword;
    CLogicToken string;
    ASSERT_EQ(context.GetNextLogicTokenAfterWhitespace(keyword), LogicKeyword_THEN);
    ASSERT_EQ(context.GetNextLogicTokenAfterWhitespace(string), LogicTokenString);
    // The missing quote is what makes this case useful: the text alone would not tell a later read
    // that the string was cut.
    ASSERT_FALSE(string.IsTerminated());

    // Last pushed, first read; the keyword is looked up again and the cut
    // string stays marked as cut.
    context.ReplaceToken(std::move(keyword));
    context.ReplaceToken(std::move(string));
    CLogicToken token;
    EXPECT_EQ(context.GetNextLogicTokenAfterWhitespace(token), LogicTokenString);
    EXPECT_EQ(token.Text(), "'open");
    EXPECT_FALSE(token.IsTerminated());
    EXPECT_EQ(context.GetNextLogicTokenAfterWhitespace(token), LogicKeyword_THEN);
    EXPECT_EQ(token.Text(), "then");
    ASSERT_NE(token.GetKeywordInformation(), nullptr);
    // Both pushed back tokens are used up, so reading goes on in the input, which is already at
    // its end.
    EXPECT_EQ(context.GetNextLogicTokenAfterWhitespace(token), ParseTokenEOF);

    // An end-of-input token pushed back is dropped.
    context.ReplaceToken(std::move(token));
    EXPECT_EQ(context.GetNextLogicTokenAfterWhitespace(token), ParseTokenEOF);
}

// The same token object is used for both reads on purpose. A row left over from IF would make the
// plain name x look like a keyword.
TEST(LogicParseContext, ATokenReadAfterAKeywordHasNoKeywordRow)
{
    TextInputZVString input("IF x", "Src");
    COutputLogNull log;
    CLogicParseContext context(&input, &log);
    CLogicToken token;
    ASSERT_EQ(context.GetNextLogicTokenAfterWhitespace(token), LogicKeyword_IF);
    ASSERT_EQ(context.GetNextLogicTokenAfterWhitespace(token), Id);
    EXPECT_EQ(token.GetKeywordInformation(), nullptr);
    EXPECT_FALSE(token.IsReservedWord());
}

// GetStringTokenAsString joins double-quoted literals linked by "+", even across line ends, and
// decodes their escapes into UTF-8: $00e9 becomes the bytes C3 A9. The token after the last
// literal must still be there to read, so "ab" - "cd" gives ab and leaves the minus.
TEST(LogicParseContext, StringValues)
{
    struct Case {
        char const* source;
        char const* value;
        char const* next; // the token left unread after the strings
    };
    Case const cases[] = {
        {"\"ab\" + \"cd\";", "abcd", ";"},
        {"\"ab\"\n+\n\"cd\" + \"e\" x", "abcde", "x"},
        {"\"ab\" - \"cd\"", "ab", "-"},
        {"\"a$Nb$t$$$\"$'\"", "a\nb\t$\"'", ""},
        {"\"$R$L\"", "\r\n", ""},
        {"\"$0041$00e9\"", "A\xC3\xA9", ""},
        {"WSTRING#\"x\"", "x", ""},
        {"\"\"", "", ""},
        // A malformed escape ends the content.
        {"\"ab$4\"", "ab", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        TextInputZVString input(c.source, "Src");
        COutputLogToRawList log;
        CLogicParseContext context(&input, &log);
        // The old content makes sure the value is replaced and not appended to, which matters most
        // for the empty literal.
        std::string value = "old";
        EXPECT_TRUE(context.GetStringTokenAsString(value));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(context.GetErrorCount(), 0u);
        CLogicToken token;
        // At the end of input the token's text is empty, which is what an empty next in the table
        // stands for.
        context.GetNextLogicTokenAfterWhitespace(token);
        EXPECT_EQ(token.Text(), c.next);
    }
}

// Each failed read returns false, logs exactly one error and raises the error count to one. The
// columns show which token is blamed: for "- x" it is x in column 3, not the sign before it.
TEST(LogicParseContext, ReadingErrors)
{
    using Read = bool (*)(CLogicParseContext&);
    // The readers capture nothing, so they convert to the plain function pointer the table holds.
    // The value read is dropped, as only the result and the log matter here.
    Read const readString = [](CLogicParseContext& p) {
        std::string s;
        return p.GetStringTokenAsString(s);
    };
    Read const readInteger = [](CLogicParseContext& p) {
        long v = 0;
        return p.GetIntegerTokenAsLong(v);
    };
    Read const readBool = [](CLogicParseContext& p) {
        bool v = false;
        return p.GetBooleanTokenAsBool(v);
    };
    struct Case {
        char const* source;
        Read read;
        char const* line;
    };
    // The lines are compared in full, with the end column one past the token, so four characters
    // from column 1 give 1-5 and an empty input gives 1-1. The twenty nines are a valid integer
    // token but exceed even a 64-bit long.
    Case const cases[] = {
        {"'ab'", readString, "Src(1,1-5): error 101: Found ''ab'' when expecting 'String'."},
        {"\"ab\" + 5", readString, "Src(1,8-9): error 101: Found '5' when expecting 'String'."},
        {"", readString, "Src(1,1-1): error 101: Found 'End of File' when expecting 'String'."},
        {"x", readInteger, "Src(1,1-2): error 101: Found 'x' when expecting 'Integer value'."},
        {"- x", readInteger, "Src(1,3-4): error 101: Found 'x' when expecting 'Integer value'."},
        {"1.5", readInteger, "Src(1,1-4): error 101: Found '1.5' when expecting 'Integer value'."},
        {"99999999999999999999", readInteger,
         "Src(1,1-21): error 101: Found '99999999999999999999' when expecting 'Integer value'."},
        {"1", readBool, "Src(1,1-2): error 102: Found '1' when expecting 'TRUE' or 'FALSE'."},
        {"BOOL#1", readBool, "Src(1,1-7): error 102: Found 'BOOL#1' when expecting 'TRUE' or 'FALSE'."},
        {"", readBool, "Src(1,1-1): error 102: Found 'End of File' when expecting 'TRUE' or 'FALSE'."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        TextInputZVString input(c.source, "Src");
        COutputLogToRawList log;
        CLogicParseContext context(&input, &log);
        EXPECT_FALSE(c.read(context));
        // Fatal on a mismatch, because front() on an empty list would be undefined behaviour.
        ASSERT_EQ(log.GetLogEntries().size(), 1u);
        EXPECT_EQ(log.GetLogEntries().front().m_Type, COutputLog::LogTypeError);
        EXPECT_EQ(log.GetLogEntries().front().m_Text, c.line);
        EXPECT_EQ(context.GetErrorCount(), 1u);
    }
}

TEST(LogicParseContext, IntegerAndBooleanValues)
{
    struct IntegerCase {
        char const* source;
        long value;
    };
    // A sign is a token of its own, so spaces or a line end may stand between it and the digits.
    // The lowest 32-bit value is written as -2147483647L - 1 because 2147483648 does not fit a
    // 32-bit long before it is negated.
    IntegerCase const integers[] = {
        {"42", 42}, {" -7", -7}, {"+ 3", 3}, {"-\n12", -12}, {"16#FF", 16}, {"-2147483648", -2147483647L - 1},
    };
    for (auto const& c : integers) {
        SCOPED_TRACE(c.source);
        TextInputZVString input(c.source, "Src");
        COutputLogNull log;
        CLogicParseContext context(&input, &log);
        long value = 0;
        EXPECT_TRUE(context.GetIntegerTokenAsLong(value));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(context.GetErrorCount(), 0u);
    }
    struct BoolCase {
        char const* source;
        bool value;
    };
    BoolCase const bools[] = {{"TRUE", true}, {" false", false}, {"True;", true}};
    for (auto const& c : bools) {
        SCOPED_TRACE(c.source);
        TextInputZVString input(c.source, "Src");
        COutputLogNull log;
        CLogicParseContext context(&input, &log);
        // Starts as the opposite of the expected value, so a call that reports success without
        // storing anything fails.
        bool value = !c.value;
        EXPECT_TRUE(context.GetBooleanTokenAsBool(value));
        EXPECT_EQ(value, c.value);
    }
}

}  // namespace ZV_TEST_FILE_ID
