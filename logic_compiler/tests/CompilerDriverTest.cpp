// The module map: module names and numbers, USE pragmas and their failures,
// task comments, pragma directives and the second semantic pass.
#include <gtest/gtest.h>

#include <string>

#include "CompilerFixture.h"
#include "BuiltInTypes.h"
#include "LogicIdGenerator.h"
#include "NamedItemMap.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

unsigned Count(std::string const& text, std::string const& what)
{
    unsigned n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The tests rely on both the value 5 and the size of 4 bytes: g + 1 gives 6, and the next global
// starts at offset 4.
char const* const Lib = "VAR_GLOBAL g : DINT := 5; END_VAR\n";

} // namespace

TEST(CompilerDriver, ModuleNamesIgnoreCaseAndNumbersFollowCreation)
{
    TestCompilation c;
    CLogicModule* first = c.m_pMap->AddModule("MAIN");
    CLogicModule* second = c.m_pMap->AddModule("Lib");
    CLogicModule* third = c.m_pMap->AddModule("zeta");
    EXPECT_EQ(c.m_pMap->FindModule("main"), first);
    EXPECT_EQ(c.m_pMap->FindModule("LIB"), second);
    EXPECT_EQ(c.m_pMap->FindModule("other"), nullptr);
    EXPECT_EQ(first->GetModuleId(), 1);
    EXPECT_EQ(second->GetModuleId(), 2);
    EXPECT_EQ(third->GetModuleId(), 3);
}

// The base 3 is shifted left by 10 bits: 3 * 1024 = 3072. Expressions and code blocks count
// separately, so the first code block id is 3072 again after two expression ids were handed out.
TEST(CompilerDriver, IdGeneratorShiftsTheBase)
{
    CLogicIdGenerator ids(3);
    EXPECT_EQ(ids.GetNextExpressionId(), 3072u);
    EXPECT_EQ(ids.GetNextExpressionId(), 3073u);
    EXPECT_EQ(ids.GetNextCodeBlockId(), 3072u);
}

TEST(CompilerDriver, UsedModuleGivesItsGlobals)
{
    TestCompilation c;
    c.m_Sources.m_Texts["Lib"] = Lib;
    c.Module("Main", "{USE \"Lib\"}\nPROGRAM MAIN VAR x : DINT; END_VAR x := g + 1; END_PROGRAM");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    EXPECT_EQ(c.Messages(), "");
    ImageRunner run;
    ASSERT_TRUE(run.Load(c.Image()));
    ASSERT_EQ(run.RunProgram("MAIN"), 0u);
    // Lib's g (4 bytes) comes before Main's program instance in name order.
    EXPECT_EQ(run.GlobalDINT(0), 5);
    // x follows g at offset 4 and holds 5 + 1 = 6 after one run of the program.
    EXPECT_EQ(run.GlobalDINT(4), 6);
}

TEST(CompilerDriver, UseFailures)
{
    struct Case {
        char const* name;
        char const* main;
        char const* other;   // text of module "B", or null
        char const* expected;
        unsigned times;
    };
    Case const cases[] = {
        {"cycle", "{USE \"B\"}\nVAR_GLOBAL a : DINT; END_VAR", "{USE \"A\"}\nVAR_GLOBAL b : DINT; END_VAR",
         "error 349: Pragma 'USE', recursive reference to 'A' detected.", 1},
        {"unknown module", "{USE \"Nowhere\"}\nVAR_GLOBAL a : DINT; END_VAR", nullptr,
         "A(1,6-15): error 348: Pragma 'USE', Module 'Nowhere' not found.", 1},
        {"used module with errors, two references",
         "{USE \"B\"}\n{USE \"B\"}\nVAR_GLOBAL a : DINT; END_VAR", "VAR_GLOBAL b : DINT END_VAR",
         "warning 408: Pragma 'USE', module 'B' contains errors.", 2},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        if (t.other != nullptr)
            c.m_Sources.m_Texts["B"] = t.other;
        c.Module("A", t.main);
        // The last case fails as well, although its expected message is only a warning: the errors
        // in the used module make the whole compile fail.
        EXPECT_FALSE(c.Compile()) << t.name;
        EXPECT_EQ(Count(c.Messages(), t.expected), t.times) << t.name << "\n" << c.Messages();
    }
}

// The module is added by name only and no text is supplied for it. The log stays empty, so the
// return value is the only sign of the failure.
TEST(CompilerDriver, MissingModuleTextFailsWithoutAMessage)
{
    TestCompilation c;
    c.m_pMap->AddModule("Ghost");
    EXPECT_FALSE(c.Compile());
    EXPECT_EQ(c.Messages(), "");
}

TEST(CompilerDriver, PragmaDirectives)
{
    struct Case {
        char const* pragma;
        char const* expected;
    };
    Case const cases[] = {
        {"{FOO}", "M(1,2-5): warning 403: Pragma 'FOO', not supported.\n"},
        {"{USE}", "M(1,5-6): error 338: Pragma 'USE', missing argument.\n"},
        {"{USE \"Lib\", BAR}", "M(1,13-16): warning 403: Pragma 'BAR', not supported.\n"},
        {"{7}", "M(1,2-3): error 337: Pragma, unexpected token '7'.\n"},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        // Lib has to be available in each case, as the third one uses it and expects no message
        // except the one about BAR.
        c.m_Sources.m_Texts["Lib"] = Lib;
        c.Module("M", std::string(t.pragma) + "\nVAR_GLOBAL a : DINT; END_VAR");
        // The result is ignored because the cases mix warnings with errors. The log is compared
        // whole, so an additional message would fail the case.
        c.Compile();
        EXPECT_EQ(c.Messages(), t.expected) << t.pragma;
    }
}

TEST(CompilerDriver, TaskCommentsBecomeEntries)
{
    TestCompilation c;
    c.Module("S", "\n\n\n\n\n\n(* first TODO: tidy this   HACK: for now *)\n"
                  "// BUG: off by one\n"
                  "// nothing to do\n"
                  "VAR_GLOBAL a : DINT; END_VAR");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    std::list<std::string> const& comments = c.m_pMap->FindModule("S")->GetCommentList().GetList();
    std::list<std::string> const expected = {"S(7): TODO: tidy this", "S(7): HACK: for now", "S(8): BUG: off by one"};
    EXPECT_EQ(comments, expected);
}

TEST(CompilerDriver, SecondPassOnlyWithoutWarnings)
{
    char const* const lossy = "PROGRAM P VAR d : DINT; r : REAL; END_VAR d := r; END_PROGRAM";
    TestCompilation warned;
    warned.Module("P", lossy);
    EXPECT_TRUE(warned.Compile(true));
    // The pass argument is true, yet the warning must appear once; a second pass over the same
    // statement would be able to report it again.
    EXPECT_EQ(Count(warned.Messages(), "warning 401"), 1u) << warned.Messages();

    char const* const clean = "PROGRAM P VAR d : DINT; END_VAR d := d + 2; END_PROGRAM";
    TestCompilation once, twice;
    once.Module("P", clean);
    twice.Module("P", clean);
    ASSERT_TRUE(once.Compile(false) && once.Link());
    ASSERT_TRUE(twice.Compile(true) && twice.Link());
    // For a source without warnings the second pass must leave no trace in the image. Sizes are
    // compared for one argument of Image, and the contents for its default.
    EXPECT_EQ(once.Image(336).size(), twice.Image(336).size());
    EXPECT_EQ(once.Image(), twice.Image());
}

TEST(CompilerDriver, SharedTypesKeepNoReferences)
{
    // Compiles on other threads use the same items: the references stay with the compile.
    TestCompilation c;
    c.Module("P", "PROGRAM P VAR d : DINT; END_VAR d := d + 1; END_PROGRAM");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    EXPECT_FALSE(CBuiltInTypes::GetBuiltInTypes()->FindNamedItem("DINT")->HasReferences());
}

TEST(CompilerDriver, ModuleUsedTwiceIsParsedOnce)
{
    TestCompilation c;
    c.m_Sources.m_Texts["Lib"] = Lib;
    c.Module("A", "{USE \"Lib\"}\nPROGRAM PA VAR x : DINT; END_VAR x := g; END_PROGRAM");
    // The name is written in lower case here, so the test also needs both spellings to lead to the
    // same module.
    c.Module("B", "{USE \"lib\"}\nPROGRAM PB VAR y : DINT; END_VAR y := g * 2; END_PROGRAM");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();
    EXPECT_EQ(c.Messages(), "");
    // g, x and y take 4 bytes each, 12 in all. A second copy of Lib would add another g and give
    // 16.
    EXPECT_EQ(c.m_pMap->GetGlobalMemorySize(false), 4u + 4u + 4u);
}

TEST(CompilerDriver, BuildNumberDoesNotChangeTheCode)
{
    char const* const source = "PROGRAM P VAR n : DINT; END_VAR IF n < 3 THEN n := n + 1; END_IF; END_PROGRAM";
    TestCompilation early, late;
    early.Module("P", source);
    late.Module("P", source);
    // Only the number given to Link differs between the two compilations; both images are then
    // read with the same default argument.
    ASSERT_TRUE(early.Compile() && early.Link(100));
    ASSERT_TRUE(late.Compile() && late.Link(378));
    EXPECT_EQ(early.Image(), late.Image());
}

}  // namespace ZV_TEST_FILE_ID
