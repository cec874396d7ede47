/*
 * Checks how report template text is split into text, comment and instruction tokens. ReportTokens
 * feeds a string through TextReportParseContext and collects what GetReportToken returns until end
 * of input, so the table cases can compare whole token lists. The last test also looks at token
 * locations and at the single markers that GetNextReportToken delivers.
 */
#include "TextInputZVString.h"
#include "TextReportParseContext.h"

#include "OutputLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

struct Token {
    int type;
    std::string text;
    bool terminated;
    bool operator==(Token const& o) const { return type == o.type && text == o.text && terminated == o.terminated; }
};

// Lets GoogleTest print readable tokens when two lists differ.
std::ostream& operator<<(std::ostream& os, Token const& t)
{
    return os << "{" << t.type << ", \"" << t.text << "\", " << t.terminated << "}";
}

std::vector<Token> ReportTokens(std::string const& text)
{
    TextInputZVString input(text, "Report");
    COutputLogNull log;
    TextReportParseContext context(&input, &log);
    std::vector<Token> out;
    // The limit of 100 ends the test even if end of input is never reported; the longest case here
    // yields four tokens.
    for (int i = 0; i < 100; ++i) {
        CParseToken token;
        int const type = context.GetReportToken(token);
        EXPECT_EQ(type, token.Type());
        if (type == ParseTokenEOF)
            break;
        // The end-of-input token is not stored, so an empty template gives an empty list.
        out.push_back({type, token.Text(), token.IsTerminated()});
    }
    return out;
}

constexpr int Text = TextReportParseContext::ReportTokenText;
constexpr int Comment = TextReportParseContext::ReportTokenComment;
constexpr int Instruction = TextReportParseContext::ReportTokenInstruction;

} // namespace

TEST(TextReportParseContext, SplitsTemplates)
{
    struct Case {
        char const* text;
        std::vector<Token> tokens;
    };
    // The opening marker decides the token: inside a comment <?x?> is plain content, and inside an
    // instruction <!-- is. An end marker with no opening one stays text, and a token cut off by
    // the end of input has terminated set to false.
    Case const cases[] = {
        {"a<b<!--c-->d<?e?>",
         {{Text, "a<b", true}, {Comment, "<!--c-->", true}, {Text, "d", true}, {Instruction, "<?e?>", true}}},
        {"x <!-x y", {{Text, "x <!-x y", true}}},
        {"<!--x", {{Comment, "<!--x", false}}},
        {"<?x ?", {{Instruction, "<?x ?", false}}},
        {"<<!-- a\n b --> ?> -->", {{Text, "<", true}, {Comment, "<!-- a\n b -->", true}, {Text, " ?> -->", true}}},
        {"<!-- <?x?> -->", {{Comment, "<!-- <?x?> -->", true}}},
        {"<? <!-- ?>", {{Instruction, "<? <!-- ?>", true}}},
        {"a->b--c<=d<>e", {{Text, "a->b--c<=d<>e", true}}},
        {"<!---->", {{Comment, "<!---->", true}}},
        {"", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReportTokens(c.text), c.tokens);
    }
}

TEST(TextReportParseContext, MarkersAndRanges)
{
    TextInputZVString input("ab\n<!--c-->", "Report");
    COutputLogNull log;
    TextReportParseContext context(&input, &log);

    CParseToken token;
    ASSERT_EQ(context.GetReportToken(token), TextReportParseContext::ReportTokenText);
    ASSERT_EQ(context.GetReportToken(token), TextReportParseContext::ReportTokenComment);
    EXPECT_EQ(token.Location().GetStart().GetLine(), 2);
    EXPECT_EQ(token.Location().GetStart().GetColumn(), 1);
    EXPECT_EQ(token.Location().GetEnd().GetLine(), 2);
    EXPECT_EQ(token.Location().GetEnd().GetColumn(), 9);
    EXPECT_EQ(context.GetReportToken(token), ParseTokenEOF);

    TextInputZVString raw("<!--?>-->x", "Report");
    TextReportParseContext markers(&raw, &log);
    std::vector<int> types;
    for (int i = 0; i < 10; ++i) {
        // Unlike GetReportToken, this call does not join a comment into one token, so the ?>
        // inside it shows up as a marker of its own.
        int const type = markers.GetNextReportToken(token);
        types.push_back(type);
        if (type == ParseTokenEOF)
            break;
    }
    EXPECT_EQ(types, (std::vector<int>{TextReportParseContext::ReportTokenCommentStart,
                                       TextReportParseContext::ReportTokenInstructionEnd,
                                       TextReportParseContext::ReportTokenCommentEnd, ParseTokenIdentifier,
                                       ParseTokenEOF}));
}

}  // namespace ZV_TEST_FILE_ID
