// Variable sections: qualifiers and sections by scope with their messages,
// packed storage and argument slots, externals and constants.
#include <gtest/gtest.h>

#include <string>

#include "CompilerFixture.h"
#include "Expr.h"
#include "ProgramUnit.h"
#include "Variable.h"
#include "VariableDeclarations.h"
#include "VMInstructionList.h"

namespace {

CVariable const* Find(CVariableDeclarations const* vars, char const* name)
{
    return dynamic_cast<CVariable const*>(vars->FindNamedItem(name));
}

} // namespace

TEST(VariableDeclarations, SectionAndQualifierErrors)
{
    struct Case {
        char const* text;
        char const* messages;
    };
    Case const cases[] = {
        {"FUNCTION_BLOCK F VAR_INPUT CONSTANT a : INT; END_VAR END_FUNCTION_BLOCK",
         "M(1,28-36): error 342: Qualifier 'CONSTANT', cannot be used with 'VAR_INPUT'.\n"},
        {"VAR a : INT; END_VAR", "M(1,1-4): error 371: Variable declaration 'VAR', cannot be used at global scope.\n"},
        {"FUNCTION F VAR_GLOBAL a : INT; END_VAR END_FUNCTION",
         "M(1,12-22): error 372: Variable declaration 'VAR_GLOBAL', cannot be used at local scope.\n"},
        {"VAR_GLOBAL a, , b : INT; END_VAR", "M(1,15-16): error 329: Expected variable name before ','.\n"},
        {"VAR_GLOBAL IF : INT; END_VAR", "M(1,12-14): error 328: Cannot use reserved word 'IF' as a variable name.\n"},
        {"PROGRAM P VAR_EXTERNAL g : INT := 1; END_VAR END_PROGRAM",
         "M(1,32-34): error 381: VAR_EXTERN variable, cannot be initialized.\n"},
        {"PROGRAM P VAR_EXTERNAL nowhere : INT; END_VAR END_PROGRAM", ""},
        {"VAR_GLOBAL a : INT; a : DINT; END_VAR",
         "M(1,21-22): error 307: 'a' redefinition.\nM(1,12-13): See declaration of 'a'.\n"},
        {"VAR_GLOBAL a : Missing; END_VAR", "M(1,16-23): error 302: 'Missing' is not a valid type name.\n"},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("M", t.text);
        bool const compiled = c.Compile();
        EXPECT_EQ(compiled, t.messages[0] == 0) << t.text;
        EXPECT_EQ(c.Messages(), t.messages) << t.text;
    }
}

TEST(VariableDeclarations, UnresolvedExternalFailsTheLink)
{
    TestCompilation c;
    c.Module("M", "PROGRAM P VAR_EXTERNAL nowhere : INT; END_VAR END_PROGRAM");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    EXPECT_FALSE(c.Link());
    EXPECT_EQ(c.Messages(), "M(1,24-31): error 350: Unresolved external reference 'nowhere'.\n");
}

TEST(VariableDeclarations, ExternalsReachTheGlobal)
{
    TestCompilation c;
    c.Module("A", "VAR_GLOBAL shared : DINT := 40; END_VAR");
    c.Module("B", "PROGRAM P VAR_EXTERNAL shared : DINT; END_VAR shared := shared + 2; END_PROGRAM");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    ImageRunner run;
    ASSERT_TRUE(run.Load(c.Image()));
    ASSERT_EQ(run.RunProgram("P"), 0u) << run.Run().Log().GetErrorLog();
    EXPECT_EQ(run.GlobalDINT(0), 42);
}

TEST(VariableDeclarations, FunctionBlockLayoutIsPacked)
{
    TestCompilation c;
    c.Module("M", "FUNCTION_BLOCK FB VAR a : INT; b : BOOL; d : DINT; END_VAR d := a; END_FUNCTION_BLOCK\n"
                  "FUNCTION F : DINT VAR_INPUT x, y : INT; END_VAR F := x + y; END_FUNCTION");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    std::list<CProgramUnit*> const& units = c.m_pMap->FindModule("M")->GetUnits();
    ASSERT_EQ(units.size(), 2u);
    CVariableDeclarations const* fb = units.front()->GetVars();
    struct Row {
        char const* name;
        unsigned offset;
    };
    for (Row const& r : {Row{"EN", 0}, Row{"ENO", 1}, Row{"a", 2}, Row{"b", 4}, Row{"d", 5}})
        EXPECT_EQ(Find(fb, r.name)->GetOffset(), r.offset) << r.name;
    EXPECT_EQ(Find(fb, "EN")->GetArgumentIndex(), 0u);
    EXPECT_EQ(Find(fb, "ENO")->GetArgumentIndex(), 1u);
    EXPECT_EQ(fb->GetLocalMemorySize(), 9u);

    CVariableDeclarations const* f = units.back()->GetVars();
    struct Slot {
        char const* name;
        unsigned index;
    };
    for (Slot const& s : {Slot{"F", 0}, Slot{"EN", 1}, Slot{"ENO", 2}, Slot{"x", 3}, Slot{"y", 4}})
        EXPECT_EQ(Find(f, s.name)->GetArgumentIndex(), s.index) << s.name;
    EXPECT_EQ(Find(f, "x")->GetAllocation(), AllocStackValue);
    EXPECT_EQ(Find(f, "ENO")->GetAllocation(), AllocStackReference);
}

TEST(VariableDeclarations, GlobalConstantsFold)
{
    struct Case {
        char const* qualifier;
        unsigned instructions;   // of "k * 2": a folded load and RET, or the computation
    };
    for (Case const& t : {Case{"CONSTANT", 2}, Case{"CONSTANT VOLATILE", 6}}) {
        TestCompilation c;
        c.Module("M", std::string("VAR_GLOBAL ") + t.qualifier + " k : DINT := 21; END_VAR");
        ASSERT_TRUE(c.Compile()) << c.Messages();
        CErrorLogToString log;
        TextInputZVString input("k * 2", "E");
        std::unique_ptr<CExpr> expr(c.m_pMap->ParseStandaloneExpression("F", nullptr, &input, log, ET_UNDEFINED));
        ASSERT_NE(expr, nullptr) << log.GetErrorLog();
        ASSERT_TRUE(c.m_pMap->AddStandaloneExpression("F", expr.get(), 1));
        ASSERT_TRUE(c.Link()) << c.Messages();
        EXPECT_EQ(c.m_pMap->GetInstructionList()->GetInstructionCount(), t.instructions) << t.qualifier;
        ImageRunner run;
        ASSERT_TRUE(run.Load(c.Image()));
        ASSERT_EQ(run.RunExpression(1), 0u);
        EXPECT_TRUE(run.Run().Exec().GetFinalResult().IsEqual(CValue(42))) << t.qualifier;
    }
}

TEST(VariableDeclarations, ConstantsAreReadOnly)
{
    TestCompilation c;
    c.Module("M", "VAR_GLOBAL CONSTANT k : DINT := 1; END_VAR PROGRAM P k := 2; END_PROGRAM");
    EXPECT_FALSE(c.Compile());
    EXPECT_EQ(c.Messages(), "M(1,54-55): error 352: Target of assignment is read only.\n");
}
