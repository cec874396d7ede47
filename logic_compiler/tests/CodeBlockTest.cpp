// Choosing the language of a body from its first tokens.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CodeBlock.h"
#include "CodeBlockST.h"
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

}  // namespace ZV_TEST_FILE_ID
