// Calls compiled and run in the virtual machine. Built-in function results
// are compared with what the machine's own function table returns for the
// same argument values; the call forms (EN/ENO, outputs, user units,
// function-block instances over several runs) with values worked out by hand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "CompilerFixture.h"
#include "ErrorLog.h"
#include "Expr.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "Value.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

std::string Text(CValue const& value)
{
    CTextOutputString out;
    value.GetDeclaration(out);
    return out.GetString();
}

char const* const Globals =
    "VAR_GLOBAL i : INT := 7; i2 : INT := -3; i3 : INT := 12; i4 : INT := 100; r : REAL := 2.5;"
    " y1 : REAL := 1.0; x1 : REAL := -1.0; m : DINT := -42; w : WORD := 16#00F3; w2 : WORD := 16#0F0F;"
    " k : INT := 2; d1 : DATE := D#2024-03-10; d2 : DATE := D#2024-03-01; dt1 : DT := DT#2024-06-01-12:30:00;"
    " yy : INT := 2023; mm : INT := 12; dd : INT := 31; END_VAR";

// Compiles the module text, adds the expressions (ids 1, 2 ...), links, runs
// MAIN once and reads every expression's value as a literal.
::testing::AssertionResult RunMain(std::string const& text, std::vector<char const*> const& expressions,
                                   std::vector<std::string>& values, bool secondPass = false)
{
    TestCompilation c;
    c.Module("M", text);
    if (!c.Compile(secondPass))
        return ::testing::AssertionFailure() << c.Messages();
    for (unsigned k = 0; k < expressions.size(); ++k)
        if (::testing::AssertionResult added = c.AddExpression(expressions[k], k + 1); !added)
            return added;
    if (!c.Link())
        return ::testing::AssertionFailure() << c.Messages();
    ImageRunner run;
    if (::testing::AssertionResult loaded = run.Load(c.Image()); !loaded)
        return loaded;
    if (unsigned const status = run.RunProgram("MAIN"); status != 0)
        return ::testing::AssertionFailure() << "run " << status << ": " << run.Run().Log().GetErrorLog();
    values.clear();
    for (unsigned k = 0; k < expressions.size(); ++k) {
        if (run.RunExpression(k + 1) != 0)
            return ::testing::AssertionFailure() << expressions[k] << ": " << run.Run().Log().GetErrorLog();
        values.push_back(Text(run.Run().Exec().GetFinalResult()));
    }
    return ::testing::AssertionSuccess();
}

// Global memory offsets of a PROGRAM's variables are those of its instance.
struct Program {
    TestCompilation c;
    ImageRunner run;

    ::testing::AssertionResult Build(std::string const& text)
    {
        c.Module("M", text);
        if (!c.CompileAndLink())
            return ::testing::AssertionFailure() << c.Messages();
        return run.Load(c.Image());
    }
    unsigned Run(long long ms)
    {
        unsigned entry = 0;
        if (!run.Run().VM().FindProgram("P", entry))
            return 99;
        return run.Run().Run(entry, &ms);
    }
    int32_t DINT(unsigned offset) { return run.GlobalDINT(offset); }
};

} // namespace

TEST(CallRun, EachFunctionGroupMatchesTheMachine)
{
    struct Case {
        char const* call;
        unsigned char group;
        unsigned char id;
        std::vector<char const*> arguments;   // the argument values, as expressions over the globals
    };
    Case const cases[] = {
        {"ATAN2(y1, x1)", 1, 15, {"y1", "x1"}},
        {"ABS(m)", 1, 1, {"m"}},
        {"ADD(i, i2, i3, i4)", 2, 1, {"i", "i2", "i3", "i4"}},
        {"EXPT(r, k)", 2, 6, {"r", "k"}},
        {"SUB_DATE_DATE(d1, d2)", 2, 2, {"d1", "d2"}},
        {"SHL(w, k)", 3, 1, {"w", "k"}},
        {"XOR(w, w2)", 4, 3, {"w", "w2"}},
        {"MUX(k, i, i2, i3)", 5, 5, {"k", "i", "i2", "i3"}},
        {"LIMIT(i2, i4, i3)", 5, 4, {"i2", "i4", "i3"}},
        {"GE(i3, i, i2)", 6, 2, {"i3", "i", "i2"}},
        {"CODE_POINT_AT('hello', k)", 7, 13, {"'hello'", "k"}},
        {"INT_TO_BCD_WORD(i3)", 8, 6, {"i3"}},
        {"TO_SQL_LITERAL(m)", 9, 2, {"m"}},
        {"SYS_GET_DATE()", 11, 2, {}},
        {"CONCAT_DATE(yy, mm, dd)", 14, 1, {"yy", "mm", "dd"}},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("G", Globals);
        ASSERT_TRUE(c.Compile()) << c.Messages();
        auto const add = [&](char const* text, unsigned id) { ASSERT_TRUE(c.AddExpression(text, id)); };
        add(t.call, 100);
        for (unsigned a = 0; a < t.arguments.size(); ++a)
            add(t.arguments[a], a + 1);
        ASSERT_TRUE(c.Link()) << t.call << ": " << c.Messages();
        ImageRunner run;
        ASSERT_TRUE(run.Load(c.Image()));

        std::vector<CValue> values;
        for (unsigned a = 0; a < t.arguments.size(); ++a) {
            ASSERT_EQ(run.RunExpression(a + 1), 0u) << t.arguments[a];
            values.push_back(run.Run().Exec().GetFinalResult());
        }
        ASSERT_EQ(run.RunExpression(100), 0u) << t.call << ": " << run.Run().Log().GetErrorLog();
        std::string const compiled = Text(run.Run().Exec().GetFinalResult());

        // The oracle runs in the same machine, for the functions that ask it
        // for its time zone.
        CBuiltInFunctions table;
        CBuiltInFunctionContext context(nullptr, &run.Run().Exec(), table);
        context.SetCurrentFunction(0, false, t.group, t.id);
        CErrorLogToString log;
        CValue expected;
        ASSERT_EQ(table.Execute(log, context, static_cast<unsigned char>(values.size()), values.data(), expected), 0u)
            << t.call << ": " << log.GetErrorLog();
        EXPECT_EQ(compiled, Text(expected)) << t.call;
    }
}

TEST(CallRun, CallForms)
{
    struct Case {
        char const* body;
        int expected;   // r after one run
    };
    Case const cases[] = {
        // EN and ENO: a disabled call yields its first input and clears ENO.
        {"r := SQRT(EN := on, IN := 16.0, ENO => ok) ; IF ok THEN r := r + 1000; END_IF;", 1004},
        {"r := SQRT(EN := off, IN := 16.0, ENO => ok); IF ok THEN r := r + 1000; END_IF;", 16},
        {"r := SQRT(EN := off, IN := 16.0, ENO => NOT ok); IF ok THEN r := r + 1000; END_IF;", 1016},
        // Constant inputs: the call still runs, since it writes ENO.
        {"r := SQRT(IN := 16.0, ENO => ok); IF ok THEN r := r + 1000; END_IF;", 1004},
        {"ok := TRUE; r := SQRT(EN := FALSE, IN := 16.0, ENO => ok); IF ok THEN r := r + 1000; END_IF;", 16},
        {"r := SQRT(EN := TRUE, IN := 16.0, ENO => NOT ok); IF ok THEN r := r + 1000; END_IF;", 4},
        {"r := SQRT(EN := FALSE, IN := 16.0, ENO => NOT ok); IF ok THEN r := r + 1000; END_IF;", 1016},
        // A failing call with ENO goes on and reports FALSE.
        {"ok := TRUE; c := DIV(IN1 := 1, IN2 := zero, ENO => ok); IF NOT ok THEN r := 2000; END_IF;", 2000},
        // Variable inputs and outputs bound with "=>".
        {"r := ADD(1, 2, 3, 4);", 10},
        {"SPLIT_DATE(IN := D#2024-07-19, YEAR => a, MONTH => b, DATE => c); r := a * 10000 + b * 100 + c;", 20240719},
        {"SPLIT_DATE(D#2021-02-03, a, b); r := a * 100 + b;", 202102},
        {"r := 3; SPLIT_DATE(IN := D#2021-02-03, MONTH => b); r := r + b;", 5},
        // A positional call that leaves out CTU's last output still fills its slot.
        {"ctr(on, off, 1, ok); IF ok THEN r := 1; END_IF;", 1},
        // An inverted output: R_TRIG's Q is TRUE on the first rising call.
        {"ok := TRUE; edge(CLK := on, Q => NOT ok); IF ok THEN r := 1; ELSE r := 2; END_IF;", 2},
        // Both operands of AND and OR run: no short-circuit.
        {"ok := off AND Count(n := a); ok := on OR Count(n := a); r := a;", 2},
        // User units with inputs, outputs and in-outs.
        {"b := 10; r := Twice(a := 5, o => c, io := b); r := r * 10000 + c * 100 + b;", 1051015},
        {"b := 10; r := Twice(6, c, b); r := r * 10000 + c * 100 + b;", 1061216},
        // A function with a result called as a statement: its result slot is
        // still below its arguments.
        {"b := 10; Twice(a := 5, o => c, io := b); r := c * 100 + b;", 1015},
        {"b := 10; Twice(5, c, b); Twice(1, a, b); r := c * 10000 + a * 100 + b;", 100216},
        {"b := 1; acc(a := 3, sum => c, io := b); acc(a := 4, sum => c, io := b); r := c * 100 + b;", 704},
        {"b := 1; acc(3, c, b); r := c * 100 + b;", 302},
    };
    for (Case const& t : cases) {
        Program p;
        ASSERT_TRUE(p.Build(
            std::string("FUNCTION Count : BOOL VAR_IN_OUT n : DINT; END_VAR n := n + 1; Count := FALSE; END_FUNCTION\n"
                        "FUNCTION Twice : DINT VAR_INPUT a : DINT; END_VAR VAR_OUTPUT o : DINT; END_VAR"
                        " VAR_IN_OUT io : DINT; END_VAR o := a * 2; io := io + a; Twice := a + 100; END_FUNCTION\n"
                        "FUNCTION_BLOCK Acc VAR_INPUT a : DINT; END_VAR VAR_OUTPUT sum : DINT; END_VAR"
                        " VAR_IN_OUT io : DINT; END_VAR VAR total : DINT; END_VAR"
                        " total := total + a; sum := total; io := io * 2; END_FUNCTION_BLOCK\n"
                        "PROGRAM P VAR r : DINT; a, b, c : DINT; zero : DINT; on : BOOL := TRUE; off, ok : BOOL;"
                        " edge : R_TRIG; acc : Acc; ctr : CTU; END_VAR\n") +
            t.body + "\nEND_PROGRAM"))
            << t.body;
        ASSERT_EQ(p.Run(0), 0u) << t.body << ": " << p.run.Run().Log().GetErrorLog();
        EXPECT_EQ(p.DINT(0), t.expected) << t.body;
    }
}

TEST(CallRun, FunctionBlocksFollowTheirTimelines)
{
    // r holds Q in its lowest digit, ET in ms above it (timers) or CV (counter).
    struct Step {
        long long ms;
        bool in;
        int expected;
    };
    struct Case {
        char const* call;
        std::vector<Step> steps;
    };
    Case const cases[] = {
        {"ton(IN := in, PT := T#100ms, Q => q, ET => et);",
         {{0, false, 0}, {10, true, 0}, {60, true, 500}, {110, true, 1001}, {500, true, 1001}, {510, false, 0}}},
        {"tp(IN := in, PT := T#100ms, Q => q, ET => et);",
         {{0, true, 1}, {50, false, 501}, {100, false, 0}, {120, true, 1}, {150, true, 301}, {220, true, 1000}}},
        {"tof(IN := in, PT := T#100ms, Q => q, ET => et);",
         {{0, true, 1}, {10, false, 1}, {60, false, 501}, {110, false, 1000}, {120, true, 1}}},
        {"ctu(CU := in, R := FALSE, PV := 2, Q => q, CV => cv);",
         {{0, true, 10}, {1, true, 10}, {2, false, 10}, {3, true, 21}, {4, false, 21}, {5, true, 21}}},
    };
    for (Case const& t : cases) {
        // The input of each run comes from a MUX over the run counter.
        std::string inputs;
        for (Step const& step : t.steps)
            inputs += step.in ? ", TRUE" : ", FALSE";
        Program p;
        ASSERT_TRUE(p.Build(std::string("PROGRAM P VAR r : DINT; tick : INT; in, q : BOOL; et : TIME; cv : INT;"
                                        " ton : TON; tp : TP; tof : TOF; ctu : CTU; END_VAR\n") +
                            "in := MUX(tick" + inputs + "); tick := tick + 1;\n" + t.call +
                            "\nr := TIME_TO_DINT(et) * 10 + cv * 10; IF q THEN r := r + 1; END_IF;\nEND_PROGRAM"))
            << t.call;
        for (Step const& step : t.steps) {
            ASSERT_EQ(p.Run(step.ms), 0u) << t.call << " at " << step.ms << ": " << p.run.Run().Log().GetErrorLog();
            EXPECT_EQ(p.DINT(0), step.expected) << t.call << " at " << step.ms;
        }
    }
}

TEST(CallRun, InstancesNeedStorageThatOutlivesTheCall)
{
    struct Case {
        char const* text;
    };
    Case const cases[] = {
        {"PROGRAM P VAR_TEMP t : TON; END_VAR END_PROGRAM"},
        {"FUNCTION F : INT VAR t : TON; END_VAR F := 1; END_FUNCTION"},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("M", t.text);
        EXPECT_FALSE(c.Compile()) << t.text;
        EXPECT_NE(c.Messages().find("error 384: Type 'TON', can only be declared in a non-volatile context."),
                  std::string::npos)
            << t.text << "\n" << c.Messages();
    }
}

TEST(CallRun, BlockInsideAUserBlockKeepsItsState)
{
    Program p;
    ASSERT_TRUE(p.Build("FUNCTION_BLOCK Delay VAR_INPUT go : BOOL; END_VAR VAR_OUTPUT done : BOOL; END_VAR"
                        " VAR t : TON; END_VAR t(IN := go, PT := T#50ms, Q => done); END_FUNCTION_BLOCK\n"
                        "PROGRAM P VAR r : DINT; d : Delay; q : BOOL; END_VAR\n"
                        "d(go := TRUE, done => q); IF q THEN r := 1; ELSE r := 0; END_IF;\nEND_PROGRAM"));
    struct Step {
        long long ms;
        int expected;
    };
    for (Step const step : {Step{0, 0}, Step{20, 0}, Step{60, 1}, Step{70, 1}}) {
        ASSERT_EQ(p.Run(step.ms), 0u) << step.ms << ": " << p.run.Run().Log().GetErrorLog();
        EXPECT_EQ(p.DINT(0), step.expected) << step.ms;
    }
}

TEST(CallRun, CompositeResultsAndBlockMembers)
{
    struct Case {
        char const* body;
        int expected;
    };
    Case const cases[] = {
        // A composite result goes through a temporary; an element of it can be read at once.
        {"s := Pair(3); r := s.a * 100 + s.b;", 306},
        {"r := Tri(5)[2];", 10},
        {"r := Tri(x := 2)[3] + Tri(x := 4)[1];", 10},
        // SEL, MUX and MOVE over arrays of integers give the address of the
        // array chosen, like over structures: the arrays go by address.
        {"u := Tri(1); v := Tri(2); r := SEL(TRUE, u, v)[3];", 6},
        {"u := Tri(1); v := Tri(2); r := MUX(0, u, v)[2];", 2},
        {"u := Tri(1); v := Tri(3); w := MUX(1, u, v); r := w[3];", 9},
        {"v := Tri(4); u := MOVE(v); r := u[1] + u[3];", 16},
        {"s := SEL(TRUE, Pair(1), Pair(5)); r := s.b;", 10},
        // The outputs of an instance are members of it.
        {"t(IN := TRUE, PT := T#0s); t(IN := TRUE, PT := T#0s); IF t.Q THEN r := 1; END_IF;", 1},
        {"n(CU := TRUE, PV := 5); r := n.CV;", 1},
    };
    for (Case const& t : cases) {
        Program p;
        ASSERT_TRUE(p.Build(std::string("TYPE S : STRUCT a : DINT; b : DINT; END_STRUCT; END_TYPE\n"
                                        "TYPE A : ARRAY[1..3] OF DINT; END_TYPE\n"
                                        "FUNCTION Pair : S VAR_INPUT x : DINT; END_VAR Pair.a := x; Pair.b := x * 2;"
                                        " END_FUNCTION\n"
                                        "FUNCTION Tri : A VAR_INPUT x : DINT; END_VAR Tri[1] := x; Tri[2] := x * 2;"
                                        " Tri[3] := x * 3; END_FUNCTION\n"
                                        "PROGRAM P VAR r : DINT; s : S; t : TON; n : CTU; u, v, w : A; END_VAR\n") +
                            t.body + "\nEND_PROGRAM"))
            << t.body;
        ASSERT_EQ(p.Run(0), 0u) << t.body << ": " << p.run.Run().Log().GetErrorLog();
        EXPECT_EQ(p.DINT(0), t.expected) << t.body;
    }
}

TEST(CallRun, UserBlockInstancesWhereverDeclared)
{
    // guard follows the instance in global memory: an instance given too
    // little storage overwrites it.
    struct Case {
        char const* declarations;   // module level, before PROGRAM MAIN
        char const* locals;         // MAIN's variables
        char const* body;           // MAIN's code, which sets r
        int expected;               // r after one run
    };
    Case const cases[] = {
        {"VAR_GLOBAL f : Acc; guard : DINT := 123456; END_VAR", "", "f(k := 5); f(k := 2); r := f.q;", 7},
        {"VAR_GLOBAL f : Acc := (k := 4); guard : DINT := 123456; END_VAR", "", "f(k := f.k); f(k := f.k); r := f.q;", 8},
        {"VAR_GLOBAL fa : ARRAY[1..2] OF Acc; guard : DINT := 123456; END_VAR", "",
         "fa[1](k := 5); fa[2](k := 3); fa[2](k := 1); r := fa[1].q * 100 + fa[2].q;", 504},
        {"TYPE H : STRUCT a : INT; f : Acc; END_STRUCT; END_TYPE VAR_GLOBAL h : H; guard : DINT := 123456; END_VAR",
         "", "h.a := 1; h.f(k := 4); h.f(k := 4); r := h.f.q * 10 + h.a;", 81},
        {"TYPE AA : ARRAY[1..2] OF Acc; END_TYPE VAR_GLOBAL guard : DINT := 123456; END_VAR", "VAR fa : AA; END_VAR",
         "fa[2](k := 3); r := fa[2].q;", 3},
        {"TYPE H : STRUCT f : Acc; a : INT; END_STRUCT; END_TYPE VAR_GLOBAL guard : DINT := 123456; END_VAR",
         "VAR h : H; END_VAR", "h.f(k := 4); h.a := 1; r := h.f.q * 10 + h.a;", 41},
        {"FUNCTION_BLOCK Outer VAR_OUTPUT q : INT; END_VAR VAR inner : Acc; END_VAR inner(k := 6); q := inner.q;"
         " END_FUNCTION_BLOCK VAR_GLOBAL o : Outer; guard : DINT := 123456; END_VAR",
         "", "o(); o(); r := o.q;", 12},
        {"VAR_GLOBAL f : Acc; guard : DINT := 123456; END_VAR", "VAR_EXTERNAL f : Acc; END_VAR", "f(k := 9); r := f.q;",
         9},
        {"VAR_GLOBAL guard : DINT := 123456; END_VAR", "VAR f : Acc; END_VAR", "f(k := 3); f(k := 3); r := f.q;", 6},
    };
    for (bool const secondPass : {false, true})
        for (Case const& t : cases) {
            std::string const what = std::string(t.declarations) + " / " + t.locals + (secondPass ? " (second pass)" : "");
            std::string const text = std::string("FUNCTION_BLOCK Acc VAR_INPUT k : INT; END_VAR VAR_OUTPUT q : INT;"
                                                 " END_VAR q := q + k; END_FUNCTION_BLOCK\n") +
                                     t.declarations + "\nVAR_GLOBAL r : DINT; END_VAR\nPROGRAM MAIN " + t.locals +
                                     " " + t.body + " END_PROGRAM";
            std::vector<std::string> values;
            ASSERT_TRUE(RunMain(text, {"r", "guard"}, values, secondPass)) << what;
            EXPECT_EQ(values[0], "DINT#" + std::to_string(t.expected)) << what;
            EXPECT_EQ(values[1], "DINT#123456") << what;
        }
}

TEST(CallRun, OutputBindingsAssignTheirValue)
{
    // An output bound to a variable of another type or size is assigned to
    // it as "variable := output" would be: converted, and the variable
    // after it (neighbour) untouched. "r := big" shows the assignment.
    struct Case {
        char const* body;       // MAIN's code
        char const* variable;   // read after one run
        char const* value;
    };
    Case const cases[] = {
        {"r := big;", "r", "INT#22136"},
        {"x := F(o => r);", "r", "INT#22136"},
        {"x := F(r);", "r", "INT#22136"},
        {"b(o => r);", "r", "INT#22136"},
        {"LD F(o => r)\nST x", "r", "INT#22136"},
        {"x := G(o => d);", "d", "DINT#-5"},
        {"x := G(o => re);", "re", "REAL#-5"},
        {"SPLIT_DATE(IN := D#2024-03-15, YEAR => d, MONTH => r);", "d * 100 + r", "DINT#202403"},
        {"n(CU := TRUE, PV := 1, CV => d);", "d", "DINT#1"},
        // An output the callee leaves unwritten leaves the variable as it was.
        {"d := 1234; x := Maybe(w := FALSE, o => d);", "d", "DINT#1234"},
        {"d := 1234; x := Maybe(w := TRUE, o => d);", "d", "DINT#9"},
        // Same types are written in place.
        {"x := G(o => r);", "r", "INT#-5"},
        // A call with EN FALSE delivers no outputs: a converted binding keeps
        // its variable as it was, and an inverted one is not inverted. A
        // function and a built-in block still deliver their ENO.
        {"r := 300; s(EN := FALSE, q => r);", "r", "INT#300"},
        {"re := 2.75; s(EN := FALSE, q => re);", "re", "REAL#2.75"},
        {"r := 300; x := H(EN := FALSE, q => r);", "r", "INT#300"},
        {"re := 2.75; x := H(EN := re < 0.0, q => re);", "re", "REAL#2.75"},
        {"r := 300; s(EN := r > 0, q => r);", "r", "INT#1"},
        {"re := 2.75; x := H(EN := TRUE, q => re);", "re", "REAL#1"},
        {"bo := TRUE; s(EN := FALSE, p => NOT bo);", "bo", "BOOL#TRUE"},
        {"bo := TRUE; x := H(EN := FALSE, p => NOT bo);", "bo", "BOOL#TRUE"},
        {"bo := FALSE; x := H(EN := FALSE, ENO => NOT bo);", "bo", "BOOL#TRUE"},
        {"bo := TRUE; n(EN := FALSE, CU := TRUE, PV := 1, Q => NOT bo);", "bo", "BOOL#TRUE"},
        {"bo := FALSE; n(EN := FALSE, CU := TRUE, PV := 1, ENO => NOT bo);", "bo", "BOOL#TRUE"},
        // A user block not run delivers ENO FALSE as the other call kinds do;
        // its outputs stay untouched.
        {"bo := TRUE; s(EN := FALSE, ENO => bo);", "bo", "BOOL#FALSE"},
        {"bo := FALSE; s(EN := FALSE, ENO => NOT bo);", "bo", "BOOL#TRUE"},
        {"bo := TRUE; r := 300; s(EN := r < 0, q => r, ENO => bo); IF NOT bo THEN r := r + 1; END_IF;", "r",
         "INT#301"},
        {"bo := FALSE; s(EN := TRUE, ENO => bo);", "bo", "BOOL#TRUE"},
        {"bo := TRUE; x := H(EN := FALSE, ENO => bo);", "bo", "BOOL#FALSE"},
        // RETURN ends a block's body as its last statement would: its outputs
        // are delivered.
        {"rt(q => r);", "r", "INT#10"},
        {"rt(q => d);", "d", "DINT#10"},
        {"rt(q => d); r := rt.q;", "d * 100 + r", "DINT#1010"},
        {"r := 300; rt(EN := FALSE, q => r);", "r", "INT#300"},
    };
    for (Case const& t : cases) {
        std::string const text =
            std::string("FUNCTION F : INT VAR_OUTPUT o : DINT; END_VAR o := 16#12345678; F := 1; END_FUNCTION\n"
                        "FUNCTION G : INT VAR_OUTPUT o : INT; END_VAR o := -5; G := 1; END_FUNCTION\n"
                        "FUNCTION Maybe : INT VAR_INPUT w : BOOL; END_VAR VAR_OUTPUT o : INT; END_VAR"
                        " IF w THEN o := 9; END_IF; Maybe := 1; END_FUNCTION\n"
                        "FUNCTION_BLOCK B VAR_OUTPUT o : DINT; END_VAR o := 16#12345678; END_FUNCTION_BLOCK\n"
                        "FUNCTION_BLOCK S VAR_OUTPUT q : SINT; p : BOOL; END_VAR q := 1; p := TRUE; END_FUNCTION_BLOCK\n"
                        "FUNCTION H : INT VAR_OUTPUT q : SINT; p : BOOL; END_VAR q := 1; p := TRUE; H := 1; END_FUNCTION\n"
                        "FUNCTION_BLOCK Ret VAR_OUTPUT q : INT; END_VAR q := 10; IF q > 0 THEN RETURN; END_IF;"
                        " q := 20; END_FUNCTION_BLOCK\n"
                        "VAR_GLOBAL r : INT; neighbour : INT := 7; d : DINT := -1; re : REAL; x : INT;"
                        " big : DINT := 16#12345678; bo : BOOL; END_VAR\n"
                        "PROGRAM MAIN VAR b : B; n : CTU; s : S; rt : Ret; END_VAR\n") +
            t.body + "\nEND_PROGRAM";
        std::vector<std::string> values;
        ASSERT_TRUE(RunMain(text, {t.variable, "neighbour"}, values)) << t.body;
        EXPECT_EQ(values[0], t.value) << t.body;
        EXPECT_EQ(values[1], "INT#7") << t.body;
    }
}

TEST(CallRun, InputsTakeTheParameterType)
{
    // A function and a function block with the same input and the same
    // computation give the same result: the value the callee sees has the
    // parameter's type, however the argument was typed.
    struct Case {
        char const* parameter;   // the input's type
        char const* result;      // the result's type
        char const* formula;     // of v
        char const* argument;
        char const* value;
    };
    Case const cases[] = {
        {"INT", "DINT", "v * 1", "DINT#70000", "DINT#4464"},
        {"INT", "DINT", "v * 1", "big", "DINT#4464"},
        {"SINT", "DINT", "v + 0", "i", "DINT#44"},
        {"REAL", "LREAL", "v / 2", "i2", "LREAL#1.5"},
        {"DINT", "DINT", "v * 1000", "i", "DINT#300000"},
        {"UINT", "DINT", "v * 1", "m", "DINT#65535"},
        {"INT", "DINT", "v + 0", "i", "DINT#300"},
        // A string input holds at most its declared length.
        {"STRING[5]", "DINT", "LEN(v)", "'abcdefgh'", "DINT#5"},
        {"STRING[5]", "DINT", "LEN(v)", "CONCAT('abcd', 'efg')", "DINT#5"},
        {"WSTRING[3]", "DINT", "LEN(v)", "\"abcdef\"", "DINT#3"},
        {"STRING[5]", "STRING", "CONCAT(v, '!')", "'abcdefgh'", "STRING#'abcde!'"},
    };
    for (Case const& t : cases) {
        std::string const text = std::string("FUNCTION Fn : ") + t.result + " VAR_INPUT v : " + t.parameter +
                                 "; END_VAR Fn := " + t.formula + "; END_FUNCTION\n"
                                 "FUNCTION_BLOCK Bk VAR_INPUT v : " + t.parameter + "; END_VAR VAR_OUTPUT o : " +
                                 t.result + "; END_VAR o := " + t.formula + "; END_FUNCTION_BLOCK\n"
                                 "VAR_GLOBAL fr, br : " + t.result + "; i : INT := 300; i2 : INT := 3;"
                                 " big : DINT := 70000; m : INT := -1; END_VAR\n"
                                 "PROGRAM MAIN VAR b : Bk; END_VAR fr := Fn(" + t.argument + "); b(v := " +
                                 t.argument + "); br := b.o; END_PROGRAM";
        std::vector<std::string> values;
        ASSERT_TRUE(RunMain(text, {"fr", "br"}, values)) << text;
        EXPECT_EQ(values[0], t.value) << text << " (function)";
        EXPECT_EQ(values[1], t.value) << text << " (block)";
    }
}

TEST(CallRun, InstanceInitialValues)
{
    Program p;
    ASSERT_TRUE(p.Build("PROGRAM P VAR r : DINT; t : TON := (PT := T#30ms); c : CTU := (PV := 2, CV := 1); END_VAR\n"
                        "t(IN := TRUE, PT := t.PT); c(CU := TRUE, PV := c.PV);"
                        " r := c.CV * 10; IF t.Q THEN r := r + 1; END_IF;\nEND_PROGRAM"));
    // The counter starts at 1 and counts its first rising edge; the timer
    // with the initial PT fires once 30 ms have passed.
    ASSERT_EQ(p.Run(0), 0u) << p.run.Run().Log().GetErrorLog();
    EXPECT_EQ(p.DINT(0), 20);
    ASSERT_EQ(p.Run(40), 0u) << p.run.Run().Log().GetErrorLog();
    EXPECT_EQ(p.DINT(0), 21);
}

}  // namespace ZV_TEST_FILE_ID
