// The recursive parsers are bounded: 256 nested parentheses or compound
// statements compile, one more is a syntax error at its first token.
#include <gtest/gtest.h>

#include <string>

#include "CompilerFixture.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// The text before the first parenthesis is 37 characters long, so parenthesis number k stands in
// column 37 + k. Number 257 is therefore reported at column 294. The last test also relies on this
// prefix length.
std::string Parentheses(int depth)
{
    return "PROGRAM P VAR x : DINT; END_VAR x := " + std::string(static_cast<std::size_t>(depth), '(') + "1" +
           std::string(static_cast<std::size_t>(depth), ')') + "; END_PROGRAM";
}

// Each "ABS(" adds four characters, so the parenthesis of call k stands in column 37 + 4 * k; for
// call 257 that is 1065.
std::string NestedCalls(int depth)
{
    std::string text = "PROGRAM P VAR x : DINT; END_VAR x := ";
    for (int i = 0; i < depth; ++i)
        text += "ABS(";
    return text + "1" + std::string(static_cast<std::size_t>(depth), ')') + "; END_PROGRAM";
}

// Even levels are IF and odd ones WHILE, and the second loop closes them from the inside out. The
// innermost assignment raises x towards 1000, where the WHILE conditions turn false, so the loops
// can end.
std::string NestedStatements(int depth)
{
    std::string text = "PROGRAM P VAR x : DINT; END_VAR\n";
    for (int i = 0; i < depth; ++i)
        text += i % 2 == 0 ? "IF x < 1000 THEN " : "WHILE x < 1000 DO ";
    text += "x := x + 1;";
    for (int i = depth - 1; i >= 0; --i)
        text += i % 2 == 0 ? " END_IF;" : " END_WHILE;";
    return text + "\nEND_PROGRAM";
}

} // namespace

TEST(NestingLimit, Parentheses)
{
    TestCompilation deepest;
    deepest.Module("M", Parentheses(256));
    EXPECT_TRUE(deepest.CompileAndLink()) << deepest.Messages();

    TestCompilation tooDeep;
    tooDeep.Module("M", Parentheses(257));
    EXPECT_FALSE(tooDeep.Compile());
    EXPECT_EQ(tooDeep.Messages().find("M(1,294-295): error 106: Syntax error near '('.\n"), 0u) << tooDeep.Messages();
}

// A call's "(" counts like a parenthesis; the error names the first one past
// the limit.
TEST(NestingLimit, CallParentheses)
{
    TestCompilation deepest;
    deepest.Module("M", NestedCalls(256));
    EXPECT_TRUE(deepest.CompileAndLink()) << deepest.Messages();

    TestCompilation tooDeep;
    tooDeep.Module("M", NestedCalls(257));
    EXPECT_FALSE(tooDeep.Compile());
    EXPECT_EQ(tooDeep.Messages().find("M(1,1065-1066): error 106: Syntax error near '('.\n"), 0u) << tooDeep.Messages();
}

TEST(NestingLimit, CompoundStatements)
{
    TestCompilation deepest;
    deepest.Module("M", NestedStatements(256));
    ASSERT_TRUE(deepest.CompileAndLink()) << deepest.Messages().substr(0, 400);
    ImageRunner run;
    ASSERT_TRUE(run.Load(deepest.Image()));
    run.Run().Run(0);

    TestCompilation tooDeep;
    tooDeep.Module("M", NestedStatements(257));
    EXPECT_FALSE(tooDeep.Compile());
    std::string const& messages = tooDeep.Messages();
    // Level index 256 is even, so the first statement past the limit is an IF. Comparing the two
    // positions requires this message to be the first error in the log.
    EXPECT_EQ(messages.find("error 106: Syntax error near 'IF'."), messages.find("error")) << messages.substr(0, 400);
}

TEST(NestingLimit, ParenthesesInsideDeepStatements)
{
    std::string text = NestedStatements(200);
    std::size_t const at = text.find("x := x + 1;");
    // Position 37 skips the program prefix, and 513 characters take 256 opening parentheses, the 1
    // and 256 closing ones. They replace the 11 characters of "x := x + 1;". With 200 statements
    // around them the sum is 456, yet this compiles, so the two kinds of nesting do not share one
    // limit of 256.
    text.replace(at, 11, Parentheses(256).substr(37, 256 * 2 + 1).insert(0, "x := ") + ";");
    TestCompilation c;
    c.Module("M", text);
    EXPECT_TRUE(c.CompileAndLink()) << c.Messages().substr(0, 400);
}

}  // namespace ZV_TEST_FILE_ID
