// Choosing the language of a body from its first tokens.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CodeBlock.h"
#include "CodeBlockST.h"
#include "CompilerFixture.h"
#include "LogicParseContextEx.h"
#include "OutputLog.h"
#include "TextInputZVString.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(CodeBlock, InstructionListIsRecognisedFromTwoTokens)
{
    struct Case {
        char const* text;
        bool il;
    };
    Case const cases[] = {
        {"LD x", true},        {"ld 5", true},          {"Start: LD x", true},    {"ST x", true},
        {"r %'Tank'", true},    {"xor TRUE", true},      {"ADD T#1s", true},       {"LD 'text'", true},
        {"LD := 5;", false},   {"ADD(1, 2)", false},    {"S[1] := TRUE;", false}, {"S 5", false},
        {"LDN x", false},      {"JMP Start", false},    {"GT 5", false},          {"5 LD", false},
        {"x := 1;", false},    {"IF x THEN", false},
    };
    for (Case const& t : cases) {
        TextInputZVString input(t.text, "E");
        COutputLogToString log;
        CLogicParseContextEx context(&input, &log);
        CLogicToken first, second;
        context.GetToken(first);
        context.GetToken(second);
        EXPECT_EQ(CodeBlock::IsILTokens(first, second), t.il) << t.text;
    }
}

TEST(CodeBlock, SelectionByFlags)
{
    struct Case {
        char const* text;
        int flags;
        bool block;            // a block is returned
        char const* next;      // the token the caller reads next
    };
    Case const cases[] = {
        // A chart where none is allowed: no block, no message, the keyword consumed.
        {"STEP s1: END_STEP END_FUNCTION", CodeBlock::AllowST | CodeBlock::AllowIL, false, "s1"},
        {"INITIAL_STEP s1: END_STEP", CodeBlock::AllowST | CodeBlock::AllowIL, false, "s1"},
        {"ACTION a: END_ACTION", CodeBlock::AllowST | CodeBlock::AllowIL, false, "a"},
        {"TRANSITION FROM s1 TO s2 := TRUE; END_TRANSITION", CodeBlock::AllowST | CodeBlock::AllowIL, false, "FROM"},
        // Instruction List where it is not allowed: no block, both tokens consumed.
        {"LD x ST y", CodeBlock::AllowST, false, "ST"},
        // Structured Text is always possible; an empty body is an empty block.
        {"END_FUNCTION", CodeBlock::AllowST, true, "END_FUNCTION"},
        {"x := 1; END_FUNCTION", CodeBlock::AllowST, true, "END_FUNCTION"},
    };
    for (Case const& t : cases) {
        TextInputZVString input(t.text, "E");
        COutputLogToString log;
        CLogicParseContextEx context(&input, &log);
        std::unique_ptr<CodeBlock> block(CodeBlock::ParseNewCodeBlock(context, t.flags, nullptr));
        EXPECT_EQ(block != nullptr, t.block) << t.text;
        EXPECT_EQ(log.GetOutputLog(), "") << t.text;
        CLogicToken next;
        context.GetToken(next);
        EXPECT_EQ(next.Text(), t.next) << t.text;
    }
}

TEST(CodeBlock, EmptyBodyIsAnEmptyStructuredTextBlock)
{
    TextInputZVString input("END_PROGRAM", "E");
    COutputLogToString log;
    CLogicParseContextEx context(&input, &log);
    std::unique_ptr<CodeBlock> block(CodeBlock::ParseNewCodeBlock(context, 7, nullptr));
    auto const* st = dynamic_cast<CodeBlockST const*>(block.get());
    ASSERT_NE(st, nullptr);
    EXPECT_TRUE(st->GetStatements().empty());
}

TEST(CodeBlock, ChartKeywordsEndTheBodyOfFunctionsAndBlocks)
{
    // Only a PROGRAM may hold a chart. In a FUNCTION or FUNCTION_BLOCK the
    // body selection gives no block and no message; the unit's parser then
    // reports the token after the keyword where it expects the unit's end.
    struct Unit {
        char const* head;
        char const* end;
    };
    Unit const units[] = {
        {"FUNCTION F : BOOL\nVAR_INPUT x : BOOL; END_VAR\n", "END_FUNCTION"},
        {"FUNCTION_BLOCK FB\nVAR_INPUT x : BOOL; END_VAR\n", "END_FUNCTION_BLOCK"},
    };
    struct Body {
        char const* text;
        char const* found;   // the message up to "when expecting"
    };
    Body const bodies[] = {
        {"STEP S1: END_STEP", "M(3,6-8): error 101: Found 'S1'"},
        {"INITIAL_STEP S1: END_STEP", "M(3,14-16): error 101: Found 'S1'"},
        {"ACTION A1: x := TRUE; END_ACTION", "M(3,8-10): error 101: Found 'A1'"},
        {"TRANSITION FROM S1 TO S2 := x; END_TRANSITION", "M(3,12-16): error 101: Found 'FROM'"},
    };
    for (Unit const& unit : units) {
        for (Body const& body : bodies) {
            TestCompilation c;
            c.Module("M", std::string(unit.head) + body.text + "\n" + unit.end + "\n");
            EXPECT_FALSE(c.Compile()) << unit.end << ": " << body.text;
            EXPECT_EQ(c.Messages(), std::string(body.found) + " when expecting '" + unit.end + "'.\n")
                << body.text;
        }
    }
}

}  // namespace ZV_TEST_FILE_ID
