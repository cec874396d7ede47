// The compiler's token reader: comments as descriptions, and the identifier
// chain in front of a position that editor queries complete.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "LogicParseContextEx.h"
#include "OutputLog.h"
#include "TextInputZVString.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(LogicParseContextEx, CommentsAreSkippedAndKept)
{
    TextInputZVString input("(* the speed *) speed // trailing\n{FOO} :", "T");
    COutputLogToString log;
    CLogicParseContextEx context(&input, &log);
    CLogicToken token;
    EXPECT_EQ(context.GetToken(token), ParseTokenIdentifier);
    EXPECT_EQ(token.Text(), "speed");
    std::string comment;
    context.GetCurrentComment(comment);
    EXPECT_EQ(comment, "the speed");
    // Fetching the comment also empties it, so a second fetch with no token read in between gives
    // an empty string.
    context.GetCurrentComment(comment);
    EXPECT_EQ(comment, "");
    EXPECT_EQ(context.GetToken(token), ':');
    EXPECT_EQ(log.GetOutputLog(), "T(2,2-5): warning 403: Pragma 'FOO', not supported.\n");
    std::string trailing;
    context.GetCurrentComment(trailing);
    EXPECT_EQ(trailing, "trailing");
}

TEST(LogicParseContextEx, IdentifierChain)
{
    struct Case {
        char const* text;
        char const* chain;   // token texts joined
        bool result;
    };
    Case const cases[] = {
        {"x := a.b", "a.b", true},
        {"x := arr[i + 1].m", "arr.m", true},
        {"y := Colour#", "Colour#", true},
        {"z := plain", "plain", false},
        {"w := ]", "", false},
    };
    for (Case const& t : cases) {
        TextInputZVString input(t.text, "T");
        COutputLogNull log;
        CParseContext raw(&input, &log);
        std::list<CParseToken> tokens;
        CParseToken token;
        while (raw.GetNextTokenSkipWS(token) != ParseTokenEOF)
            tokens.push_back(token);
        std::list<CParseToken> chain;
        // The subscript in arr[i + 1].m is stepped over, leaving arr.m. A single name still fills
        // the chain but returns false, so false does not mean that the chain is empty.
        bool const result = CLogicParseContextEx::ExtractIdentifierChain(tokens, chain);
        std::string joined;
        for (CParseToken const& part : chain)
            joined += part.Text();
        EXPECT_EQ(result, t.result) << t.text;
        EXPECT_EQ(joined, t.chain) << t.text;
    }
}

}  // namespace ZV_TEST_FILE_ID
