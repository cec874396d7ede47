// Standalone blocks of variables and code: parsed against the compiled
// modules, registered as entry points of the image and run.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CompilerFixture.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "UseModuleList.h"
#include "VariablesAndCodeBlock.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Compiles a one-variable module, parses a piece of text against it and compares the result, the
// block pointer and the log, then takes accepted blocks on to a run. ParseBlock is the shared
// first step; its result keeps the block alive while the running test checks it, adds it to the
// module map under an id and links. The order matters: the scopes come from compiled modules, the
// listing is read after linking, and the virtual machine finds the entry point by the same id in
// the loaded image.
char const* const Globals = "VAR_GLOBAL g : DINT; END_VAR";

// Success and the presence of a block are kept apart because empty text parses well and still
// yields no block.
struct ParsedBlock {
    bool ok;
    std::unique_ptr<CVariablesAndCodeBlock> block;
    std::string messages;
};

// The input name B becomes the prefix of the messages. The parser hands back a raw pointer, null
// until a block is made, and the returned struct takes ownership of it.
ParsedBlock ParseBlock(TestCompilation& c, char const* text)
{
    TextInputZVString input(text, "B");
    COutputLogToString log;
    CUseModuleList uses;
    CLogicParseContextEx context(c.m_pMap.get(), nullptr, &uses, &input, &log);
    c.m_pMap->AddAllModulesToScopeStack(context.ScopeStack());
    CVariablesAndCodeBlock* block = nullptr;
    bool const ok = CVariablesAndCodeBlock::ParseNewVariablesAndCodeBlock(context, block);
    return {ok, std::unique_ptr<CVariablesAndCodeBlock>(block), log.GetOutputLog()};
}

} // namespace

TEST(StandaloneCodeBlock, ParseResults)
{
    struct Case {
        char const* text;
        bool ok;
        bool block;
        char const* messages;
    };
    // Columns count from 1 and the end column lies one past the token: END_IF starts at column 9
    // and has six characters, hence 9-15. The STEP rows fail with an empty log, so an empty log
    // alone does not mean success.
    Case const cases[] = {
        {"", true, false, ""},
        {"  (* nothing *)  ", true, false, ""},
        {"g := 1;", true, true, ""},
        {"VAR t : INT; END_VAR t := 2;", true, true, ""},
        // Instruction List too; each of its lines ends with a line end.
        {"VAR t : INT; END_VAR\nLD 5\nST g\n", true, true, ""},
        {"g := 1; END_IF", false, false, "B(1,9-15): error 106: Syntax error near 'END_IF'.\n"},
        {"g := 1; 5", false, false, "B(1,9-10): error 106: Syntax error near '5'.\n"},
        {"STEP s1: END_STEP", false, false, ""},
        {"VAR t : INT; END_VAR INITIAL_STEP s1: END_STEP", false, false, ""},
        {"g := ;", false, false, "B(1,6-7): error 101: Found ';' when expecting 'Expression'.\n"},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("G", Globals);
        ASSERT_TRUE(c.Compile()) << c.Messages();
        ParsedBlock const parsed = ParseBlock(c, t.text);
        EXPECT_EQ(parsed.ok, t.ok) << t.text;
        EXPECT_EQ(parsed.block != nullptr, t.block) << t.text;
        EXPECT_EQ(parsed.messages, t.messages) << t.text;
    }
}

TEST(StandaloneCodeBlock, CompilesIntoTheImageAndRuns)
{
    struct Case {
        char const* text;
        int g;              // after one run of the block
        char const* code;   // the block's code
    };
    // The first row gives 2 * 21 = 42. In the CASE row g starts at 0, so the selector 0 * 2 misses
    // 10 and ELSE stores 2. In the last row RETURN emits its own RET at 4; the statement after it
    // still gets code but is not reached, so g stays 5.
    Case const cases[] = {
        {"VAR t : INT; END_VAR t := 2; g := t * 21;", 42,
         "0 INIT_TEMP_DATA Length 2\n1 LD INT#2\n2 PUSH\n3 LD ADDR Temp: Frame 0 Offset 0\n4 PTR ST INT (2)\n"
         "5 LD ADDR Temp: Frame 0 Offset 0\n6 PTR LD INT (2)\n7 PUSH\n8 LD DINT#21\n9 MUL\n10 PUSH\n"
         "11 LD ADDR Global: 0\n12 PTR ST DINT (4)\n13 RET\n"},
        // The selector temporary of a CASE lives in the block's temporary data.
        {"CASE g * 2 OF 10: g := 1; ELSE g := 2; END_CASE", 2,
         "0 INIT_TEMP_DATA Length 4\n1 LD ADDR Global: 0\n2 PTR LD DINT (4)\n3 PUSH\n4 LD DINT#2\n5 MUL\n6 PUSH\n"
         "7 LD ADDR Temp: Frame 0 Offset 0\n8 PTR ST DINT (4)\n9 LD ADDR Temp: Frame 0 Offset 0\n10 PTR LD DINT (4)\n"
         "11 PUSH\n12 LD DINT#10\n13 EQ\n14 JMPNZ @16\n15 JMP @21\n"
         "16 LD DINT#1\n17 PUSH\n18 LD ADDR Global: 0\n19 PTR ST DINT (4)\n20 JMP @25\n"
         "21 LD DINT#2\n22 PUSH\n23 LD ADDR Global: 0\n24 PTR ST DINT (4)\n25 RET\n"},
        {"g := 5; RETURN; g := 6;", 5,
         "0 LD DINT#5\n1 PUSH\n2 LD ADDR Global: 0\n3 PTR ST DINT (4)\n4 RET\n5 LD DINT#6\n6 PUSH\n"
         "7 LD ADDR Global: 0\n8 PTR ST DINT (4)\n9 RET\n"},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("G", Globals);
        ASSERT_TRUE(c.Compile()) << c.Messages();
        ParsedBlock parsed = ParseBlock(c, t.text);
        ASSERT_NE(parsed.block, nullptr) << t.text << ": " << parsed.messages;
        COutputLogToString log;
        CLogicSemanticContext semantic(&log);
        c.m_pMap->AddAllModulesToScopeStack(semantic);
        ASSERT_TRUE(parsed.block->SemanticCheck(semantic)) << log.GetOutputLog();
        ASSERT_TRUE(c.m_pMap->AddStandaloneCodeBlock("Binding", parsed.block.get(), 7));
        ASSERT_TRUE(c.Link()) << c.Messages();
        // Module G declares only a variable, so the whole instruction list is the block's code.
        CVMInstructionList const* list = c.m_pMap->GetInstructionList();
        EXPECT_EQ(CodeListing(list), t.code) << t.text;

        ImageRunner run;
        ASSERT_TRUE(run.Load(c.Image()));
        unsigned entry = 0;
        ASSERT_TRUE(run.Run().VM().FindStandaloneCodeBlock(7, entry));
        ASSERT_EQ(run.Run().Run(entry), 0u) << run.Run().Log().GetErrorLog();
        // g is the only global, hence offset 0.
        EXPECT_EQ(run.GlobalDINT(0), t.g) << t.text;
    }
}

}  // namespace ZV_TEST_FILE_ID
