// Variable sections: qualifiers and sections by scope with their messages,
// packed storage and argument slots, externals and constants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CompilerFixture.h"
#include "BinaryOutputBuffer.h"
#include "Expr.h"
#include "TypeAndInitialValue.h"
#include "TypeBase.h"
#include "ProgramUnit.h"
#include "Variable.h"
#include "VariableDeclarations.h"
#include "VMInstructionList.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// The result is null when the name is missing or names an item that is not a CVariable. The layout
// test dereferences it at once and so relies on its names existing; where absence is a plausible
// outcome, assert on the pointer first.
CVariable const* Find(CVariableDeclarations const* vars, char const* name)
{
    return dynamic_cast<CVariable const*>(vars->FindNamedItem(name));
}

} // namespace

// Every row gets its own TestCompilation, so messages cannot carry over from one source to the
// next. The whole message text is compared, which pins the error number, the position and the
// absence of follow-up errors. Positions are 1-based with an exclusive end: in "VAR_GLOBAL a, , b"
// the second comma is character 15 and is reported as 15-16.
TEST(VariableDeclarations, SectionAndQualifierErrors)
{
    struct Case {
        char const* text;
        // An empty string means that the source must compile without any message. An unresolved
        // VAR_EXTERNAL is such a row, because that error is raised by the link.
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
        {"VAR_GLOBAL : INT; b : INT; END_VAR", "M(1,12-13): error 329: Expected variable name before ':'.\n"},
        {"VAR_GLOBAL a : INT b : INT; END_VAR", "M(1,20-21): error 104: Missing ';' before 'b'.\n"},
        {"FUNCTION_BLOCK F VAR_INPUT a AT %'Tank' : INT; END_VAR END_FUNCTION_BLOCK",
         "M(1,33-40): error 361: Directly located variables are not supported in this context.\n"},
        {"VAR_GLOBAL a AT 'Tank' : INT; END_VAR", "M(1,17-23): error 104: Missing '%' before ''Tank''.\n"},
        {"VAR_GLOBAL a AT % 5 : INT; b : INT; END_VAR", "M(1,19-20): error 101: Found '5' when expecting 'tag reference'.\n"},
        {"VAR_GLOBAL a AT 5 : INT; END_VAR", "M(1,17-18): error 101: Found '5' when expecting '%'.\n"},
        {"FUNCTION_BLOCK F VAR_TEMP e : BOOL R_EDGE; END_VAR END_FUNCTION_BLOCK",
         "M(1,27-28): error 384: Type 'BOOL R_EDGE', can only be declared in a non-volatile context.\n"},
        {"FUNCTION F : INT VAR e : BOOL F_EDGE; END_VAR END_FUNCTION",
         "M(1,22-23): error 384: Type 'BOOL F_EDGE', can only be declared in a non-volatile context.\n"},
        {"FUNCTION_BLOCK F VAR e : BOOL F_EDGE; END_VAR END_FUNCTION_BLOCK", ""},
        // Without the host's tag interface no tag reference resolves.
        {"VAR_GLOBAL a AT %'Tank' : INT; END_VAR",
         "M(1,17-24): error 361: Directly located variables are not supported in this context.\n"},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("M", t.text);
        bool const compiled = c.Compile();
        // The expected result is derived from the message text, so a row cannot ask for a message
        // and a successful compile at once. A warning that lets the compile succeed would need a
        // field of its own here.
        EXPECT_EQ(compiled, t.messages[0] == 0) << t.text;
        EXPECT_EQ(c.Messages(), t.messages) << t.text;
    }
}

// A module may name a global that another module supplies, so compiling this one alone succeeds
// and only the link can tell that nothing supplies it. The message still points at the name in the
// declaration, characters 24 to 30 of the source.
TEST(VariableDeclarations, UnresolvedExternalFailsTheLink)
{
    TestCompilation c;
    c.Module("M", "PROGRAM P VAR_EXTERNAL nowhere : INT; END_VAR END_PROGRAM");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    EXPECT_FALSE(c.Link());
    EXPECT_EQ(c.Messages(), "M(1,24-31): error 350: Unresolved external reference 'nowhere'.\n");
}

// The initial 40 comes from module A and the addition runs in module B. A result of 42 therefore
// needs both the read and the write through the external to reach A's storage; a private copy in B
// would leave 40 there.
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

// Members follow one another in declaration order without alignment gaps, behind the implicit EN
// and ENO. One byte each for those two puts the INT a at 2, the BOOL b at 4 and the DINT d at 5,
// which is not a multiple of four.
TEST(VariableDeclarations, FunctionBlockLayoutIsPacked)
{
    TestCompilation c;
    c.Module("M", "FUNCTION_BLOCK FB VAR a : INT; b : BOOL; d : DINT; END_VAR d := a; END_FUNCTION_BLOCK\n"
                  "FUNCTION F : DINT VAR_INPUT x, y : INT; END_VAR F := x + y; END_FUNCTION");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    std::list<CProgramUnit*> const& units = c.m_pMap->FindModule("M")->GetUnits();
    // The checks below take the function block from the front of the list and the function from
    // its back, so the count must be right before either is touched.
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
    // The last member starts at 5 and takes 4 bytes, so the size is 9 with no padding at the end.
    EXPECT_EQ(fb->GetLocalMemorySize(), 9u);

    CVariableDeclarations const* f = units.back()->GetVars();
    struct Slot {
        char const* name;
        unsigned index;
    };
    // A function's result takes slot 0 under the function's own name. EN and ENO follow, and the
    // declared inputs start at 3.
    for (Slot const& s : {Slot{"F", 0}, Slot{"EN", 1}, Slot{"ENO", 2}, Slot{"x", 3}, Slot{"y", 4}})
        EXPECT_EQ(Find(f, s.name)->GetArgumentIndex(), s.index) << s.name;
    // An input is passed as a value in its slot, while the output ENO is passed as a reference
    // through which the function writes back to the caller.
    EXPECT_EQ(Find(f, "x")->GetAllocation(), AllocStackValue);
    EXPECT_EQ(Find(f, "ENO")->GetAllocation(), AllocStackReference);
}

// Both constants must give the same result, and only the amount of code differs. The plain one
// folds 21 * 2 into a single load. The VOLATILE one must be read at run time: load the address,
// read through it, push, load 2, multiply and return make six instructions.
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
        // The expression is added between compiling and linking, so that k is already declared and
        // the code ends up in the image. The 1 is the id by which RunExpression finds it below.
        ASSERT_TRUE(c.AddExpression("k * 2", 1));
        ASSERT_TRUE(c.Link()) << c.Messages();
        // The module declares no program unit, so the expression is all the code in the list and
        // the total can be compared exactly.
        EXPECT_EQ(c.m_pMap->GetInstructionList()->GetInstructionCount(), t.instructions) << t.qualifier;
        ImageRunner run;
        ASSERT_TRUE(run.Load(c.Image()));
        ASSERT_EQ(run.RunExpression(1), 0u);
        EXPECT_TRUE(run.Run().Exec().GetFinalResult().IsEqual(CValue(42))) << t.qualifier;
    }
}

// The error is placed on the assignment's target, the k at character 54, and not on the value or
// the operator.
TEST(VariableDeclarations, ConstantsAreReadOnly)
{
    TestCompilation c;
    c.Module("M", "VAR_GLOBAL CONSTANT k : DINT := 1; END_VAR PROGRAM P k := 2; END_PROGRAM");
    EXPECT_FALSE(c.Compile());
    EXPECT_EQ(c.Messages(), "M(1,54-55): error 352: Target of assignment is read only.\n");
}

// These bytes are a storage format, so a change in field order, width or string encoding has to
// show up here. Multi-byte numbers are written low byte first, and a short string is one length
// byte followed by its characters, as in 4, 'M', 'A', 'I', 'N'.
TEST(VariableDeclarations, DebugRecordsOfAnInstanceAndItsType)
{
    TestCompilation c;
    c.Module("M", "FUNCTION_BLOCK FB VAR a : INT; b : BOOL; d : DINT; END_VAR END_FUNCTION_BLOCK\n"
                  "PROGRAM MAIN VAR (* counts *) n : DINT; END_VAR END_PROGRAM");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    std::list<CProgramUnit*> const& units = c.m_pMap->FindModule("M")->GetUnits();

    BinaryOutputBuffer fbRecord(BinaryStringLength7Bit);
    units.front()->GetFunctionTypeDefinition()->GetType()->SaveDebugInformation(fbRecord, 5);
    std::vector<unsigned char> const bytes = BufferBytes(fbRecord);
    // The 9 agrees with the packed size that the layout test finds for the same members, and the
    // five members are a, b and d together with EN and ENO.
    std::vector<unsigned char> const head = {23, 9, 0, 0, 0, 'S', 0, 5, 0, 0, 0,   // header, no base, 5 members
                                             1, 'a', 0, 2, 0, 0, 0, 5, 2, 0, 0, 0}; // "a", "", offset 2, INT
    // The range built in the next check would run past the end of a shorter record, so this has to
    // stop the test first. Only the beginning is compared; the members after a are not pinned.
    ASSERT_GE(bytes.size(), head.size());
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<long>(head.size())), head);

    // MAIN's instance: a global of allocation 1 at offset 0, typed by name.
    CVariable const* instance = Find(c.m_pMap->FindModule("M")->GetVariableBlocks().back(), "MAIN");
    // The instance is dereferenced below, so a missing one must end the test here.
    ASSERT_NE(instance, nullptr);
    BinaryOutputBuffer record(BinaryStringLength7Bit);
    instance->SaveDebugInformation(record, 5);
    std::vector<unsigned char> const instanceBytes = BufferBytes(record);
    // The description is empty although the source has a comment, because that comment stands at
    // the member n and not at the program.
    std::vector<unsigned char> const expected = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // allocation, offsets
                                                 0,                                             // description
                                                 23, 4, 0, 0, 0, 'N', 4, 'M', 'A', 'I', 'N'};
    EXPECT_EQ(instanceBytes, expected);
}

// One mistake must not hide the declarations after it. A declaration with an unusable tag
// reference (AT % 5) is dropped while its neighbour c survives, but one that merely lacks the '%'
// before a quoted name is kept.
TEST(VariableDeclarations, ParsingGoesOnAfterAFaultyDeclaration)
{
    struct Case {
        char const* text;
        std::vector<char const*> present;
        char const* absent;   // a name of a dropped declaration, or null
    };
    Case const cases[] = {
        {"VAR_GLOBAL a : INT b : INT; END_VAR", {"a", "b"}, nullptr},
        {"VAR_GLOBAL a, , b : INT; END_VAR", {"a", "b"}, nullptr},
        {"VAR_GLOBAL a AT % 5 : INT; c : INT; END_VAR", {"c"}, "a"},
        {"VAR_GLOBAL a AT 'Tank' : INT; END_VAR", {"a"}, nullptr},
        {"VAR_GLOBAL : INT; d : INT; END_VAR", {"d"}, nullptr},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("M", t.text);
        EXPECT_FALSE(c.Compile()) << t.text;
        // The section must stay in the module even though the compile failed, since the names are
        // looked up in it afterwards.
        CVariableDeclarations const* vars = c.m_pMap->FindModule("M")->GetVariableBlocks().front();
        for (char const* name : t.present)
            EXPECT_NE(vars->FindVariableDeclaration(name), nullptr) << t.text << ": " << name;
        if (t.absent != nullptr) {
            EXPECT_EQ(vars->FindVariableDeclaration(t.absent), nullptr) << t.text;
        }
    }
}

}  // namespace ZV_TEST_FILE_ID
