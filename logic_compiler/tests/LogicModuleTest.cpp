// Modules and program organisation units: declarations, unit errors and
// recovery, name clashes, scopes, located messages and line endings.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../bench/GeneratedModules.h"
#include "CompilerFixture.h"
#include "NamedItem.h"
#include "ProgramUnit.h"
#include "VariableDeclarations.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Binary mode keeps the line ends of the file as they are on every platform, since the caller
// converts them itself. A file that cannot be opened gives an empty string, not an error.
std::string ReadFixture(char const* name)
{
    std::ifstream in(std::string(ZV_TEST_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Expects text with plain LF ends: a CR already before the LF would be copied too, turning CR LF
// into CR CR LF.
std::string WithLineEnds(std::string const& text, char const* lineEnd)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += lineEnd;
        else
            out += c;
    }
    return out;
}

} // namespace

// The unit count shows how far parsing got. After a wrong END keyword or a lone END_IF the next
// program is still parsed, giving 2 units and a single message. A stray token between declarations
// ends the module instead, so the valid PROGRAM P after it is not counted.
TEST(LogicModule, ParseErrorsAndRecovery)
{
    struct Case {
        char const* name;
        char const* text;
        char const* messages;
        unsigned units;
    };
    Case const cases[] = {
        {"a stray token stops the module", "VAR_GLOBAL a : DINT; END_VAR\nx\nPROGRAM P END_PROGRAM",
         "M(2,1-2): error 306: Invalid declaration.  Expected one of TYPE, VAR_GLOBAL, PROGRAM, FUNCTION or "
         "FUNCTION_BLOCK.\n",
         0},
        {"a wrong END keyword", "PROGRAM A END_FUNCTION\nPROGRAM B VAR n : DINT; END_VAR n := 1; END_PROGRAM",
         "M(1,11-23): error 101: Found 'END_FUNCTION' when expecting 'END_PROGRAM'.\n", 2},
        {"END_IF without IF", "PROGRAM A END_IF; END_PROGRAM\nPROGRAM B END_PROGRAM",
         "M(1,11-17): error 104: Missing 'IF' before 'END_IF'.\n", 2},
        {"a missing semicolon between declarations", "VAR_GLOBAL a : DINT b : DINT; END_VAR",
         "M(1,21-22): error 104: Missing ';' before 'b'.\n", 0},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("M", t.text);
        EXPECT_FALSE(c.Compile()) << t.name;
        EXPECT_EQ(c.Messages(), t.messages) << t.name;
        // The module stays in the map after a failed compile, so the units it kept can still be
        // counted.
        EXPECT_EQ(c.m_pMap->FindModule("M")->GetUnits().size(), t.units) << t.name;
    }
}

// Names clash whatever their letter case. The error stands at the later name and a second message
// points back to the first, each in the spelling of its own declaration.
TEST(LogicModule, SecondProgramOfOneName)
{
    TestCompilation c;
    c.Module("M", "PROGRAM P END_PROGRAM\nPROGRAM p END_PROGRAM");
    EXPECT_FALSE(c.Compile());
    EXPECT_EQ(c.Messages(), "M(2,9-10): error 307: 'p' redefinition.\nM(1,9-10): See declaration of 'P'.\n");
}

// The value 70000 does not fit the outer INT, so it can only arrive in y if both the store to X
// and the read of x use the inner DINT.
TEST(LogicModule, InnerNamesHideOuterOnesInAnyLetterCase)
{
    TestCompilation c;
    c.Module("M", "VAR_GLOBAL x : INT := 1; END_VAR\n"
                  "PROGRAM P VAR X : DINT; y : DINT; END_VAR X := 70000; y := x; END_PROGRAM");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    EXPECT_EQ(c.Messages(), "");
    ImageRunner run;
    ASSERT_TRUE(run.Load(c.Image()));
    ASSERT_EQ(run.RunProgram("P"), 0u);
    // The module's INT x takes bytes 0 and 1, X starts at 2 and y at 2 + 4 = 6.
    EXPECT_EQ(run.GlobalDINT(2 + 4), 70000);
    // GlobalDINT reads four bytes, of which the upper two already belong to X. The mask leaves the
    // outer x, which must still be 1.
    EXPECT_EQ(run.GlobalDINT(0) & 0xFFFF, 1);
}

TEST(LogicModule, NamesResolveAcrossDeclarationBlocks)
{
    // Each TYPE and VAR_GLOBAL block is a scope of its own: a block sees the
    // blocks before it, the innermost name wins, a unit's own names hide the
    // module's, and a name declared twice is reported where it was before.
    struct Case {
        char const* name;
        // A std::string, because the last case joins generated blocks with literal text.
        std::string text;
        char const* messages;   // of the compile and the link
        char const* r;          // r after one run of MAIN; null when refused
    };
    // In the enumeration case Red comes from E2, so e differs from Blue and r is 2. In the case of
    // hidden names MAIN passes its own y, 3, not the module's 70000; F adds 1 to its own x, giving
    // 4, and MAIN then adds the module's x, 1, which makes 5.
    Case const cases[] = {
        {"a later block uses an earlier block's type",
         "TYPE A : INT; END_TYPE\nTYPE B : A; END_TYPE\nVAR_GLOBAL b : B := 5; r : DINT; END_VAR\n"
         "PROGRAM MAIN r := b * 2; END_PROGRAM",
         "", "DINT#10"},
        {"an earlier block does not see a later one",
         "TYPE B : A; END_TYPE\nTYPE A : INT; END_TYPE\nPROGRAM MAIN END_PROGRAM",
         "M(1,10-11): error 302: 'A' is not a valid type name.\n", nullptr},
        {"one type name in two blocks",
         "TYPE A : INT; END_TYPE\nTYPE A : DINT; END_TYPE\nVAR_GLOBAL r : DINT; END_VAR\nPROGRAM MAIN END_PROGRAM",
         "M(2,6-7): error 307: 'A' redefinition.\nM(1,6-7): See declaration of 'A'.\n", nullptr},
        {"the enumerated value of the later block",
         "TYPE E1 : (Red, Green); END_TYPE\nTYPE E2 : (Blue, Red); END_TYPE\nVAR_GLOBAL e : E2; r : DINT; END_VAR\n"
         "PROGRAM MAIN e := Red; IF e = Blue THEN r := 1; ELSE r := 2; END_IF; END_PROGRAM",
         "", "DINT#2"},
        {"the variable of the later block, in another letter case",
         "TYPE R : STRUCT a : DINT; END_STRUCT; END_TYPE\nVAR_GLOBAL g : R; END_VAR\nVAR_GLOBAL G : DINT; END_VAR\n"
         "PROGRAM MAIN g.a := 1; END_PROGRAM",
         "M(4,15-17): error 331: Struct operator '.' requires a STRUCT type.\n", nullptr},
        {"a unit's names hide the module's",
         "VAR_GLOBAL x : INT := 1; END_VAR\nTYPE T : DINT; END_TYPE\nVAR_GLOBAL y : T := 70000; r : DINT; END_VAR\n"
         "FUNCTION F : DINT VAR_INPUT x : T; END_VAR F := x + 1; END_FUNCTION\n"
         "PROGRAM MAIN VAR y : INT := 3; END_VAR r := F(y) + x; END_PROGRAM",
         "", "DINT#5"},
        {"names from the first and the last of many blocks",
         GeneratedModules::MixedBlocks(120) +
             "VAR_GLOBAL r : DINT; END_VAR\nPROGRAM MAIN gv119.a := 40; r := F119(1) + gv0.b + SIZEOF(Rec0); END_PROGRAM",
         "", "DINT#48"},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("M", t.text);
        // The chain stops at the first step that fails, so the messages of a refused case come
        // from that step and the ones before it. The expression r is added under id 1 after the
        // compile and before the link, so that it is part of the image that is run.
        bool const built = c.Compile() && c.AddExpression("r", 1, "M") && c.Link();
        EXPECT_EQ(c.Messages(), t.messages) << t.name;
        EXPECT_EQ(built, t.r != nullptr) << t.name;
        // Covers both a refused case and a mismatch already reported above: without an image, or
        // without an expected value, there is nothing to run.
        if (!built || t.r == nullptr)
            continue;
        ImageRunner run;
        ASSERT_TRUE(run.Load(c.Image())) << t.name;
        ASSERT_EQ(run.RunProgram("MAIN"), 0u) << t.name;
        // MAIN has to run first, because the expression only reads the value that MAIN left in r.
        ASSERT_EQ(run.RunExpression(1), 0u) << t.name;
        CTextOutputString out;
        // The result is compared as a typed literal such as DINT#10, which checks its type along
        // with its value.
        run.Run().Exec().GetFinalResult().GetDeclaration(out);
        EXPECT_EQ(out.GetString(), t.r) << t.name;
    }
}

TEST(LogicModule, SourceItemsNeedBuild300)
{
    TestCompilation c;
    c.Module("M", "VAR_GLOBAL a : DINT; END_VAR");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    // The variable is declared as a and looked up as A, so the search must ignore letter case. The
    // module has one VAR_GLOBAL block, hence front().
    CNamedItem const* a = c.m_pMap->FindModule("M")->GetVariableBlocks().front()->FindNamedItem("A");
    ASSERT_NE(a, nullptr);
    // 299 and 300 lie on either side of the limit, so a shift by one in either direction fails the
    // test.
    EXPECT_FALSE(a->SupportedOnVersion(299));
    EXPECT_TRUE(a->SupportedOnVersion(300));
}

// All three faults must come out of one compile, in source order, so an error in one place may not
// stop the checks further down.
TEST(LogicModule, EveryFaultIsReportedWhereItIs)
{
    std::string const text = ReadFixture("ThreeFaults.st");
    TestCompilation lf;
    lf.Module("Faults", text);
    EXPECT_FALSE(lf.Compile());
    EXPECT_EQ(lf.Messages(),
              "Faults(8,10-17): error 326: 'missing' : undefined identifier.\n"
              "Faults(13,13-18): error 341: Assignment ':=', cannot convert from 'STRING' to 'DINT'.\n"
              "Faults(18,9-10): error 357: For loop, cannot use type 'REAL' as loop control variable.\n");
    // The same text with CR LF or CR alone must give identical positions: CR LF counts as one line
    // end, not two, and a lone CR counts as one too.
    for (char const* lineEnd : {"\r\n", "\r"}) {
        TestCompilation other;
        other.Module("Faults", WithLineEnds(text, lineEnd));
        EXPECT_FALSE(other.Compile());
        // A lone CR has the terminating zero as its second character, which tells the two line
        // ends apart in the failure text.
        EXPECT_EQ(other.Messages(), lf.Messages()) << (lineEnd[1] != 0 ? "CR LF" : "CR");
    }
}

// A function gets a different item kind depending on whether it declares a result type, so both
// forms are covered next to a function block and a program.
TEST(LogicModule, UnitNamedItems)
{
    TestCompilation c;
    c.Module("M", "FUNCTION NoResult VAR_INPUT a : INT; END_VAR END_FUNCTION\n"
                  "FUNCTION WithResult : INT WithResult := 1; END_FUNCTION\n"
                  "FUNCTION_BLOCK Block END_FUNCTION_BLOCK\n"
                  "PROGRAM Prog END_PROGRAM");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    struct Row {
        char const* name;
        NamedItemType kind;
    };
    std::list<CProgramUnit*> const& units = c.m_pMap->FindModule("M")->GetUnits();
    // The size is asserted first because the loop below advances the iterator once per row without
    // testing for the end. The rows are in source order, as the units must be.
    ASSERT_EQ(units.size(), 4u);
    Row const rows[] = {{"NoResult", NamedItemUserFunctionNoReturn},
                        {"WithResult", NamedItemUserFunction},
                        {"Block", NamedItemUserFunctionBlock},
                        {"Prog", NamedItemProgram}};
    auto unit = units.begin();
    for (Row const& r : rows) {
        ASSERT_NE((*unit)->GetNamedItem(), nullptr) << r.name;
        EXPECT_EQ((*unit)->GetNamedItem()->GetName(), r.name);
        EXPECT_EQ((*unit)->GetNamedItem()->GetNamedItemType(), r.kind) << r.name;
        ++unit;
    }
    EXPECT_EQ(units.front()->GetReturnType(), nullptr);
    // WithResult sets its result by assigning to its own name. A function without a result type
    // has nothing to assign, so its name must not appear among its variables.
    EXPECT_EQ(units.front()->GetVars()->FindNamedItem("NoResult"), nullptr);
}

// Each module is valid alone, so the compile succeeds and the clash only appears when the link
// brings their globals together. Differing types and letter case do not keep the names apart; the
// error names the later module, B, and the note points to A.
TEST(LogicModule, OneGlobalNameInTwoModules)
{
    TestCompilation c;
    c.Module("A", "VAR_GLOBAL level : DINT; END_VAR");
    c.Module("B", "VAR_GLOBAL LEVEL : INT; END_VAR");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    EXPECT_FALSE(c.Link());
    EXPECT_EQ(c.Messages(), "B(1,12-17): error 307: 'LEVEL' redefinition.\nA(1,12-17): See declaration of 'level'.\n");
}

}  // namespace ZV_TEST_FILE_ID
