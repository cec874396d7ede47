// Programs that combine statements, calls, composite types, Instruction List
// and charts, compiled and run in the virtual machine. The expected values
// are worked out by hand from the language's rules; each program keeps its
// result in r, the first variable of PROGRAM P (global offset 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BinaryOutputBuffer.h"
#include "CompilerFixture.h"
#include "ErrorLog.h"
#include "Expr.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "VMInstruction.h"
#include "VMInstructionList.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Declarations shared by the rows.
char const* const Shared =
    "TYPE Pt : STRUCT x : DINT; y : DINT; END_STRUCT; END_TYPE\n"
    "TYPE Rec : STRUCT name : STRING[8]; tag : STRING[4]; n : INT; END_STRUCT; END_TYPE\n"
    "TYPE Item : STRUCT id : INT; name : STRING[10]; END_STRUCT; END_TYPE\n"
    "TYPE Mode : (Off, Slow, Fast); END_TYPE\n"
    "FUNCTION Dot : DINT VAR_INPUT p : Pt; k : DINT; END_VAR Dot := p.x * k + p.y; END_FUNCTION\n"
    "FUNCTION Mk : Pt VAR_INPUT a : DINT; b : DINT; END_VAR Mk.x := a; Mk.y := b; END_FUNCTION\n"
    "FUNCTION Cls : DINT VAR_INPUT v : DINT; END_VAR\n"
    "  CASE v MOD 3 OF 0: Cls := 1; 1: Cls := 10; ELSE Cls := 100; END_CASE;\nEND_FUNCTION\n"
    "FUNCTION Bump : DINT VAR_INPUT p : POINTER TO DINT; END_VAR p^ := p^ + 100; Bump := p^; END_FUNCTION\n"
    "FUNCTION Swap : BOOL VAR_IN_OUT a : DINT; b : DINT; END_VAR VAR t : DINT; END_VAR"
    " t := a; a := b; b := t; Swap := TRUE; END_FUNCTION\n"
    "FUNCTION Split : BOOL VAR_INPUT v : DINT; END_VAR VAR_OUTPUT hi : DINT; lo : DINT; END_VAR"
    " hi := v / 100; lo := v MOD 100; Split := TRUE; END_FUNCTION\n"
    "FUNCTION Scale : DINT\nVAR_INPUT v : DINT; k : DINT; END_VAR\n"
    "    LD v\n    MUL k\n    ADD 1\n    ST Scale\nEND_FUNCTION\n"
    "FUNCTION_BLOCK Hist VAR_INPUT v : DINT; END_VAR VAR_OUTPUT n : DINT; sum : DINT; END_VAR"
    " VAR buf : ARRAY[0..3] OF DINT; END_VAR\n"
    "  buf[n MOD 4] := v; n := n + 1; sum := buf[0] + buf[1] + buf[2] + buf[3];\nEND_FUNCTION_BLOCK\n"
    "FUNCTION_BLOCK Namer VAR_INPUT k : INT; END_VAR VAR_OUTPUT txt : STRING[10]; END_VAR\n"
    "  CASE k OF 1: txt := 'one'; 2: txt := 'two'; ELSE txt := CONCAT('n', INT_TO_STRING(k)); END_CASE;\n"
    "END_FUNCTION_BLOCK\n"
    "FUNCTION Tag3 : STRING[3] VAR_INPUT s : STRING[5]; END_VAR Tag3 := CONCAT(s, 'z'); END_FUNCTION\n"
    "FUNCTION Len5 : DINT VAR_INPUT s : STRING[5]; END_VAR s := CONCAT(s, 'xyz'); Len5 := LEN(s); END_FUNCTION\n";

// Pairs one compilation with the machine that runs its image. Build must succeed before Run. Run
// may then be called repeatedly, and variables keep their values between calls, which the timer
// and chart tests depend on. Members are destroyed in reverse order of declaration, so c outlives
// run.
struct Program {
    TestCompilation c;
    ImageRunner run;

    ::testing::AssertionResult Build(std::string const& text)
    {
        // Shared ends with a line feed, so the caller's text starts at column 1 of a new line in
        // the same module M. It can use the shared types and functions directly but must not
        // declare their names again.
        c.Module("M", std::string(Shared) + text);
        if (!c.CompileAndLink())
            return ::testing::AssertionFailure() << c.Messages();
        // The loader's own assertion result is passed on, so a rejected image fails the caller's
        // ASSERT_TRUE just as a compile error does.
        return run.Load(c.Image());
    }
    ::testing::AssertionResult Run(long long ms = 0)
    {
        // FindProgram fills in entry, which means something only when the lookup succeeds. The
        // program therefore has to be named P, whatever else the text declares.
        unsigned entry = 0;
        if (!run.Run().VM().FindProgram("P", entry))
            return ::testing::AssertionFailure() << "no program P";
        // ms is the clock reading for this run, an absolute time and not the time since the last
        // run. The machine gets the address of this function's own copy, so the caller's variable
        // cannot change. A status of 0 means the run completed.
        unsigned const status = run.Run().Run(entry, &ms, 100000);
        if (status != 0)
            return ::testing::AssertionFailure() << "run " << status << ": " << run.Run().Log().GetErrorLog();
        return ::testing::AssertionSuccess();
    }
    // Reads offset 0 as a DINT, so a program checked through R() must declare r first and with
    // that type. Any variable placed ahead of it would be read instead.
    int32_t R() { return run.GlobalDINT(0); }
};

} // namespace

// Each row is pasted into a PROGRAM P that already declares r, then built, run once and compared.
// Rows that accumulate with r := r + ... rely on r starting at 0.
TEST(CrossFeatureRun, OneRunPrograms)
{
    struct Case {
        char const* name;
        char const* vars;   // after "r : DINT;"
        char const* body;
        // Many rows pack several results into decimal places of one number, so a wrong digit
        // points at the part that went wrong. In the string function row, 'pump_P1' has length 7,
        // LEFT gives length 4, 'P1' is found at position 6 and n is 3, which makes 7463.
        int expected;       // r after one run
    };
    // Some traces. In the first row sel is 2, 1, 3, 9, so the loop adds Dot(q, 1) = 11 twice, then
    // Dot(q, 3) = 31, then 1000 from ELSE. Hist writes slot n MOD 4, so the fifth and sixth calls
    // replace 10 and 20 with 50 and 60. After a FOR runs out its variable is one step past the
    // end, hence i = 4 beside j = 4 in the inner EXIT row. Tag3 cuts its input to 'abcde' and its
    // result to 3 characters; Len5 cuts 'abcdxyz' to 5.
    Case const cases[] = {
        {"CASE on an array element in a FOR loop calling a function with a structure input",
         "i : INT; sel : ARRAY[1..4] OF INT := [2, 1, 3, 9]; q : Pt := (x := 10, y := 1);",
         "FOR i := 1 TO 4 DO\n"
         "  CASE sel[i] OF\n"
         "    1: r := r + Dot(q, 1);\n"
         "    2, 3: r := r + Dot(p := q, k := i);\n"
         "  ELSE r := r + 1000;\n"
         "  END_CASE;\n"
         "END_FOR;",
         11 + 11 + 31 + 1000},
        {"a function block with an array member called in a loop, outputs bound with =>",
         "h : Hist; i : DINT; cnt, s : DINT;",
         "FOR i := 1 TO 6 DO h(v := i * 10, n => cnt, sum => s); END_FOR; r := cnt * 1000 + s;",
         6 * 1000 + 50 + 60 + 30 + 40},
        {"string functions on string members of a structure",
         "a : Rec := (name := 'pump', tag := 'P1', n := 3); t : STRING[20];",
         "a.name := CONCAT(a.name, '_', a.tag); t := LEFT(a.name, 4);"
         " r := LEN(a.name) * 1000 + LEN(t) * 100 + FIND(a.name, 'P1') * 10 + a.n;",
         7000 + 400 + 60 + 3},
        {"a string too long for a structure member leaves the next member alone",
         "a : Rec := (name := 'pump', tag := 'P1', n := 3);",
         "a.name := CONCAT(a.name, 'station'); r := LEN(a.name) * 100 + LEN(a.tag) * 10 + a.n;"
         " IF a.tag <> 'P1' THEN r := -1; END_IF;",
         800 + 20 + 3},
        {"a pointer to an array element passed to a function",
         "a : ARRAY[1..3] OF DINT := [1, 2, 3];",
         "r := Bump(@a[2]); r := r * 1000 + a[1] * 100 + a[2] + a[3];",
         102 * 1000 + 100 + 102 + 3},
        {"pointers to elements taken in a loop",
         "a : ARRAY[1..3] OF DINT := [1, 2, 3]; i : INT; p : POINTER TO DINT;",
         "FOR i := 1 TO 3 DO p := @a[i]; r := r + Bump(p); END_FOR; r := r * 1000 + a[3];",
         (101 + 102 + 103) * 1000 + 103},
        {"EXIT inside CASE inside WHILE",
         "i : INT;",
         "WHILE TRUE DO i := i + 1; CASE i OF 5: EXIT; ELSE r := r + i; END_CASE; END_WHILE; r := r * 100 + i;",
         1005},
        {"EXIT inside IF inside an inner FOR leaves only that loop",
         "i, j : INT;",
         "FOR i := 1 TO 3 DO FOR j := 1 TO 10 DO IF j > i THEN EXIT; END_IF; r := r + 1; END_FOR; END_FOR;"
         " r := r * 100 + i * 10 + j;",
         600 + 40 + 4},
        {"a CASE on a computed selector inside a function called in a loop",
         "v : DINT;",
         "FOR v := 1 TO 5 DO r := r + Cls(v); END_FOR;",
         10 + 100 + 1 + 10 + 100},
        {"a function result of structure type passed as a structure input",
         "",
         "r := Dot(Mk(3, 4), 2) * 100 + Dot(p := Mk(b := 1, a := 2), k := 5);",
         1000 + 11},
        {"in-out arguments that are array elements",
         "a : ARRAY[1..2] OF DINT := [7, 9];",
         "Swap(a[1], a[2]); r := a[1] * 10 + a[2];",
         97},
        {"outputs bound to structure members",
         "q : Pt;",
         "Split(v := 1234, hi => q.x, lo => q.y); r := q.x * 1000 + q.y;",
         12034},
        {"a search loop over an array of structures with string members",
         "items : ARRAY[1..3] OF Item := [(id := 7, name := 'alpha'), (id := 9, name := 'beta'),"
         " (id := 4, name := 'gamma')]; i : INT;",
         "FOR i := 1 TO 3 DO IF items[i].name = 'beta' THEN EXIT; END_IF; END_FOR;"
         " r := i * 100 + items[i].id;",
         209},
        {"a function call in a WHILE condition",
         "i : DINT; q : Pt := (x := 10, y := 1);",
         "WHILE Dot(q, i) < 50 DO i := i + 1; END_WHILE; r := i;",
         5},
        {"REPEAT over CASE on an enumerated variable",
         "m : Mode; n : INT;",
         "REPEAT n := n + 1;\n"
         "  CASE m OF Off: m := Slow; r := r + 1; Slow: m := Fast; r := r + 10; Fast: m := Off; r := r + 100;"
         " END_CASE;\n"
         "UNTIL n >= 4 END_REPEAT;",
         1 + 10 + 100 + 1},
        {"an Instruction List function called from ST with array elements",
         "a : ARRAY[1..3] OF DINT := [1, 2, 3]; i : INT;",
         "FOR i := 1 TO 3 DO r := r + Scale(a[i], i); END_FOR;",
         2 + 5 + 10},
        {"a function block output of string type bound to a structure member",
         "f : Namer; it : Item := (id := 5); i : INT;",
         "FOR i := 1 TO 3 DO f(k := i, txt => it.name); r := r * 10 + LEN(it.name); END_FOR;"
         " IF it.name <> 'n3' OR it.id <> 5 THEN r := -1; END_IF;",
         332},
        {"an array of structures written through a FOR loop and summed by a function",
         "ps : ARRAY[0..2] OF Pt; i : INT;",
         "FOR i := 0 TO 2 DO ps[i] := Mk(i, i * 10); END_FOR;"
         " FOR i := 2 TO 0 BY -1 DO r := r * 100 + Dot(ps[i], 2); END_FOR;",
         (24 * 100 + 12) * 100 + 0},
        {"a function's string result and an input it assigns keep their declared lengths",
         "",
         "r := LEN(Tag3('abcdefgh')) * 10 + Len5('abcd');",
         3 * 10 + 5},
    };
    for (Case const& t : cases) {
        // A new Program for each row gives it freshly initialised variables, so no value carries
        // over from the row before.
        Program p;
        // The body sits between line feeds, apart from END_VAR and END_PROGRAM. ASSERT_TRUE
        // returns from the whole test, so a row that does not build also stops the rows after it.
        ASSERT_TRUE(p.Build(std::string("PROGRAM P VAR r : DINT; ") + t.vars + " END_VAR\n" + t.body +
                            "\nEND_PROGRAM\n"))
            << t.name;
        ASSERT_TRUE(p.Run()) << t.name;
        // EXPECT_EQ lets the loop go on, so several wrong results can show up in one run, each
        // labelled with its row's name.
        EXPECT_EQ(p.R(), t.expected) << t.name;
    }
}

TEST(CrossFeatureRun, FunctionResultsStartFromTheirInitialValue)
{
    // A result slot holds whatever the caller had in its accumulator (77 or
    // 'abc' below); a function that leaves its result unset, or that EN
    // FALSE skips, returns the result type's initial value.
    struct Case {
        char const* name;
        char const* body;
        // Chosen so that a leftover value would show. In the first row F(FALSE) gives 0 and
        // F(TRUE) gives 1, so r is 0 * 10 + 1 = 1; a leftover 77 would make it 771.
        int expected;
    };
    Case const cases[] = {
        {"an integer result left unset", "a := 77; r := F(FALSE) * 10 + F(TRUE);", 1},
        {"a result in an expression", "a := 77; r := 3 + F(FALSE);", 3},
        {"a string result left unset", "s := 'abc'; s := Txt(FALSE); r := LEN(s) * 10 + LEN(Txt(TRUE));", 1},
        {"a result type with its own initial value", "a := 77; r := L(FALSE) * 10 + L(TRUE);", 52},
        {"an IL function that jumps past its store", "a := 77; r := I(FALSE) * 10 + I(TRUE);", 4},
        {"EN FALSE", "a := 77; r := 3 + F(EN := FALSE, c := TRUE, ENO => ok); IF NOT ok THEN r := r + 10; END_IF;", 13},
    };
    for (Case const& t : cases) {
        Program p;
        // These declarations follow the ones Build puts in front, so their names must differ from
        // those in Shared. The Instruction List function needs its line feeds, since each
        // instruction and the label done stand on a line of their own.
        ASSERT_TRUE(p.Build(std::string("TYPE Lvl : INT := 5; END_TYPE\n"
                                        "FUNCTION F : DINT VAR_INPUT c : BOOL; END_VAR IF c THEN F := 1; END_IF;"
                                        " END_FUNCTION\n"
                                        "FUNCTION Txt : STRING[5] VAR_INPUT c : BOOL; END_VAR"
                                        " IF c THEN Txt := 'x'; END_IF; END_FUNCTION\n"
                                        "FUNCTION L : Lvl VAR_INPUT c : BOOL; END_VAR IF c THEN L := 2; END_IF;"
                                        " END_FUNCTION\n"
                                        "FUNCTION I : DINT\nVAR_INPUT c : BOOL; END_VAR\n"
                                        "    LD c\n    JMPNC done\n    LD 4\n    ST I\ndone: LD c\nEND_FUNCTION\n"
                                        "PROGRAM P VAR r : DINT; a : DINT; s : STRING[10]; ok : BOOL; END_VAR\n") +
                            t.body + "\nEND_PROGRAM\n"))
            << t.name;
        ASSERT_TRUE(p.Run()) << t.name;
        EXPECT_EQ(p.R(), t.expected) << t.name;
    }
}

TEST(CrossFeatureRun, InstructionListProgramCallsAndIndexes)
{
    Program p;
    // ST leaves the accumulator unchanged, so LE 3 compares the value of i just stored. The
    // element is written before i is incremented, so i = 1, 2, 3 store Scale(i, 10) = 11, 21, 31,
    // and at i = 4 the jump is not taken. Dot(Mk(2, 5), 3) = 2 * 3 + 5 = 11 is kept in q.y until
    // the end, because the later LD overwrites the accumulator.
    ASSERT_TRUE(p.Build("PROGRAM P\nVAR r : DINT; i : INT; a : ARRAY[1..3] OF DINT; q : Pt; END_VAR\n"
                        "    LD 1\n"
                        "    ST i\n"
                        "loop: LD Scale(i, 10)\n"
                        "    ST a[i]\n"
                        "    LD i\n"
                        "    ADD 1\n"
                        "    ST i\n"
                        "    LE 3\n"
                        "    JMPC loop\n"
                        "    LD Dot(Mk(2, 5), 3)\n"
                        "    ST q.y\n"
                        "    LD a[1] + a[2] + a[3]\n"
                        "    MUL 100\n"
                        "    ADD q.y\n"
                        "    ST r\n"
                        "END_PROGRAM\n"));
    ASSERT_TRUE(p.Run());
    // The array sum is 63, so r is 63 * 100 + 11 = 6311. A wrong loop shows in the hundreds and
    // above, a wrong nested call in the last two digits.
    EXPECT_EQ(p.R(), (11 + 21 + 31) * 100 + 11);
}

TEST(CrossFeatureRun, TimersInsideAnArrayOfBlocks)
{
    Program p;
    // Each Dly element holds its own TON, so three delays run side by side from one call site in
    // the loop. r is cleared at the start of every run because it keeps its value from the last
    // one, and would otherwise add up over the steps.
    ASSERT_TRUE(p.Build("FUNCTION_BLOCK Dly VAR_INPUT go : BOOL; pt : TIME; END_VAR VAR_OUTPUT done : BOOL; END_VAR"
                        " VAR t : TON; END_VAR t(IN := go, PT := pt, Q => done); END_FUNCTION_BLOCK\n"
                        "PROGRAM P VAR r : DINT; d : ARRAY[1..3] OF Dly; pts : ARRAY[1..3] OF TIME :="
                        " [T#100ms, T#200ms, T#300ms]; i : INT; END_VAR\n"
                        "r := 0;\n"
                        "FOR i := 1 TO 3 DO d[i](go := TRUE, pt := pts[i]); IF d[i].done THEN r := r + i; END_IF;"
                        " END_FOR;\nEND_PROGRAM\n"));
    struct Step {
        long long ms;
        int expected;
    };
    // The steps share one Program and must stay in rising time order. The run at 0 starts all
    // three timers; at 150 only the 100 ms one is done (1), at 250 the first two (1 + 2 = 3), at
    // 350 all of them (6).
    for (Step const step : {Step{0, 0}, Step{150, 1}, Step{250, 3}, Step{350, 6}}) {
        ASSERT_TRUE(p.Run(step.ms)) << step.ms;
        EXPECT_EQ(p.R(), step.expected) << step.ms;
    }
}

TEST(CrossFeatureRun, ChartActionsCallFunctionsAndWriteMembers)
{
    // Work runs while S1 is active and once more in the scan that leaves S1;
    // the IL action Tally runs while S2 is active.
    Program p;
    // The transition is evaluated before the actions of a scan. Work brings c.x to 15 in the third
    // scan, but the condition Dot(Mk(15, 0), 1) = 15 >= 15 is first seen true in the fourth, where
    // Work runs its last time and makes 20. The FALSE transition keeps S2 active, so r stays at 20
    // from then on.
    ASSERT_TRUE(p.Build("FUNCTION Inc : DINT VAR_INPUT v : DINT; END_VAR Inc := v + 5; END_FUNCTION\n"
                        "PROGRAM P\nVAR r : DINT; c : Pt; count : DINT; END_VAR\n"
                        "INITIAL_STEP S1: Work(); END_STEP\n"
                        "STEP S2: Tally(); END_STEP\n"
                        "ACTION Work: c.x := Inc(c.x); c.y := Dot(c, 2); r := c.x; END_ACTION\n"
                        "ACTION Tally:\n    LD count\n    ADD Cls(count)\n    ST count\nEND_ACTION\n"
                        "TRANSITION FROM S1 TO S2 := Dot(Mk(c.x, 0), 1) >= 15; END_TRANSITION\n"
                        "TRANSITION FROM S2 TO S1 := FALSE; END_TRANSITION\n"
                        "END_PROGRAM\n"));
    struct Scan {
        int r;
        int count;
    };
    // S2 becomes active in the scan that leaves S1, so Tally runs there too:
    // 0 + Cls(0) = 1, 1 + Cls(1) = 11, 11 + Cls(11) = 111, 111 + Cls(111) = 112.
    Scan const scans[] = {{5, 0}, {10, 0}, {15, 0}, {20, 1}, {20, 11}, {20, 111}, {20, 112}};
    // The clock moves on by 100 before each scan, so no two scans see the same time. The assertion
    // macro evaluates its argument once, so the increment inside it is applied once per scan.
    long long now = 1000;
    for (Scan const& s : scans) {
        ASSERT_TRUE(p.Run(now += 100));
        EXPECT_EQ(p.R(), s.r) << now;
        // count follows r (DINT) and c (two DINTs).
        EXPECT_EQ(p.run.GlobalDINT(12), s.count) << now;
    }
}

TEST(CrossFeatureRun, ReturnInsideAnActionLeavesOnlyThatAction)
{
    // RETURN ends A1's body; A2 and the boolean action Lamp still run.
    Program p;
    // The FOR adds 1 for i = 1 and again for i = 2, then RETURN skips the rest of the loop and the
    // 1000. A2 adds 10, so one scan contributes 12. The FOR sets i back to 1 in the next scan,
    // which adds the same amount: 12, then 24.
    ASSERT_TRUE(p.Build("PROGRAM P VAR r : DINT; Lamp : BOOL; i : INT; END_VAR\n"
                        "INITIAL_STEP S1: A1(); A2(); Lamp(); END_STEP\n"
                        "ACTION A1: FOR i := 1 TO 5 DO r := r + 1; IF i = 2 THEN RETURN; END_IF; END_FOR;"
                        " r := r + 1000; END_ACTION\n"
                        "ACTION A2: r := r + 10; END_ACTION\n"
                        "END_PROGRAM\n"));
    for (int scan : {1, 2}) {
        ASSERT_TRUE(p.Run(1000 * scan)) << scan;
        EXPECT_EQ(p.R(), 12 * scan) << scan;
        // Lamp is declared right after the four bytes of r, so its value is the byte at offset 4.
        // Moving or inserting variables in the program text shifts it.
        EXPECT_EQ(p.run.Run().Global().GetVMData()[4], 1) << scan;
    }
}

TEST(CrossFeatureRun, WritesIntoReadOnlyTargetsAreRefused)
{
    // A function's structured input is passed by address, so writing it would
    // write the caller's variable; outputs, in-outs, IL stores and boolean
    // actions write through to whatever they name.
    struct Case {
        char const* name;
        char const* text;
        int line;              // of the text
        // Holds the message from the column range to the line feed. Columns count from 1 and the
        // end is exclusive: p.x in the first row occupies columns 47 to 49 and is reported as
        // 47-50.
        char const* message;   // from the columns on
    };
    // The last three rows differ in kind: an enumerated value and a function are no variables at
    // all and give error 387, while a constant is a variable that may not be written and gives
    // 352.
    Case const cases[] = {
        {"a member of a structured input",
         "FUNCTION Chg : DINT VAR_INPUT p : Pt; END_VAR p.x := 99; Chg := p.x; END_FUNCTION",
         1, "47-50): error 352: Target of assignment is read only.\n"},
        {"an element of an array input",
         "FUNCTION Chg : DINT VAR_INPUT a : ARRAY[1..2] OF DINT; END_VAR a[1] := 5; Chg := 1; END_FUNCTION",
         1, "64-68): error 352: Target of assignment is read only.\n"},
        {"a structured input passed on as an in-out",
         "FUNCTION Chg : DINT VAR_INPUT p : Pt; END_VAR VAR v : DINT; END_VAR Swap(p.x, v); Chg := 1; END_FUNCTION",
         1, "74-77): error 352: Target of assignment is read only.\n"},
        {"a constant passed as an in-out",
         "VAR_GLOBAL CONSTANT k : Pt := (x := 7, y := 3); END_VAR\n"
         "PROGRAM P VAR v : DINT; END_VAR Swap(k.x, v); END_PROGRAM",
         2, "38-41): error 352: Target of assignment is read only.\n"},
        {"a constant bound to an output",
         "VAR_GLOBAL CONSTANT k : Pt := (x := 7, y := 3); END_VAR\n"
         "PROGRAM P Split(v := 1234, hi => k.x); END_PROGRAM",
         2, "34-37): error 352: Target of assignment is read only.\n"},
        {"another block's output bound to an output",
         "PROGRAM P VAR h : Hist; END_VAR Split(v := 1234, hi => h.n); END_PROGRAM",
         1, "56-59): error 352: Target of assignment is read only.\n"},
        {"an IL store into a constant",
         "VAR_GLOBAL CONSTANT k : DINT := 7; END_VAR\nPROGRAM P\n    LD 5\n    ST k\nEND_PROGRAM",
         4, "8-9): error 352: Target of assignment is read only.\n"},
        {"an IL store into a structured input",
         "FUNCTION Chg : DINT\nVAR_INPUT p : Pt; END_VAR\n    LD 5\n    ST p.x\nEND_FUNCTION",
         4, "8-11): error 352: Target of assignment is read only.\n"},
        {"an IL store into an enumerated value",
         "PROGRAM P\n    LD 5\n    ST Slow\nEND_PROGRAM",
         3, "8-12): error 387: 'Slow', is not a variable.\n"},
        {"an IL set of a function",
         "PROGRAM P\n    LD TRUE\n    S Dot\nEND_PROGRAM",
         3, "7-10): error 387: 'Dot', is not a variable.\n"},
        {"a boolean action driving a constant",
         "VAR_GLOBAL CONSTANT Lamp : BOOL; END_VAR\nPROGRAM P\nINITIAL_STEP S1: Lamp(); END_STEP\nEND_PROGRAM",
         3, "18-22): error 352: Target of assignment is read only.\n"},
    };
    std::string const shared = Shared;
    auto const sharedLines = std::count(shared.begin(), shared.end(), '\n');
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("M", shared + t.text);
        // Compile alone must fail; the errors are expected before linking, so neither a link nor a
        // run follows.
        EXPECT_FALSE(c.Compile()) << t.name;
        std::string const message = "M(" + std::to_string(sharedLines + t.line) + "," + t.message;
        // Searches for the message instead of comparing the whole log, so further messages for the
        // same text do not fail the row.
        EXPECT_NE(c.Messages().find(message), std::string::npos) << t.name << "\n" << c.Messages();
    }
}

TEST(CrossFeatureRun, DebugImageAndListingOfEveryFeature)
{
    TestCompilation c;
    // The program is compiled and linked but never run, so its values do not matter. What counts
    // is that it makes the compiler emit many kinds of code: chart steps, a timed action, CASE
    // ranges, block calls, string temporaries and Instruction List.
    c.Module("M", std::string(Shared) +
                      "VAR_GLOBAL k : DINT; END_VAR\n"
                      "PROGRAM P\nVAR r : DINT; q : Pt; h : Hist; a : ARRAY[1..3] OF DINT; s : STRING[8];"
                      " Lamp : BOOL; i : INT; END_VAR\n"
                      "INITIAL_STEP S1: Work(); END_STEP\n"
                      "STEP S2: Tally(N); Lamp(L, T#1s); END_STEP\n"
                      "ACTION Work:\n"
                      "  FOR i := 1 TO 3 DO\n"
                      "    CASE Cls(r) + i OF 1: r := Dot(q, 2); 2..4: h(v := r, sum => k); ELSE EXIT; END_CASE;\n"
                      "  END_FOR;\n"
                      "  s := CONCAT(LEFT(s, 2), 'x'); a[2] := Bump(@a[1]);\n"
                      "END_ACTION\n"
                      "ACTION Tally:\n    LD Scale(r, 2)\n    ST q.x\nEND_ACTION\n"
                      "TRANSITION FROM S1 TO S2 := k > 10; END_TRANSITION\n"
                      "TRANSITION FROM S2 TO S1 := S2.T > T#5s; END_TRANSITION\n"
                      "END_PROGRAM\n");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();

    // One build number for each image layout: 211 gives version 4, 300 version 5, 337 version 6
    // and 378 version 8. A new layout needs a number of its own here.
    for (unsigned build : {211u, 300u, 337u, 378u}) {
        BinaryOutputBuffer debug(BinaryStringLength7Bit);
        EXPECT_TRUE(c.m_pMap->GenerateDebugImage(build, nullptr, debug)) << build;
        EXPECT_GT(debug.GetTotalDataSize(), 0u) << build;
    }
    // The listing has to work with the module sources and without them, where a null pointer takes
    // their place. The same checks apply to both forms.
    for (bool withSource : {true, false}) {
        CTextOutputString text;
        // The search below looks for a line feed directly before each offset, so line ends are
        // fixed to LF.
        text.SetLineTermination(TextLineTerminationLF);
        ASSERT_TRUE(c.m_pMap->GenerateCompleteListing(withSource ? &c.m_Sources : nullptr, text)) << withSource;
        std::string const listing = text.GetString();
        EXPECT_EQ(listing.find("Disassembler failure"), std::string::npos) << listing;
        // Every instruction is listed, each once, at its own offset.
        CVMInstructionList const* code = c.m_pMap->GetInstructionList();
        // Offset 10 is searched as a line feed, 000A and a space. The line feed ties the match to
        // the start of a line, so the same digits inside an operand are not counted. The buffer
        // has room for five hex digits with the line feed, space and terminator.
        for (unsigned n = 0; n < code->GetInstructionCount(); ++n) {
            char at[8];
            std::snprintf(at, sizeof at, "\n%04X ", code->GetInstruction(n)->m_ByteOffset);
            std::size_t const first = listing.find(at);
            // at + 1 steps over the leading line feed, so the failure text shows just the offset.
            EXPECT_NE(first, std::string::npos) << at + 1 << "\n" << listing;
            if (first != std::string::npos) {
                // A second search from just past the first hit must find nothing, otherwise the
                // instruction was listed twice.
                EXPECT_EQ(listing.find(at, first + 1), std::string::npos) << at + 1;
            }
        }
        for (char const* title : {"CASE Selection", "ST Instruction", "Execute SCB for 'S1'", "LD Instruction",
                                  "Copy ACB 'Lamp$ACB' Q output to variable", "Call 'h'"})
            EXPECT_NE(listing.find(title), std::string::npos) << title;
    }
}

TEST(CrossFeatureRun, StandaloneExpressionsCallUserFunctions)
{
    // An expression has no temporary data, so a call whose structured result
    // would need a temporary is refused instead of writing through a stray
    // slot; so is an output bound to a variable of another size, which would
    // need one to receive the value before it is assigned.
    struct Case {
        char const* text;
        char const* result;     // the value's declaration; null when refused
        char const* messages;
    };
    // Cls(4) is 10 because 4 MOD 3 = 1, and Scale(2, 3) is 2 * 3 + 1 = 7, which makes 17. lo is a
    // DINT like g, so it can be bound directly, while s is an INT and differs in size. Error
    // columns count within the expression: 12-18 covers the arguments (2, 3) of Mk.
    Case const cases[] = {
        {"Cls(4) + Scale(2, 3)", "DINT#17", ""},
        {"Dot(p := Mk(2, 3), k := 4)", nullptr,
         "E(1,12-18): error 392: Internal logic error: The result of 'Mk' needs a temporary variable, which is not "
         "available here.\n"},
        {"Split(v := 1234, lo => g)", "BOOL#TRUE", ""},
        {"Split(v := 1234, lo => s)", nullptr,
         "E(1,24-25): error 392: Internal logic error: Output 'lo' needs a temporary variable, which is not "
         "available here.\n"},
    };
    // The order matters: the module is compiled first so that the expression can resolve its
    // names, then the expression is parsed, added, linked into the image and run.
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("M", std::string("VAR_GLOBAL g : DINT; s : INT; END_VAR\n") + Shared);
        ASSERT_TRUE(c.Compile()) << c.Messages();
        CErrorLogToString log;
        // The source name E is what the expected messages begin with, as in E(1,24-25).
        TextInputZVString input(t.text, "E");
        std::unique_ptr<CExpr> expr(c.m_pMap->ParseStandaloneExpression("F", nullptr, &input, log, ET_UNDEFINED));
        // Compared in full, so an accepted expression must leave the log empty and a refused one
        // must give exactly one message.
        EXPECT_EQ(log.GetErrorLog(), t.messages) << t.text;
        // The module's globals got no temporary either way.
        EXPECT_EQ(c.m_pMap->QueryNamedItemInScopeAtLine("M", 1, "$TempVar_1"), nullptr) << t.text;
        // A refused expression yields a null pointer, so there is nothing to link or run and the
        // row ends here.
        if (t.result == nullptr) {
            EXPECT_EQ(expr, nullptr) << t.text;
            continue;
        }
        ASSERT_NE(expr, nullptr) << t.text;
        // The map gets a plain pointer and expr keeps ownership, staying alive through linking and
        // running until the end of this pass. The number 7 identifies the expression and must
        // match the one given to RunExpression below.
        ASSERT_TRUE(c.m_pMap->AddStandaloneExpression("F", expr.get(), 7));
        ASSERT_TRUE(c.Link()) << c.Messages();
        ImageRunner run;
        ASSERT_TRUE(run.Load(c.Image()));
        ASSERT_EQ(run.RunExpression(7), 0u) << t.text << ": " << run.Run().Log().GetErrorLog();
        CTextOutputString value;
        run.Run().Exec().GetFinalResult().GetDeclaration(value);
        EXPECT_EQ(value.GetString(), t.result) << t.text;
    }
}

}  // namespace ZV_TEST_FILE_ID
