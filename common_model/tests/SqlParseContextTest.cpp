/*
 * Checks the SQL tokenizer, its reserved-word table and the decoder for Unicode literals. Text is
 * turned into a list of token type, text and terminated state, which is compared with the expected
 * list. Token numbers are partly written as literals, so renumbering the constants makes tests
 * fail even where the names still agree. The decoder is tested separately because the tokenizer
 * passes escapes through undecoded.
 */
#include "SqlParseContext.h"

#include "ErrorLog.h"
#include "OutputLog.h"
#include "SqlUnicodeParser.h"
#include "TextInputZVString.h"
#include "ZVUtf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

struct Token {
    int m_Type;
    std::string m_Text;
    // Defaults to true so that expected lists need to mention only the tokens left open at the end
    // of input.
    bool m_bTerminated = true;
    bool operator==(Token const& other) const
    {
        return m_Type == other.m_Type && m_Text == other.m_Text && m_bTerminated == other.m_bTerminated;
    }
};

// Lets a failed comparison print readable tokens, with "open" marking an unterminated one.
std::ostream& operator<<(std::ostream& os, Token const& t)
{
    return os << "{" << t.m_Type << ", \"" << t.m_Text << "\"" << (t.m_bTerminated ? "" : ", open") << "}";
}

std::vector<Token> Tokenize(std::string const& text)
{
    TextInputZVString input(text, "Test");
    COutputLogNull log;
    CSqlParseContext context(&input, &log);
    std::vector<Token> tokens;
    CParseToken token;
    // GetNextSQLToken also delivers comments, which GetSQLToken would drop. The end marker stops
    // the loop and is not part of the list.
    while (context.GetNextSQLToken(token) != ParseTokenEOF)
        tokens.push_back({token.Type(), token.Text(), token.IsTerminated()});
    return tokens;
}

} // namespace

TEST(SqlParseContext, Tokens)
{
    struct Case {
        char const* m_pText;
        std::vector<Token> m_Expected;
    };
    // Single characters use their own code as type. A number must begin with a digit, so .5
    // becomes a dot and the integer 5, whereas 1. is a real. U& starts a literal only if a quote
    // follows directly; otherwise U, & and the rest are separate tokens. A line comment ends
    // before the newline.
    Case const cases[] = {
        {"select", {{SqlRW_SELECT, "select"}}},
        {"SELECT", {{227, "SELECT"}}},
        {"Select", {{227, "Select"}}},
        {"SELECTED", {{ParseTokenIdentifier, "SELECTED"}}},
        {"char_length CHARACTER_LENGTH", {{SqlRW_CHAR_LENGTH, "char_length"}, {SqlRW_CHARACTER_LENGTH, "CHARACTER_LENGTH"}}},
        {"_a1_b x_2", {{ParseTokenIdentifier, "_a1_b"}, {ParseTokenIdentifier, "x_2"}}},
        {"1.5E-3", {{SqlTokenReal, "1.5E-3"}}},
        {"1.5e+3 2e7", {{SqlTokenReal, "1.5e+3"}, {SqlTokenReal, "2e7"}}},
        {"1.", {{SqlTokenReal, "1."}}},
        {"42", {{SqlTokenInteger, "42"}}},
        {"12abc", {{SqlTokenInteger, "12"}, {ParseTokenIdentifier, "abc"}}},
        {".5", {{'.', "."}, {SqlTokenInteger, "5"}}},
        {"a -- note", {{ParseTokenIdentifier, "a"}, {SqlTokenSimpleComment, "-- note"}}},
        {"-- one\nb", {{SqlTokenSimpleComment, "-- one"}, {ParseTokenIdentifier, "b"}}},
        {"a - b", {{ParseTokenIdentifier, "a"}, {'-', "-"}, {ParseTokenIdentifier, "b"}}},
        {"/* x **/y", {{SqlTokenBracketedComment, "/* x **/"}, {ParseTokenIdentifier, "y"}}},
        {"/* x", {{SqlTokenBracketedComment, "/* x", false}}},
        {"a / b", {{ParseTokenIdentifier, "a"}, {'/', "/"}, {ParseTokenIdentifier, "b"}}},
        {"'a'||\"b\"", {{ParseTokenSingleQuoteString, "'a'"}, {SqlTokenConcatenation, "||"}, {ParseTokenDoubleQuoteString, "\"b\""}}},
        {"a | b", {{ParseTokenIdentifier, "a"}, {'|', "|"}, {ParseTokenIdentifier, "b"}}},
        {"'it''s'", {{ParseTokenSingleQuoteString, "'it''s'"}}},
        {"U&\"a\\0041\"", {{SqlTokenUnicodeDelimitedIdentifier, "U&\"a\\0041\""}}},
        {"u&'x' z", {{SqlTokenUnicodeString, "u&'x'"}, {ParseTokenIdentifier, "z"}}},
        {"U&'open", {{SqlTokenUnicodeString, "U&'open", false}}},
        {"U & x", {{ParseTokenIdentifier, "U"}, {'&', "&"}, {ParseTokenIdentifier, "x"}}},
        {"U&x", {{ParseTokenIdentifier, "U"}, {'&', "&"}, {ParseTokenIdentifier, "x"}}},
        {"null True", {{SqlRW_NULL, "null"}, {SqlRW_TRUE, "True"}}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Tokenize(c.m_pText), c.m_Expected) << c.m_pText;
}

TEST(SqlParseContext, GetSQLTokenSkipsComments)
{
    // Both comment styles lie between the names, so the two calls must step over them to reach x
    // and y.
    TextInputZVString input("/* a */ x -- b\n y", "Test");
    COutputLogNull log;
    CSqlParseContext context(&input, &log);
    CParseToken token;
    EXPECT_EQ(context.GetSQLToken(token), ParseTokenIdentifier);
    EXPECT_EQ(token.Text(), "x");
    EXPECT_EQ(context.GetSQLToken(token), ParseTokenIdentifier);
    EXPECT_EQ(token.Text(), "y");
    EXPECT_EQ(context.GetSQLToken(token), ParseTokenEOF);
}

TEST(SqlParseContext, ReservedWordTable)
{
    unsigned count = 0;
    TokenKeyword const* words = CSqlParseContext::GetReservedWords(count);
    ASSERT_EQ(count, 90u);
    // The keyword search is a binary search in strcasecmp order.
    for (unsigned i = 0; i < count; ++i) {
        // Types run without gaps from 157 to 246, so a word's position plus 157 is its type.
        // Inserting a word shifts the numbers of those after it.
        EXPECT_EQ(words[i].m_Type, static_cast<int>(157 + i)) << words[i].m_pKeyword;
        if (i > 0) {
            // Strictly less also rules out duplicates, which a binary search could not tell apart.
            EXPECT_LT(strcasecmp(words[i - 1].m_pKeyword, words[i].m_pKeyword), 0) << words[i].m_pKeyword;
        }
    }
    struct Fixed { char const* m_pWord; int m_Type; };
    // Literal numbers catch a shift that moves table and constants together; DATE, for instance,
    // is at position 20, giving 177.
    Fixed const fixed[] = {{"ALL", 157}, {"DATE", 177}, {"FALSE", 188}, {"INTERVAL", 199}, {"NULL", 212},
                           {"TIME", 233}, {"TIMESTAMP", 234}, {"TRUE", 238}, {"YEAR", 246}};
    for (Fixed const& f : fixed) {
        std::vector<Token> const tokens = Tokenize(f.m_pWord);
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0].m_Type, f.m_Type) << f.m_pWord;
    }
    // strcasecmp compares lowercase letters, where the underscore (95) sorts before a (97). Sorted
    // by capitals, A (65) would come first and the two words would swap places.
    EXPECT_LT(SqlRW_CHAR_LENGTH, SqlRW_CHARACTER_LENGTH);
}

TEST(SqlParseContext, TokenNames)
{
    EXPECT_STREQ(CSqlParseContext::GetTokenName(150), "SQLInteger");
    EXPECT_STREQ(CSqlParseContext::GetTokenName(151), "SQLReal");
    EXPECT_STREQ(CSqlParseContext::GetTokenName(154), "Concatenation");
    EXPECT_STREQ(CSqlParseContext::GetTokenName(156), "Unicode Delimited Identifier");
    // Reserved words share one generic name, so the word itself has to be taken from the token
    // text.
    EXPECT_STREQ(CSqlParseContext::GetTokenName(246), "ReservedWord");
    EXPECT_STREQ(CSqlParseContext::GetTokenName(6), "Identifier");
}

TEST(SqlUnicodeParser, Escapes)
{
    struct Case {
        char const* m_pText;
        bool m_bOk;
        std::string m_Expected;
    };
    // An escape takes four hex digits, or six after a plus sign: \+01F600 becomes the four UTF-8
    // bytes F0 9F 98 80. Too few digits, a non-hex digit or a lone backslash at the end fail. A
    // missing closing quote does not; the tokenizer reports that through IsTerminated.
    Case const cases[] = {
        {"U&'a\\0041'", true, "aA"},
        {"U&'\\+01F600'", true, "\xF0\x9F\x98\x80"},
        {"U&'\\\\x'", true, "\\x"},
        {"U&'abc", true, "abc"},
        {"U&'\\00G1'", false, ""},
        {"U&'\\+01F6'", false, ""},
        {"U&'\\", false, ""},
    };
    for (Case const& c : cases) {
        TextInputZVString input(c.m_pText, "Test");
        CErrorLogToMessageList log;
        CSqlUnicodeParser parser(input, log);
        std::string out;
        EXPECT_EQ(parser.GetString(out), c.m_bOk) << c.m_pText;
        // The output is compared only on success; after a failure the test relies on the return
        // value and error 300.
        if (c.m_bOk) {
            EXPECT_EQ(out, c.m_Expected) << c.m_pText;
            EXPECT_EQ(log.GetErrorCount(), 0u);
        } else {
            ASSERT_NE(log.GetFirstMessage(), nullptr) << c.m_pText;
            EXPECT_EQ(log.GetFirstMessage()->m_Code, 300) << c.m_pText;
        }
    }
}

}  // namespace ZV_TEST_FILE_ID
