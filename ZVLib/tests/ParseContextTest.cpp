/*
 * Exercises CParseContext as the layer between the scanner and a parser: skipping blanks, pushing
 * tokens back, saving and restoring the position, skipping ahead, recognising keywords and logging
 * errors. The tests build a context on a text named "Src" plus a log, then compare delivered
 * tokens or exact log lines. SkipWSTexts drains a context to its end, which also makes pushed-back
 * tokens and restored state visible as a plain list of texts.
 */
#include "ParseContext.h"
#include "TextInputZVString.h"

#include "OutputLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// The token texts GetNextTokenSkipWS delivers, up to and including the end.
std::vector<std::string> SkipWSTexts(CParseContext& context)
{
    std::vector<std::string> out;
    CParseToken token;
    // Bounded so that a context which keeps delivering tokens fails the comparison instead of
    // looping forever.
    for (int i = 0; i < 50; ++i) {
        int const type = context.GetNextTokenSkipWS(token);
        // The end gets a marker of its own, because its token text is empty and would look like an
        // ordinary empty token.
        out.push_back(type == ParseTokenEOF ? "<EOF>" : token.Text());
        if (type == ParseTokenEOF)
            break;
    }
    return out;
}

} // namespace

TEST(ParseContext, SkippingWhitespaceAndLineEnds)
{
    struct Case {
        char const* text;
        bool raw;
        bool newLineIsWhitespace;
        std::vector<std::string> expected;
    };
    // When line ends count as tokens, a carriage return from a raw input is still skipped as
    // whitespace: "\r\n" delivers just "\n" and then the end.
    Case const cases[] = {
        {"a \n b\t", false, true, {"a", "b", "<EOF>"}},
        {"a \n b\t", false, false, {"a", "\n", "b", "<EOF>"}},
        {"\r\n", true, true, {"<EOF>"}},
        {"\r\n", true, false, {"\n", "<EOF>"}},
        {"", false, true, {"<EOF>"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(std::string(c.text)) << " " << c.newLineIsWhitespace);
        TextInputZVString input(c.text, "Src");
        input.SetRawLineEnds(c.raw);
        COutputLogNull log;
        CParseContext context(&input, &log);
        // Checks the default before the next line overrides it: a new context treats line ends as
        // whitespace.
        EXPECT_TRUE(context.GetNewLineIsWhitespace());
        context.SetNewLineIsWhitespace(c.newLineIsWhitespace);
        EXPECT_EQ(SkipWSTexts(context), c.expected);
        EXPECT_EQ(context.GetSource(), &input);
    }
}

TEST(ParseContext, PushedBackTokensComeBackLastFirst)
{
    TextInputZVString input("a b c", "Src");
    COutputLogNull log;
    CParseContext context(&input, &log);
    CParseToken a, b, c;
    // Two reads leave "c" unread in the input, so the final list mixes pushed-back tokens with
    // newly scanned ones.
    context.GetNextTokenSkipWS(a);
    context.GetNextTokenSkipWS(b);
    context.ReplaceToken(std::move(a));
    context.ReplaceToken(std::move(b));

    CParseToken endToken;
    // Had the context kept this token, it would come back first as the latest push, and the list
    // below would stop at once with a single "<EOF>".
    endToken.SetType(ParseTokenEOF);
    context.ReplaceToken(std::move(endToken)); // dropped

    // The pushed-back tokens form a stack: a went in before b, so b comes out first, and scanning
    // resumes at c when the stack is empty.
    EXPECT_EQ(SkipWSTexts(context), (std::vector<std::string>{"b", "a", "c", "<EOF>"}));
}

TEST(ParseContext, RestoredStateRepeatsTokensAndPushBacks)
{
    TextInputZVString input("x\r\ny z", "Src");
    COutputLogNull log;
    CParseContext context(&input, &log);
    CParseToken token;
    context.GetNextTokenSkipWS(token); // x
    context.GetNextTokenSkipWS(token); // y, after the line end
    // Pushing y back before saving means the state has to cover the pushed-back token as well as
    // the input position.
    context.ReplaceToken(std::move(token));

    CParseContext::ParseState state;
    context.SaveState(state);
    // This run uses up the pushed-back y and moves the input to its end, so RestoreState has to
    // bring back both for the second run to match. The x was consumed before the save and does not
    // return.
    std::vector<std::string> const first = SkipWSTexts(context);
    EXPECT_EQ(first, (std::vector<std::string>{"y", "z", "<EOF>"}));
    context.RestoreState(state);
    EXPECT_EQ(SkipWSTexts(context), first);
}

TEST(ParseContext, SkipToBeforeTokenStopsBeforeTheWantedToken)
{
    struct Case {
        char const* text;
        int type1;
        int type2;
        int nextType; // what GetNextToken delivers after skipping
    };
    // With two wanted types the earlier one in the text wins: "a ) b ; c" stops at the
    // parenthesis. If no wanted token follows, skipping stops at the end of input. A line end can
    // be a target although the context treats it as whitespace by default.
    Case const cases[] = {
        {"a b ; c", ';', ';', ';'},
        {"a ) b ; c", ';', ')', ')'},
        {"a b c", ';', ';', ParseTokenEOF},
        {"a\nb", ParseTokenEndOfLine, ParseTokenEndOfLine, ParseTokenEndOfLine},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        TextInputZVString input(c.text, "Src");
        COutputLogNull log;
        CParseContext context(&input, &log);
        // Equal types in a row select the overload with one argument, so both overloads are
        // covered by one table.
        if (c.type1 == c.type2)
            context.SkipToBeforeToken(c.type1);
        else
            context.SkipToBeforeToken(c.type1, c.type2);
        CParseToken token;
        // Reads with GetNextToken, not the whitespace-skipping variant, which would pass over the
        // line end that the last row waits for.
        EXPECT_EQ(context.GetNextToken(token), c.nextType);
    }
}

TEST(ParseContext, KeywordTableTranslatesIdentifiers)
{
    // The entries are in alphabetical order without regard to case, and their spelling is mixed on
    // purpose of the comparison: "stop" must find "Stop" and "xOn" must find "XON".
    static TokenKeyword const keywords[] = {
        {"BAUD", 300}, {"DATA", 301}, {"parity", 302}, {"Stop", 303}, {"XON", 304},
    };
    struct Case {
        char const* text;
        int type;
    };
    // The words that must stay identifiers are a prefix of an entry (BAU), one sorting before the
    // first entry (AAA), one after the last (ZZZ), and one in between (other).
    Case const cases[] = {
        {"baud", 300}, {"DATA", 301}, {"PARITY", 302}, {"stop", 303}, {"xOn", 304},
        {"other", ParseTokenIdentifier}, {"BAU", ParseTokenIdentifier}, {"ZZZ", ParseTokenIdentifier},
        {"AAA", ParseTokenIdentifier},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        TextInputZVString input(c.text, "Src");
        COutputLogNull log;
        CParseContext context(&input, &log);
        CParseToken token;
        context.GetNextTokenSkipWS(token);
        // Without a table nothing changes.
        context.TranslateIdentifierToken(token);
        EXPECT_EQ(token.Type(), ParseTokenIdentifier);
        // The count has to match the number of entries in the table above. The same token is then
        // translated again, which works because the first call left its type at identifier.
        context.SetIdentifierTokens(keywords, 5);
        context.TranslateIdentifierToken(token);
        EXPECT_EQ(token.Type(), c.type);
    }
}

TEST(ParseContext, StandardErrorsLogTheirMessagesAtTheToken)
{
    using Log = std::function<void(CParseContext&, CParseToken const&)>;
    // The stored function picks the logging method and its arguments, so a single loop can check
    // methods with different signatures.
    struct Case {
        char const* text; // the token is the first non-blank one of this text
        Log log;
        char const* line;
    };
    // The prefix holds the line and the start and end columns, the end being one past the token:
    // "cd" after two blanks gives (1,3-5). At the end of input the range is empty, as in (1,1-1),
    // and most messages put 'End of File' where the token text would be.
    Case const cases[] = {
        {"  cd", [](CParseContext& p, CParseToken const& t) { p.LogUnexpectedTokenError(t, ";"); },
         "Src(1,3-5): error 101: Found 'cd' when expecting ';'."},
        {"", [](CParseContext& p, CParseToken const& t) { p.LogUnexpectedTokenError(t, ";"); },
         "Src(1,1-1): error 101: Found 'End of File' when expecting ';'."},
        {"x", [](CParseContext& p, CParseToken const& t) { p.LogUnexpectedTokenError(t, "a", "b"); },
         "Src(1,1-2): error 102: Found 'x' when expecting 'a' or 'b'."},
        {"x", [](CParseContext& p, CParseToken const& t) { p.LogUnexpectedTokenError(t, "a", "b", "c"); },
         "Src(1,1-2): error 103: Found 'x' when expecting 'a', 'b' or 'c'."},
        {"\n\nEND", [](CParseContext& p, CParseToken const& t) { p.LogMissingTokenBeforeError(t, ";"); },
         "Src(3,1-4): error 104: Missing ';' before 'END'."},
        {")", [](CParseContext& p, CParseToken const& t) { p.LogMissingTokenAfterError(t, "("); },
         "Src(1,1-2): error 105: Missing '(' after ')'."},
        {">=", [](CParseContext& p, CParseToken const& t) { p.LogSyntaxError(t); },
         "Src(1,1-3): error 106: Syntax error near '>='."},
        {"", [](CParseContext& p, CParseToken const& t) { p.LogSyntaxError(t); },
         "Src(1,1-1): error 106: Syntax error near 'End of File'."},
        {"zz", [](CParseContext& p, CParseToken const& t) { p.LogUnexpectedExtraTokenError(t); },
         "Src(1,1-3): error 107: Unexpected extra token 'zz' ignored."},
        // No "End of File" here: the extra token's own (empty) text.
        {"", [](CParseContext& p, CParseToken const& t) { p.LogUnexpectedExtraTokenError(t); },
         "Src(1,1-1): error 107: Unexpected extra token '' ignored."},
        {"x", [](CParseContext& p, CParseToken const& t) { p.LogMissingKeywordBeforeError(t, "THEN"); },
         "Src(1,1-2): error 108: Missing keyword 'THEN' before 'x'."},
        {"", [](CParseContext& p, CParseToken const& t) { p.LogMissingKeywordBeforeError(t, "END_IF"); },
         "Src(1,1-1): error 108: Missing keyword 'END_IF' before 'End of File'."},
        {"7", [](CParseContext& p, CParseToken const& t) { p.LogExpectedOneOfError(t, "N, E, O"); },
         "Src(1,1-2): error 109: Unexpected token '7', expected one of: N, E, O."},
        {"", [](CParseContext& p, CParseToken const& t) { p.LogExpectedOneOfError(t, "a, b"); },
         "Src(1,1-1): error 109: Unexpected token 'End of File', expected one of: a, b."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        TextInputZVString input(c.text, "Src");
        COutputLogToRawList log;
        CParseContext context(&input, &log);
        CParseToken token;
        context.GetNextTokenSkipWS(token);
        c.log(context, token);
        // A fatal check, since front() on an empty list below would be undefined behaviour.
        ASSERT_EQ(log.GetLogEntries().size(), 1u);
        EXPECT_EQ(log.GetLogEntries().front().m_Type, COutputLog::LogTypeError);
        EXPECT_EQ(log.GetLogEntries().front().m_Text, c.line);
        // The context keeps its own counts next to the log; an error must not raise the warning
        // count.
        EXPECT_EQ(context.GetErrorCount(), 1u);
        EXPECT_EQ(context.GetWarningCount(), 0u);
    }
}

TEST(ParseContext, DowngradedAndUnlocatedErrors)
{
    TextInputZVString input("x", "Src");
    COutputLogToRawList log;
    CParseContext context(&input, &log);
    CParseToken token;
    context.GetNextTokenSkipWS(token);
    // Downgrading changes the word in the message, the entry type and the counter that goes up.
    // The number 106 and the rest of the text stay the same.
    context.SetDowngradeErrorsToWarnings(true);
    context.LogSyntaxError(token);
    ASSERT_EQ(log.GetLogEntries().size(), 1u);
    EXPECT_EQ(log.GetLogEntries().back().m_Type, COutputLog::LogTypeWarning);
    EXPECT_EQ(log.GetLogEntries().back().m_Text, "Src(1,1-2): warning 106: Syntax error near 'x'.");
    EXPECT_EQ(context.GetErrorCount(), 0u);
    EXPECT_EQ(context.GetWarningCount(), 1u);

    // A token of an unnamed text has no place to print.
    TextInputZVString unnamed(std::string("y"), std::string());
    CParseToken bare("y", CErrorLocationTextRange());
    // A second context on the same log. The downgrade was set on the first one, so this one
    // reports an error again, and back() picks out its entry.
    CParseContext other(&unnamed, &log);
    other.LogSyntaxError(bare);
    // Without a source name the location prefix is dropped and the line starts with a capital
    // "Error".
    EXPECT_EQ(log.GetLogEntries().back().m_Text, "Error 106: Syntax error near 'y'.");
}

}  // namespace ZV_TEST_FILE_ID
