// Standalone expressions: checked against an expected type, folded to a
// constant, entered by id and evaluated by the virtual machine.
#include <gtest/gtest.h>

#include <memory>

#include "CompilerFixture.h"
#include "Expr.h"
#include "TextInputZVString.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "TextOutputString.h"
#include "VMInstructionList.h"
#include "VariablesAndCodeBlock.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Parses an expression against the modules of a compilation, and the tests then add it under an
// id, link, load the image and evaluate it by that id. Parse supplies two names that show up in
// messages: "Expr" as the source of a position and "Speed" as the field whose type is checked. It
// owns what the parser returns, and a refused text gives null with the reason in the log. Tests
// that add the expression by raw pointer hold it until after linking. Globals an expression reads
// have their initial values unless a program ran before it on the same runner.
std::unique_ptr<CExpr> Parse(TestCompilation& c, char const* text, ElementaryType expected, CErrorLog& log)
{
    TextInputZVString input(text, "Expr");
    return std::unique_ptr<CExpr>(c.m_pMap->ParseStandaloneExpression("Speed", nullptr, &input, log, expected));
}

// Writes the value as a typed literal, such as INT#2 or DINT#2, so comparing the text checks the
// type as well as the number.
std::string Text(CValue const& value)
{
    CTextOutputString out;
    value.GetDeclaration(out);
    return out.GetString();
}

} // namespace

// The operands are all literals, so 2*3+1 has to arrive in the code as the finished value 7, with
// no arithmetic left for the virtual machine.
TEST(StandaloneExpression, ConstantFoldsToOneLoad)
{
    TestCompilation c;
    CErrorLogToString log;
    std::unique_ptr<CExpr> expr = Parse(c, "2*3+1", ET_LREAL, log);
    ASSERT_NE(expr, nullptr) << log.GetErrorLog();
    EXPECT_EQ(log.GetErrorLog(), "");
    ASSERT_TRUE(c.m_pMap->AddStandaloneExpression("Speed", expr.get(), 7));
    // An id can be taken once. The second add fails even under another name, and the entry keeps
    // its first context name.
    EXPECT_FALSE(c.m_pMap->AddStandaloneExpression("Other", expr.get(), 7));
    EXPECT_EQ(c.m_pMap->GetStandaloneExpression(7)->m_ContextName, "Speed");
    ASSERT_TRUE(c.Link()) << c.Messages();

    CVMInstructionList const* code = c.m_pMap->GetInstructionList();
    // The marker is read after linking. The expression is the only code in the image, so it starts
    // at byte 0.
    unsigned const entry = c.m_pMap->GetStandaloneExpression(7)->m_Marker.m_ByteOffset;
    EXPECT_EQ(entry, 0u);
    ASSERT_EQ(code->GetInstructionCount(), 2u);
    EXPECT_EQ(code->GetInstruction(0)->m_OpCodes, (std::vector<unsigned char>{1, 8, 7, 0, 0, 0}));
    EXPECT_EQ(code->GetInstruction(1)->m_OpCodes, (std::vector<unsigned char>{12}));

    ImageRunner run;
    ASSERT_TRUE(run.Load(c.Image()));
    ASSERT_EQ(run.RunExpression(7), 0u) << run.Run().Log().GetErrorLog();
    EXPECT_TRUE(run.Run().Exec().GetFinalResult().IsEqual(CValue(7)));
}

TEST(StandaloneExpression, ExpectedTypeChecks)
{
    struct Case {
        char const* text;
        ElementaryType expected;
        bool accepted;
        char const* messages;
    };
    // Being accepted and leaving an empty log are separate: 1.5 into a DINT only warns and still
    // yields an expression. ET_UNDEFINED accepts 1 + 1 without a message. The text '1 +' has three
    // characters, so the missing operand is reported as the empty range 4-4 at its end.
    Case const cases[] = {
        {"'abc'", ET_DINT, false, "Expr(1,1-6): error 377: Field 'Speed', expression of type 'STRING' is not compatible.\n"},
        {"1.5", ET_DINT, true,
         "Expr(1,1-4): warning 407: Field 'Speed', conversion from 'LREAL' to 'DINT', possible loss of data.\n"},
        {"1 + 1", ET_UNDEFINED, true, ""},
        {"a b", ET_DINT, false, "Expr(1,1-2): error 326: 'a' : undefined identifier.\n"},
        {"1 +", ET_DINT, false, "Expr(1,4-4): error 101: Found 'End of File' when expecting 'Expression'.\n"},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        CErrorLogToString log;
        std::unique_ptr<CExpr> expr = Parse(c, t.text, t.expected, log);
        EXPECT_EQ(expr != nullptr, t.accepted) << t.text;
        EXPECT_EQ(log.GetErrorLog(), t.messages) << t.text;
    }
}

// limit is a variable and not a constant, so its value is read when the expression runs: 40 * 2 +
// 1 = 81. No program runs first; the 40 comes from the initial value in the image.
TEST(StandaloneExpression, ReadsModuleGlobals)
{
    TestCompilation c;
    c.Module("Lib", "VAR_GLOBAL limit : INT := 40; END_VAR");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    CErrorLogToString log;
    std::unique_ptr<CExpr> expr = Parse(c, "limit * 2 + 1", ET_DINT, log);
    ASSERT_NE(expr, nullptr) << log.GetErrorLog();
    ASSERT_TRUE(c.m_pMap->AddStandaloneExpression("Speed", expr.get(), 1));
    ASSERT_TRUE(c.Link()) << c.Messages();
    ImageRunner run;
    ASSERT_TRUE(run.Load(c.Image()));
    ASSERT_EQ(run.RunExpression(1), 0u) << run.Run().Log().GetErrorLog();
    EXPECT_TRUE(run.Run().Exec().GetFinalResult().IsEqual(CValue(81))) << run.Run().Exec().GetFinalResult().GetType();
}

// Each expression parsed checks the modules again; the expressions parsed
// before it keep what they point into (structure members, the characters of
// strings, array elements, pointer targets) and the functions they call, and
// still read their own value.
TEST(StandaloneExpression, ManyCompositeExpressionsInOneCompilation)
{
    // Some values come from initialisers (s, w, m, sa, i, j, c), the others are stored by MAIN,
    // which also sets the two pointers and calls the function block instances. Twice is not called
    // in the module; only an expression calls it.
    char const* const module =
        "TYPE S : STRUCT f : DINT; c : DINT; END_STRUCT; END_TYPE\n"
        "TYPE PT : STRUCT x : INT; y : DINT; z : STRING[4]; END_STRUCT; END_TYPE\n"
        "TYPE NEST : STRUCT pad : INT; inner : PT; list : ARRAY[1..2] OF S; END_STRUCT; END_TYPE\n"
        "VAR_GLOBAL A : ARRAY[0..1] OF S; i : INT := 2; j : INT := 1;\n"
        " s : STRING[6] := 'hello'; w : WSTRING[4] := \"wxyz\"; m : ARRAY[1..3] OF INT := [10, 20, 30];\n"
        " grid : ARRAY[0..1, 0..2] OF DINT; pt : PT; pp : POINTER TO PT; ps : POINTER TO STRING[6];\n"
        " n : NEST; sa : ARRAY[1..2] OF STRING[3] := ['ab', 'cd']; t : TON; c : (Red, Green, Blue) := Blue; END_VAR\n"
        "FUNCTION Twice : DINT VAR_INPUT v : DINT; END_VAR Twice := v * 2; END_FUNCTION\n"
        "FUNCTION_BLOCK Acc VAR_INPUT k : INT; END_VAR VAR_OUTPUT q : INT; END_VAR q := q + k; END_FUNCTION_BLOCK\n"
        "VAR_GLOBAL u : Acc; an : STRUCT a : INT; b : DINT; END_STRUCT; END_VAR\n"
        "PROGRAM MAIN\n"
        " A[1].c := 7; A[0].f := 3; grid[1, 2] := 12; pt.x := 5; pt.y := 99; pt.z := 'wxyz';\n"
        " pp := @pt; ps := @s; n.inner.y := 41; n.list[2].c := 8; n.inner.z := 'ok'; t(PT := T#2s); u(k := 3); an.b := 6;\n"
        "END_PROGRAM\n";
    struct Case {
        char const* expr;
        char const* value;   // the value as a literal
    };
    // Rows with i and j rely on i = 2 and j = 1, so w[i + 2] is w[4], 'z', and grid[j, i] is
    // grid[1, 2], 12. Characters count from 1: s[2] of 'hello' is 'e'. Enumerators count from 0,
    // which makes Blue 2. Twice(n.list[2].c) doubles the 8 stored by MAIN to 16.
    Case const cases[] = {
        {"A[1].c", "DINT#7"},          {"A[j].c", "DINT#7"},          {"A[0].f", "DINT#3"},
        {"s[2]", "CHAR#'e'"},          {"s[i]", "CHAR#'e'"},          {"s[5]", "CHAR#'o'"},
        {"w[2]", "WCHAR#\"x\""},       {"w[i + 2]", "WCHAR#\"z\""},   {"m[2]", "INT#20"},
        {"m[i + 1]", "INT#30"},        {"grid[1, 2]", "DINT#12"},     {"grid[j, i]", "DINT#12"},
        {"pt.y", "DINT#99"},           {"pt.z[3]", "CHAR#'y'"},       {"pp^.y", "DINT#99"},
        {"pp^.x", "INT#5"},            {"pp^.z[4]", "CHAR#'z'"},      {"ps^[1]", "CHAR#'h'"},
        {"n.inner.y", "DINT#41"},      {"n.list[2].c", "DINT#8"},     {"n.inner.z[2]", "CHAR#'k'"},
        {"sa[2][1]", "CHAR#'c'"},      {"sa[j][2]", "CHAR#'b'"},      {"LEN(s)", "UINT#5"},
        {"t.PT", "T#2s"},              {"c", "USINT#2"},              {"Twice(n.list[2].c)", "DINT#16"},
        {"u.q", "INT#3"},              {"an.b", "DINT#6"},            {"i", "INT#2"},
    };
    // The same values are expected whether or not the modules are compiled with the second pass.
    for (bool const secondPass : {false, true}) {
        TestCompilation c;
        c.Module("G", module);
        ASSERT_TRUE(c.Compile(secondPass)) << c.Messages();
        unsigned id = 1;
        // The whole table is added before the single link, so an early expression has to survive
        // the parsing of those after it. Ids follow the table order from 1, which lets the loop
        // below pair them with the rows again.
        for (Case const& t : cases)
            ASSERT_TRUE(c.AddExpression(t.expr, id++));
        ASSERT_TRUE(c.Link()) << c.Messages();
        ImageRunner run;
        ASSERT_TRUE(run.Load(c.Image()));
        // MAIN has to run before the expressions: without it members such as A[1].c would not hold
        // the expected values and the pointers would have no target.
        ASSERT_EQ(run.RunProgram("MAIN"), 0u) << run.Run().Log().GetErrorLog();
        id = 1;
        for (Case const& t : cases) {
            ASSERT_EQ(run.RunExpression(id++), 0u) << t.expr << ": " << run.Run().Log().GetErrorLog();
            EXPECT_EQ(Text(run.Run().Exec().GetFinalResult()), t.value) << t.expr << (secondPass ? " (second pass)" : "");
        }
    }
}

TEST(StandaloneExpression, RefusedExpressionTakesItsReferencesBack)
{
    // A function only a refused expression called gets no code: the code is
    // the same as without that expression. The function an accepted
    // expression calls gets its code, whatever is parsed after it.
    std::vector<unsigned> counts;
    // The two rounds differ only in the refused expression, so a difference in the instruction
    // count can come from nothing else.
    for (bool const refused : {false, true}) {
        TestCompilation c;
        c.Module("M", "FUNCTION Twice : DINT VAR_INPUT v : DINT; END_VAR Twice := v * 2; END_FUNCTION\n"
                      "FUNCTION Thrice : DINT VAR_INPUT v : DINT; END_VAR Thrice := v * 3; END_FUNCTION");
        ASSERT_TRUE(c.Compile()) << c.Messages();
        ASSERT_TRUE(c.AddExpression("Thrice(2)", 1));
        // Parsed after the call to Thrice, to show that a later expression does not drop the
        // function an earlier one needs.
        ASSERT_TRUE(c.AddExpression("5", 2));
        if (refused) {
            CErrorLogToString log;
            // The text is well formed and Twice exists; a comparison result does not fit ET_TIME,
            // so the refusal is for the type of the whole expression and not for the call inside
            // it.
            EXPECT_EQ(Parse(c, "Twice(2) > 1", ET_TIME, log), nullptr);
        }
        ASSERT_TRUE(c.Link()) << c.Messages();
        counts.push_back(c.m_pMap->GetInstructionList()->GetInstructionCount());
        ImageRunner run;
        ASSERT_TRUE(run.Load(c.Image()));
        ASSERT_EQ(run.RunExpression(1), 0u) << run.Run().Log().GetErrorLog();
        EXPECT_EQ(Text(run.Run().Exec().GetFinalResult()), "DINT#6");
    }
    EXPECT_EQ(counts[0], counts[1]);
}

// The temporary has an initial value here: t starts at 4, becomes 5, and g receives 5 * 2 = 10.
// The initialisation therefore has to run as part of the block's own code.
TEST(StandaloneCodeBlock, RunsWithItsTemporaries)
{
    TestCompilation c;
    c.Module("Lib", "VAR_GLOBAL g : DINT; END_VAR");
    ASSERT_TRUE(c.Compile()) << c.Messages();

    TextInputZVString input("VAR t : DINT := 4; END_VAR t := t + 1; g := t * 2;", "Binding");
    COutputLogToString log;
    CLogicParseContextEx context(c.m_pMap.get(), nullptr, nullptr, &input, &log);
    c.m_pMap->AddAllModulesToScopeStack(context.ScopeStack());
    CVariablesAndCodeBlock* parsed = nullptr;
    ASSERT_TRUE(CVariablesAndCodeBlock::ParseNewVariablesAndCodeBlock(context, parsed)) << log.GetOutputLog();
    // Ownership is taken before the remaining ASSERT checks, which leave the test on failure; the
    // block is then still freed. The map is given the bare pointer, so the block stays here past
    // the link.
    std::unique_ptr<CVariablesAndCodeBlock> block(parsed);
    CLogicSemanticContext semantic(&log);
    c.m_pMap->AddAllModulesToScopeStack(semantic.ScopeStack());
    ASSERT_TRUE(block->SemanticCheck(semantic)) << log.GetOutputLog();
    ASSERT_TRUE(c.m_pMap->AddStandaloneCodeBlock("Binding", block.get(), 4));
    // As with expressions, an id already in use is refused, whatever the name.
    EXPECT_FALSE(c.m_pMap->AddStandaloneCodeBlock("Again", block.get(), 4));
    ASSERT_TRUE(c.Link()) << c.Messages();

    ImageRunner run;
    ASSERT_TRUE(run.Load(c.Image()));
    unsigned entry = 0;
    ASSERT_TRUE(run.Run().VM().FindStandaloneCodeBlock(4, entry));
    ASSERT_EQ(run.Run().Run(entry), 0u) << run.Run().Log().GetErrorLog();
    EXPECT_EQ(run.GlobalDINT(0), 10);
}

// Parses without a module map, so nothing but the built-in types is in scope.
TEST(StandaloneCodeBlock, EmptyTextAndStrayTokens)
{
    struct Case {
        char const* text;
        bool result;
        char const* messages;
    };
    Case const cases[] = {
        {"", true, ""},
        {"VAR a : DINT; END_VAR a := 1; )", false, "B(1,31-32): error 106: Syntax error near ')'.\n"},
    };
    for (Case const& t : cases) {
        TextInputZVString input(t.text, "B");
        COutputLogToString log;
        CLogicParseContextEx context(&input, &log);
        // Without this the name DINT in the second text could not be resolved.
        context.ScopeStack().AddBuiltInTypes();
        CVariablesAndCodeBlock* block = nullptr;
        EXPECT_EQ(CVariablesAndCodeBlock::ParseNewVariablesAndCodeBlock(context, block), t.result) << t.text;
        // Null is right for both rows: empty text succeeds without a block, and the stray token
        // fails although a complete statement stands before it.
        EXPECT_EQ(block, nullptr) << t.text;
        EXPECT_EQ(log.GetOutputLog(), t.messages) << t.text;
    }
}

}  // namespace ZV_TEST_FILE_ID
