// Compilations on several threads at once share the process-wide tables (the
// built-in types, the standard functions and function blocks, the chart
// control blocks, the folding table). Each compile below runs on 8 threads at
// the same time and must give exactly what it gives alone: the same code and
// debug image bytes, the same messages and the same values of its standalone
// expressions. Run it under ThreadSanitizer too (logic_compiler/README.md).
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "BinaryOutputBuffer.h"
#include "BuiltInTypes.h"
#include "CompilerFixture.h"
#include "LogicModuleMap.h"
#include "NamedItemMap.h"
#include "TextOutputString.h"
#include "Value.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

struct Job {
    char const* name;
    std::vector<std::pair<char const*, char const*>> modules;
    // Standalone expressions, entered under ids 1, 2, ... after the modules compiled.
    std::vector<char const*> expressions;
};

// Each job leans on a different part of the shared tables.
std::vector<Job> const& Jobs()
{
    static std::vector<Job> const jobs = {
        {"standard blocks and functions",
         {{"Timers", "PROGRAM Blink\n"
                     "VAR t : TON; edge : R_TRIG; count : CTU; on : BOOL; n : DINT; w : WORD := 16#00F0;\n"
                     "  s : STRING := 'ab'; END_VAR\n"
                     "t(IN := NOT on, PT := T#500ms);\n"
                     "IF t.Q THEN on := NOT on; END_IF;\n"
                     "edge(CLK := on);\n"
                     "count(CU := edge.Q, R := FALSE, PV := 10);\n"
                     "n := LIMIT(0, count.CV * 2, 15) + MAX(1, 2, 3);\n"
                     "w := SHL(w, 2) OR ROL(w, 1);\n"
                     "s := CONCAT(s, 'cd');\n"
                     "n := n + LEN(s);\n"
                     "END_PROGRAM\n"}},
         {"MAX(3, 9) * 2", "SHR(WORD#16#F0, 4)", "LEN(CONCAT('abc', 'de'))"}},
        {"declared types",
         {{"Types", "TYPE Colour : (Red, Green, Blue); END_TYPE\n"
                    "TYPE Point : STRUCT x : REAL; y : REAL := 1.5; END_STRUCT; END_TYPE\n"
                    "TYPE Percent : INT (0..100); END_TYPE\n"
                    "VAR_GLOBAL g : DINT := 41; c : Colour := Green; p : Point; pc : Percent := 30;\n"
                    "  a : ARRAY [1..4] OF LREAL := [1.0, 2.0, 3.0, 4.0]; END_VAR\n"
                    "FUNCTION Sum4 : LREAL VAR_INPUT v : ARRAY [1..4] OF LREAL; END_VAR\n"
                    "Sum4 := v[1] + v[2] + v[3] + v[4];\n"
                    "END_FUNCTION\n"
                    "PROGRAM Use VAR r : LREAL; i : INT; END_VAR\n"
                    "r := Sum4(a) + REAL_TO_LREAL(p.y);\n"
                    "i := SEL(c = Green, 1, 2) + pc;\n"
                    "END_PROGRAM\n"}},
         {"g + 1", "SQRT(16.0) + ABS(-2.5)", "pc * 2", "c = Blue"}},
        {"a chart",
         {{"Chart", "PROGRAM P\nVAR x : BOOL; Lamp : BOOL; k : DINT; END_VAR\n"
                    "INITIAL_STEP S1: A(); Lamp(); END_STEP\n"
                    "STEP S2: A(); END_STEP\n"
                    "TRANSITION FROM S1 TO S2 := x; END_TRANSITION\n"
                    "TRANSITION FROM S2 TO S1 := NOT x; END_TRANSITION\n"
                    "ACTION A: k := k + 1; x := k > 3; END_ACTION\nEND_PROGRAM\n"}},
         {}},
        {"a user block and a library module",
         {{"Lib", "VAR_GLOBAL limit : INT := 7; END_VAR\n"
                  "FUNCTION_BLOCK Counter\nVAR_INPUT up : BOOL; END_VAR VAR_OUTPUT n : INT; END_VAR\n"
                  "VAR trig : R_TRIG; delay : TOF; END_VAR\n"
                  "trig(CLK := up); delay(IN := up, PT := T#2s);\n"
                  "IF trig.Q AND n < limit THEN n := n + 1; END_IF;\n"
                  "END_FUNCTION_BLOCK\n"},
          {"Main", "{USE \"Lib\"}\nPROGRAM Main VAR c : Counter; d : DATE; t : TIME; END_VAR\n"
                   "c(up := TRUE);\n"
                   "d := CONCAT_DATE(2024, 2, 29);\n"
                   "t := T#1h30m / 2;\n"
                   "END_PROGRAM\n"}},
         {"limit * 3", "DINT_TO_INT(100) MOD 7"}},
        {"errors and warnings",
         {{"Bad", "PROGRAM Bad VAR x : INT; t : TP; END_VAR\n"
                  "x := undefinedName + 1;\n"
                  "OpenTrend('a');\n"
                  "x := 'text';\n"
                  "t(IN := x);\n"
                  "END_PROGRAM\n"}},
         {}},
        {"expressions only", {}, {"2 * 3 + 1", "UDINT#16#FFFF AND 16#0F0F", "REAL_TO_DINT(2.5 * 4.0)",
                                  "T#1s + T#250ms", "TRUE XOR FALSE", "nosuchname + 1", "MIN(1.5, -2.5)"}},
    };
    return jobs;
}

struct Result {
    bool compiled = false;
    bool linked = false;
    std::string messages;
    TestCompilation::Bytes image;
    TestCompilation::Bytes debugImage;
    std::vector<std::string> values;   // per expression: its value, or why there is none

    bool operator==(Result const&) const = default;
};

std::string ValueText(CValue const& value)
{
    CTextOutputString out;
    value.GetDeclaration(out);
    return out.GetString();
}

Result CompileJob(Job const& job)
{
    Result result;
    TestCompilation c;
    for (auto const& [name, text] : job.modules)
        c.Module(name, text);
    result.compiled = c.Compile();
    std::vector<unsigned> ids;
    unsigned id = 0;
    for (char const* text : job.expressions) {
        ::testing::AssertionResult const added = c.AddExpression(text, ++id);
        if (added)
            ids.push_back(id);
        else
            result.values.push_back(added.message());
    }
    result.linked = (result.compiled || job.modules.empty()) && c.Link();
    result.messages = c.Messages();
    if (!result.linked)
        return result;
    result.image = c.Image();
    BinaryOutputBuffer debug(BinaryStringLength7Bit);
    c.m_pMap->GenerateDebugImage(378, nullptr, debug);
    result.debugImage = BufferBytes(debug);
    ImageRunner run;
    if (!run.Load(result.image)) {
        result.values.push_back("image not loaded");
        return result;
    }
    for (unsigned const entry : ids) {
        unsigned const status = run.RunExpression(entry);
        result.values.push_back(status == 0 ? ValueText(run.Run().Exec().GetFinalResult())
                                            : "run " + std::to_string(status));
    }
    return result;
}

} // namespace

TEST(ConcurrentCompile, EightThreadsGiveTheSingleThreadedResults)
{
    std::vector<Result> expected;
    for (Job const& job : Jobs())
        expected.push_back(CompileJob(job));
    // The jobs mean something: most compile and link, the faulty one does not.
    EXPECT_TRUE(expected[0].linked) << expected[0].messages;
    EXPECT_TRUE(expected[1].linked) << expected[1].messages;
    EXPECT_TRUE(expected[2].linked) << expected[2].messages;
    EXPECT_TRUE(expected[3].linked) << expected[3].messages;
    EXPECT_FALSE(expected[4].compiled);
    EXPECT_NE(expected[4].messages.find("OpenTrend"), std::string::npos) << expected[4].messages;
    EXPECT_EQ(expected[1].values[0], "DINT#42");

    // The threads also race to fill the tables again.
    logic_compilerStaticCleanup();
    constexpr unsigned Threads = 8, Rounds = 3;
    std::vector<std::vector<std::string>> faults(Threads);
    std::latch start(Threads);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            std::size_t const count = Jobs().size();
            for (unsigned k = 0; k < Rounds * count; ++k) {
                std::size_t const j = (t + k) % count;
                if (!(CompileJob(Jobs()[j]) == expected[j]))
                    faults[t].push_back(Jobs()[j].name);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (unsigned t = 0; t < Threads; ++t)
        EXPECT_TRUE(faults[t].empty()) << "thread " << t << " differs on " << faults[t].front();
}

// The shared items keep no record of the references a compile makes: two
// compiles alive at once see only their own.
TEST(ConcurrentCompile, ReferencesToBuiltInsStayWithTheirCompile)
{
    TestCompilation a;
    a.Module("A", "PROGRAM PA VAR t : TON; d : DINT; END_VAR\nt(IN := TRUE, PT := T#1s);\nEND_PROGRAM\n");
    ASSERT_TRUE(a.CompileAndLink()) << a.Messages();
    CNamedItem const* builtInTon = a.m_pMap->GetGlobalTypeNamespace().FindNamedItem("TON");
    ASSERT_NE(builtInTon, nullptr);
    EXPECT_TRUE(builtInTon->IsShared());
    EXPECT_FALSE(CBuiltInTypes::GetBuiltInTypes()->FindNamedItem("DINT")->HasReferences());

    // A compile with a block of its own named TON: the built-in one that A
    // uses is not in its global types, so no redefinition.
    TestCompilation b;
    b.Module("B", "FUNCTION_BLOCK TON VAR_INPUT IN : BOOL; END_VAR END_FUNCTION_BLOCK\n"
                  "PROGRAM PB VAR t : TON; END_VAR t(IN := TRUE); END_PROGRAM\n");
    ASSERT_TRUE(b.CompileAndLink()) << b.Messages();
    EXPECT_EQ(b.Messages(), "");
    CNamedItem const* ownTon = b.m_pMap->GetGlobalTypeNamespace().FindNamedItem("TON");
    ASSERT_NE(ownTon, nullptr);
    EXPECT_FALSE(ownTon->IsShared());

    // References to a built-in name are those of the compile asked, also
    // after another compile that used it has gone.
    {
        TestCompilation other;
        other.Module("O", "PROGRAM PO VAR\n\n t1, t2 : TON; END_VAR END_PROGRAM\n");
        ASSERT_TRUE(other.CompileAndLink()) << other.Messages();
    }
    COutputLogToString references;
    ASSERT_TRUE(a.m_pMap->QueryReferencesTo("A", 2, 1, "TON", references));
    EXPECT_EQ(references.GetOutputLog(), "A(1,20-23)\n");
}

}  // namespace ZV_TEST_FILE_ID
