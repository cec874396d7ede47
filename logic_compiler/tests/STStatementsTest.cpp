// Structured Text statements: results computed by the virtual machine, and
// the messages of their syntax and type errors.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CodeBlockST.h"
#include "CompilerFixture.h"
#include "DirectlyLocatedReference.h"
#include "DirectlyLocatedReferenceList.h"
#include "LogicParseContextEx.h"
#include "STStatement.h"
#include "VMDebugLineInfo.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// r is declared first in P and so lies at offset 0 of the global memory, where GlobalDINT(0) reads
// it after the run. The other variables start at 0, apart from n with 3.
TEST(STStatements, Results)
{
    struct Case {
        char const* body;
        int expected;   // the value of r after one run
    };
    // With n = 3 the first IF passes over n > 5 and takes n > 2. BY 3 visits 1, 4, 7 and 10, hence
    // 4; the WHILE goes through 2, 4 and 6 to 8. In the nested loops EXIT ends the inner loop
    // after two passes, three times over, hence 6. The last case leaves out one semicolon and
    // doubles another, and both are accepted.
    Case const cases[] = {
        {"IF n > 5 THEN r := 1; ELSEIF n > 2 THEN r := 2; ELSE r := 3; END_IF;", 2},
        {"IF n > 5 THEN r := 1; ELSEIF n > 3 THEN r := 2; END_IF;", 0},
        {"IF n THEN r := 9; END_IF;", 9},
        {"FOR i := 10 TO 1 BY -1 DO r := r + i; END_FOR;", 55},
        {"FOR i := 1 TO 10 BY 3 DO r := r + 1; END_FOR;", 4},
        {"FOR i := 1 TO 0 DO r := 99; END_FOR;", 0},
        {"WHILE r < 7 DO r := r + 2; END_WHILE;", 8},
        {"REPEAT r := r + 5; UNTIL r > 12 END_REPEAT;", 15},
        {"WHILE TRUE DO r := r + 1; IF r = 4 THEN EXIT; END_IF; END_WHILE;", 4},
        {"FOR i := 1 TO 3 DO FOR k := 1 TO 3 DO r := r + 1; IF k = 2 THEN EXIT; END_IF; END_FOR; END_FOR;", 6},
        {"r := 1; RETURN; r := 2;", 1},
        {"x := 1 y := 2; r := x + y;;", 3},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("M", std::string("TYPE Colour : (Red, Green, Blue); END_TYPE PROGRAM P VAR r : DINT; e : Colour; n : INT := 3; i, k : SINT; x, y : DINT; END_VAR\n") + t.body +
                          "\nEND_PROGRAM");
        ASSERT_TRUE(c.CompileAndLink()) << t.body << "\n" << c.Messages();
        ImageRunner run;
        ASSERT_TRUE(run.Load(c.Image()));
        ASSERT_EQ(run.RunProgram("P"), 0u) << t.body << ": " << run.Run().Log().GetErrorLog();
        EXPECT_EQ(run.GlobalDINT(0), t.expected) << t.body;
    }
}

TEST(STStatements, Errors)
{
    struct Case {
        char const* body;
        char const* messages;
    };
    Case const cases[] = {
        {"EXIT;", "M(2,1-5): error 370: EXIT statement can only be used within a loop statement (FOR, WHILE or REPEAT).\n"},
        {"REPEAT r := r + 1; UNTIL r > 5;", "M(2,31-32): error 104: Missing 'END_REPEAT' before ';'.\n"},
        {"FOR i := 1 TO 10 BY n DO END_FOR;", "M(2,21-22): error 358: For loop, BY value must be a constant expression.\n"},
        {"FOR 5 := 1 TO 2 DO END_FOR;", "M(2,5-6): error 316: FOR loop, found '5' where a variable reference is expected.\n"},
        {"IF r THEN r := 1; ELSIF r THEN r := 2; END_IF;",
         "M(2,19-24): error 101: Found 'ELSIF' when expecting 'END_IF'.\n"},
        {"r := 'text';", "M(2,6-12): error 341: Assignment ':=', cannot convert from 'STRING' to 'DINT'.\n"},
        {"n := 1.5;", "M(2,6-9): warning 401: Assignment, conversion from 'LREAL' to 'INT', possible loss of data.\n"},
        {"WHILE r < 3 r := 1; END_WHILE;", "M(2,13-14): error 101: Found 'r' when expecting 'DO'.\n"},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("M", std::string("TYPE Colour : (Red, Green, Blue); END_TYPE PROGRAM P VAR r : DINT; e : Colour; n : INT; i : SINT; END_VAR\n") + t.body + "\nEND_PROGRAM");
        // The result is not asserted because the cases are mixed: assigning 1.5 to n gives just a
        // warning, while the other bodies have errors.
        c.Compile();
        // Compares the beginning of the output only, so further messages may follow the expected
        // one. Output that is shorter than the expected text fails the comparison.
        EXPECT_EQ(c.Messages().substr(0, std::string(t.messages).size()), t.messages) << t.body << "\n" << c.Messages();
    }
}

namespace {

// Parses a Structured Text body on its own (no names are needed to parse).
struct ParsedBody {
    std::size_t statements;
    std::string messages;
};

// Runs the parser without the later checks, so the messages are syntax errors alone and carry the
// input's name E. The number of statements and the text are copied into the result before the
// block and the log go out of scope.
ParsedBody ParseBody(char const* text)
{
    TextInputZVString input(text, "E");
    COutputLogToString log;
    CLogicParseContextEx context(&input, &log);
    CodeBlockST block;
    block.Parse(context);
    return {block.GetStatements().size(), log.GetOutputLog()};
}

// The code of the body of PROGRAM P, numbered as in the whole listing: the
// program's two set-up instructions come first (0 and 1) and its final RET
// last.
std::string ProgramCode(std::string const& vars, std::string const& body, std::string const& globals = "")
{
    TestCompilation c;
    c.Module("M", globals + " PROGRAM P VAR " + vars + " END_VAR\n" + body + "\nEND_PROGRAM");
    // A program that does not compile yields its messages in place of the code, so the caller's
    // comparison fails and shows the reason.
    if (!c.CompileAndLink())
        return c.Messages();
    CVMInstructionList const* list = c.m_pMap->GetInstructionList();
    // Starts at instruction 2 and takes the total less three: the two set-up instructions and the
    // final RET. For the body "RETURN;" the program has four instructions, and the listing is the
    // single line "2 RET".
    return CodeListing(list, 2, list->GetInstructionCount() - 3);
}

// Runs PROGRAM P once; r (the first variable) afterwards.
::testing::AssertionResult RunsTo(std::string const& vars, std::string const& body, int expected,
                                  std::string const& declarations = "")
{
    TestCompilation c;
    // r goes in front of vars, so it stays at offset 0 whatever the caller declares. A TYPE passed
    // in declarations comes before the program on the same line.
    c.Module("M", declarations + " PROGRAM P VAR r : DINT; " + vars + " END_VAR\n" + body + "\nEND_PROGRAM");
    if (!c.CompileAndLink())
        return ::testing::AssertionFailure() << c.Messages();
    ImageRunner run;
    if (!run.Load(c.Image()))
        return ::testing::AssertionFailure() << "image does not load";
    unsigned entry = 0;
    if (!run.Run().VM().FindProgram("P", entry))
        return ::testing::AssertionFailure() << "no program P";
    // The null pointer stands where ChartRun::Scan passes its time, as these bodies do not depend
    // on one. A result other than 0 is a failed run, and the log gives the reason.
    if (run.Run().Run(entry, nullptr, 1000000) != 0)
        return ::testing::AssertionFailure() << run.Run().Log().GetErrorLog();
    if (run.GlobalDINT(0) != expected)
        return ::testing::AssertionFailure() << "r is " << run.GlobalDINT(0);
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(STStatements, ParsingAndRecovery)
{
    struct Case {
        char const* text;
        std::size_t statements;   // at the top level of the body
        char const* messages;
    };
    // The counts show how well the parser finds its way back. After a missing THEN, OF, DO or ':'
    // the broken statement still counts, and so does the y := 1 behind it; a FOR without its
    // variable leaves a count of just 1. The empty statements in ";;" are not counted. The last
    // case reports three statements separately and still counts four.
    Case const cases[] = {
        {"x := 1 y := 2;", 2, ""},
        {";; x := 1;", 1, ""},
        {"IF a THEN b := 1; ELSIF c THEN b := 2; END_IF;", 1,
         "E(1,19-24): error 101: Found 'ELSIF' when expecting 'END_IF'.\n"},
        {"CASE c OF Red: x := 1; Green, Blue: x := 2; ELSE x := 3; END_CASE y := 1;", 2, ""},
        {"CASE n OF 1: x := 1; 2..3: x := 2; ELSE x := 0; ELSE x := 9; END_CASE; y := 1;", 2,
         "E(1,49-53): error 380: Duplicate ELSE clause in CASE statement.\n"},
        {"CASE n 1: x := 1; END_CASE; y := 1;", 2, "E(1,8-9): error 101: Found '1' when expecting 'OF'.\n"},
        {"CASE n OF 1 x := 1; END_CASE; y := 1;", 2, "E(1,13-14): error 101: Found 'x' when expecting ':'.\n"},
        {"FOR := 1 TO 2 DO x := 1; END_FOR; y := 1;", 1,
         "E(1,5-7): error 316: FOR loop, found ':=' where a variable reference is expected.\n"},
        {"REPEAT x := x + 1; UNTIL x > 5; y := 1;", 2, "E(1,31-32): error 104: Missing 'END_REPEAT' before ';'.\n"},
        {"IF a THEN x := 1; ELSE x := 2; ELSE x := 3; END_IF; y := 1;", 2,
         "E(1,32-36): error 101: Found 'ELSE' when expecting 'END_IF'.\n"},
        {"IF a THEN x := 1; ELSE x := 2; ELSEIF b THEN x := 3; END_IF; y := 1;", 2,
         "E(1,32-38): error 101: Found 'ELSEIF' when expecting 'END_IF'.\n"},
        {"IF a x := 1; END_IF; FOR i := 1 TO 3 x := 1; END_FOR; WHILE b x := 1; END_WHILE; y := 1;", 4,
         "E(1,6-7): error 101: Found 'x' when expecting 'THEN'.\n"
         "E(1,38-39): error 102: Found 'x' when expecting 'BY' or 'DO'.\n"
         "E(1,63-64): error 101: Found 'x' when expecting 'DO'.\n"},
    };
    for (Case const& t : cases) {
        ParsedBody const parsed = ParseBody(t.text);
        // The whole text is compared, so a follow-up error caused by poor recovery fails the case
        // just as a missing message does.
        EXPECT_EQ(parsed.messages, t.messages) << t.text;
        EXPECT_EQ(parsed.statements, t.statements) << t.text;
    }
}

TEST(STStatements, SecondCaseElseIsDropped)
{
    // The statements after a second ELSE are parsed only to find where the
    // CASE goes on: they are not kept, so their tag references are never
    // collected, while the statements around them are.
    TextInputZVString input("CASE %'Sel' OF 1: x := %'One'; ELSE x := %'Else'; ELSE x := %'Dropped'; y := %'Dropped2';"
                            " 2: x := %'Two'; END_CASE; y := %'After';",
                            "E");
    COutputLogToString log;
    CLogicParseContextEx context(&input, &log);
    CodeBlockST block;
    block.Parse(context);
    // Columns 51 to 54 hold the second ELSE, so the message points at the duplicate and not at the
    // clause that is kept.
    EXPECT_EQ(log.GetOutputLog(), "E(1,51-55): error 380: Duplicate ELSE clause in CASE statement.\n");
    // The two are the CASE as a whole and the assignment behind END_CASE.
    ASSERT_EQ(block.GetStatements().size(), 2u);

    CDirectlyLocatedReferenceList references;
    block.EnumerateDirectlyLocatedVariables(references);
    std::vector<std::string> tags;
    for (CDirectlyLocatedReference const* reference : references.GetReferences())
        tags.push_back(reference->GetTagName());
    // Else comes after Two although it is written before the label 2, because the ELSE part is
    // enumerated after the labelled clauses. Two itself shows that a clause behind the duplicate
    // ELSE is kept, even though the statements of that ELSE are not.
    EXPECT_EQ(tags, (std::vector<std::string>{"Sel", "One", "Two", "Else", "After"}));
}

TEST(STStatements, Checks)
{
    struct Case {
        char const* body;
        char const* messages;   // "" when the program compiles without a message
    };
    // Some neighbouring cases differ in one detail. A DINT start value for the SINT loop variable
    // passes silently, whereas a LINT draws warning 404. A BOOL can control a loop, a REAL cannot.
    // k is a constant, so it can be neither assigned nor used as the loop variable. The label T#1s
    // gets two messages, for its type and for not matching the selector.
    Case const cases[] = {
        {"r := INT;", "M(2,6-9): error 327: The expression does not represent a value.\n"},
        // A type name alone generates no code: it is no value anywhere.
        {"e := Colour;", "M(2,6-12): error 327: The expression does not represent a value.\n"},
        {"e := Colour#Blue; e := Red;", ""},
        // Nor as an operand: INT + 1 would add 1 to whatever was loaded last.
        {"r := INT + 1; r := -INT; b := Colour = Colour#Red;",
         "M(2,6-9): error 327: The expression does not represent a value.\n"
         "M(2,21-24): error 327: The expression does not represent a value.\n"
         "M(2,31-37): error 327: The expression does not represent a value.\n"},
        {"IF Colour THEN r := 1; END_IF; WHILE INT DO END_WHILE; REPEAT UNTIL Colour END_REPEAT;",
         "M(2,4-10): error 327: The expression does not represent a value.\n"
         "M(2,38-41): error 327: The expression does not represent a value.\n"
         "M(2,69-75): error 327: The expression does not represent a value.\n"},
        {"CASE Colour OF 1: r := 1; END_CASE; FOR i := INT TO 2 DO END_FOR;",
         "M(2,6-12): error 327: The expression does not represent a value.\n"
         "M(2,46-49): error 327: The expression does not represent a value.\n"},
        {"k := 2;", "M(2,1-2): error 352: Target of assignment is read only.\n"},
        {"FOR f := 0.0 TO 1.0 DO END_FOR;", "M(2,5-6): error 357: For loop, cannot use type 'REAL' as loop control variable.\n"},
        {"FOR b := FALSE TO TRUE DO EXIT; END_FOR;", ""},
        {"FOR i := 1 TO 10 BY n DO END_FOR;", "M(2,21-22): error 358: For loop, BY value must be a constant expression.\n"},
        {"FOR i := 'a' TO l DO END_FOR;",
         "M(2,10-13): error 359: For loop 'Start' value, cannot convert from 'STRING' to 'SINT'.\n"
         "M(2,17-18): warning 404: For loop End value, conversion from 'LINT' to 'SINT', possible loss of data.\n"},
        {"FOR i := l TO 'a' DO END_FOR;",
         "M(2,10-11): warning 404: For loop Start value, conversion from 'LINT' to 'SINT', possible loss of data.\n"
         "M(2,15-18): error 359: For loop 'End' value, cannot convert from 'STRING' to 'SINT'.\n"},
        {"FOR i := d TO 10 DO END_FOR;", ""},
        {"FOR i := 1 TO 2 BY 'a' DO END_FOR;",
         "M(2,20-23): error 359: For loop 'Step' value, cannot convert from 'STRING' to 'SINT'.\n"},
        {"FOR i := 1 TO 2 BY l DO END_FOR;",
         "M(2,20-21): warning 404: For loop Step value, conversion from 'LINT' to 'SINT', possible loss of data.\n"
         "M(2,20-21): error 358: For loop, BY value must be a constant expression.\n"},
        {"FOR k := 1 TO 2 DO END_FOR;", "M(2,5-6): error 360: For loop, cannot use constant value as loop control variable.\n"},
        {"IF r > 1 THEN EXIT; END_IF;",
         "M(2,15-19): error 370: EXIT statement can only be used within a loop statement (FOR, WHILE or REPEAT).\n"},
        {"WHILE r < 1 DO IF r > 1 THEN EXIT; END_IF; END_WHILE;", ""},
        {"CASE n OF T#1s: r := 1; END_CASE;",
         "M(2,11-15): error 318: CASE Selector: requires a constant integral expression.\n"
         "M(2,11-15): error 351: Case label 'T#1s' is not compatible with the case selector.\n"},
        {"CASE n OF 1.5: r := 1; END_CASE;", "M(2,11-14): error 318: CASE Selector: requires a constant integral expression.\n"},
        {"CASE n OF d: r := 1; END_CASE;", "M(2,11-12): error 320: CASE Selector: requires a constant expression.\n"},
        // Possible loss of data in a label passes silently.
        {"CASE n OF 1..3: r := 1; LINT#5: r := 2; END_CASE;", ""},
        // A program's own constant is not a compile-time constant.
        {"CASE n OF 1..kn: r := 1; END_CASE;", "M(2,14-16): error 320: CASE Selector: requires a constant expression.\n"},
        {"IF n THEN r := 1; END_IF; WHILE n DO n := 0; END_WHILE; REPEAT n := 1; UNTIL n END_REPEAT;", ""},
        // A character takes one character of a string; more is an error.
        {"ch := 'A'; ch := CHAR#'B';", ""},
        {"ch := 'AB';", "M(2,7-11): error 208: Could not convert ''AB'' to 'CHAR'.\n"},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("M", std::string("TYPE Colour : (Red, Green, Blue); END_TYPE PROGRAM P VAR r : DINT; e : Colour; n : INT; i : SINT; d : DINT; f : REAL; b : BOOL; "
                                  "ch : CHAR; l : LINT; END_VAR VAR CONSTANT k : SINT := 1; kn : INT := 9; END_VAR\n") +
                          t.body + "\nEND_PROGRAM");
        // The messages decide the case, not the result of Compile. Where "" is expected, a single
        // warning is enough to fail it.
        c.Compile();
        EXPECT_EQ(c.Messages(), t.messages) << t.body;
    }
}

// Pins the exact instructions, so a change in code generation shows up here, jump targets
// included. Targets are numbered in the whole program: a target just past the listing, such as
// JMPZ @9 where the list ends with 8, is the final RET that ProgramCode leaves out.
TEST(STStatements, EmittedCode)
{
    struct Case {
        char const* body;
        // In an IF, JMPZ goes to the next clause, and a JMP at the end of a clause goes behind the
        // statement; the last clause falls through. A FOR tests at the top, leaving on LT for a
        // negative step and on GT for a positive one, and loads a variable end value again on each
        // pass. A CASE on x + y stores the sum in a temporary, so it is computed once and not for
        // each label.
        char const* code;
    };
    // x, y, a: INT at local offsets 0, 2, 4; i: SINT at 6.
    Case const cases[] = {
        {"IF x THEN a := 1; ELSEIF y THEN a := 2; ELSE a := 3; END_IF",
         "2 LD ADDR Local: Frame 0 Offset 0\n3 PTR LD INT (2)\n4 JMPZ @10\n"
         "5 LD INT#1\n6 PUSH\n7 LD ADDR Local: Frame 0 Offset 4\n8 PTR ST INT (2)\n9 JMP @22\n"
         "10 LD ADDR Local: Frame 0 Offset 2\n11 PTR LD INT (2)\n12 JMPZ @18\n"
         "13 LD INT#2\n14 PUSH\n15 LD ADDR Local: Frame 0 Offset 4\n16 PTR ST INT (2)\n17 JMP @22\n"
         "18 LD INT#3\n19 PUSH\n20 LD ADDR Local: Frame 0 Offset 4\n21 PTR ST INT (2)\n"},
        {"IF x THEN a := 1; END_IF",
         "2 LD ADDR Local: Frame 0 Offset 0\n3 PTR LD INT (2)\n4 JMPZ @9\n"
         "5 LD INT#1\n6 PUSH\n7 LD ADDR Local: Frame 0 Offset 4\n8 PTR ST INT (2)\n"},
        {"CASE x OF 1, 3..5: a := 1; ELSE a := 0; END_CASE",
         "2 LD ADDR Local: Frame 0 Offset 0\n3 PTR LD INT (2)\n4 PUSH\n5 LD INT#1\n6 EQ\n7 JMPNZ @22\n"
         "8 LD ADDR Local: Frame 0 Offset 0\n9 PTR LD INT (2)\n10 PUSH\n11 LD INT#3\n12 GE\n13 PUSH\n"
         "14 LD ADDR Local: Frame 0 Offset 0\n15 PTR LD INT (2)\n16 PUSH\n17 LD INT#5\n18 LE\n19 AND\n20 JMPNZ @22\n"
         "21 JMP @27\n"
         "22 LD INT#1\n23 PUSH\n24 LD ADDR Local: Frame 0 Offset 4\n25 PTR ST INT (2)\n26 JMP @31\n"
         "27 LD INT#0\n28 PUSH\n29 LD ADDR Local: Frame 0 Offset 4\n30 PTR ST INT (2)\n"},
        {"CASE x + y OF 7: a := 1; END_CASE",
         "2 INIT_TEMP_DATA Length 2\n"
         "3 LD ADDR Local: Frame 0 Offset 0\n4 PTR LD INT (2)\n5 PUSH\n6 LD ADDR Local: Frame 0 Offset 2\n"
         "7 PTR LD INT (2)\n8 ADD\n9 PUSH\n10 LD ADDR Temp: Frame 0 Offset 0\n11 PTR ST INT (2)\n"
         "12 LD ADDR Temp: Frame 0 Offset 0\n13 PTR LD INT (2)\n14 PUSH\n15 LD INT#7\n16 EQ\n17 JMPNZ @19\n"
         "18 JMP @24\n"
         "19 LD INT#1\n20 PUSH\n21 LD ADDR Local: Frame 0 Offset 4\n22 PTR ST INT (2)\n23 JMP @24\n"},
        {"FOR i := 10 TO 1 BY -1 DO END_FOR",
         "2 LD SINT#10\n3 PUSH\n4 LD ADDR Local: Frame 0 Offset 6\n5 PTR ST SINT (1)\n"
         "6 LD ADDR Local: Frame 0 Offset 6\n7 PTR LD SINT (1)\n8 PUSH\n9 LD SINT#1\n10 LT\n11 JMPNZ @21\n"
         "12 LD ADDR Local: Frame 0 Offset 6\n13 PTR LD SINT (1)\n14 PUSH\n15 LD SINT#-1\n16 ADD\n17 PUSH\n"
         "18 LD ADDR Local: Frame 0 Offset 6\n19 PTR ST SINT (1)\n20 JMP @6\n"},
        {"FOR i := 1 TO x DO END_FOR",
         "2 LD SINT#1\n3 PUSH\n4 LD ADDR Local: Frame 0 Offset 6\n5 PTR ST SINT (1)\n"
         "6 LD ADDR Local: Frame 0 Offset 6\n7 PTR LD SINT (1)\n8 PUSH\n9 LD ADDR Local: Frame 0 Offset 0\n"
         "10 PTR LD INT (2)\n11 GT\n12 JMPNZ @22\n"
         "13 LD ADDR Local: Frame 0 Offset 6\n14 PTR LD SINT (1)\n15 PUSH\n16 LD SINT#1\n17 ADD\n18 PUSH\n"
         "19 LD ADDR Local: Frame 0 Offset 6\n20 PTR ST SINT (1)\n21 JMP @6\n"},
        {"WHILE x DO EXIT; END_WHILE",
         "2 LD ADDR Local: Frame 0 Offset 0\n3 PTR LD INT (2)\n4 JMPZ @7\n5 JMP @7\n6 JMP @2\n"},
        {"REPEAT EXIT; UNTIL x END_REPEAT",
         "2 JMP @6\n3 LD ADDR Local: Frame 0 Offset 0\n4 PTR LD INT (2)\n5 JMPZ @2\n"},
        {"RETURN;", "2 RET\n"},
    };
    // EXIT becomes a plain JMP behind the loop: in the WHILE case that is instruction 5 with
    // target 7, right before the JMP @2 that closes the loop. REPEAT tests at its end, so its JMPZ
    // @2 goes back for as long as x is zero.
    for (Case const& t : cases) {
        std::string code = ProgramCode("x, y, a : INT; i : SINT;", t.body);
        EXPECT_EQ(code, t.code) << t.body;
    }
}

TEST(STStatements, RunTimeSemantics)
{
    struct Case {
        char const* body;
        int expected;   // r after one run
    };
    // In the first case three passes of 1 + 10 give 33. Where n becomes 5 while i is 1, the loop
    // makes 5 passes instead of 3. BY 0 leaves i at 1, so the EXIT at r = 7 is what ends that
    // loop. n * 2 is 12 and matches the first label of the second clause. As a condition, -3
    // counts as TRUE because it is not zero.
    Case const cases[] = {
        // EXIT leaves the innermost loop only.
        {"FOR i := 1 TO 3 DO WHILE TRUE DO r := r + 1; EXIT; END_WHILE; r := r + 10; END_FOR;", 33},
        {"REPEAT FOR k := 1 TO 5 DO IF k = 2 THEN EXIT; END_IF; r := r + 1; END_FOR; i := i + 1; UNTIL i >= 3 END_REPEAT;",
         3},
        // The first label that matches wins; ELSE parts anywhere run only when nothing matches.
        {"n := 4; CASE n OF 1..5: r := 1; 4: r := 2; ELSE r := 3; END_CASE;", 1},
        {"n := 4; CASE n OF ELSE r := 3; 4: r := 2; END_CASE;", 2},
        {"n := 9; CASE n OF 1: r := 1; ELSE r := 3; 4: r := 2; END_CASE;", 3},
        {"n := 9; CASE n OF 1: r := 1; END_CASE;", 0},
        {"n := 6; CASE n * 2 OF 10: r := 1; 12, 14: r := 2; END_CASE;", 2},
        {"c := Green; CASE c OF Red: r := 1; Green: r := 2; Blue: r := 3; END_CASE;", 2},
        // The end value is evaluated before every pass.
        {"n := 3; FOR i := 1 TO n DO r := r + 1; IF i = 1 THEN n := 5; END_IF; END_FOR;", 5},
        {"FOR i := 1 TO 10 BY 0 DO r := r + 1; IF r = 7 THEN EXIT; END_IF; END_FOR;", 7},
        {"r := 1; IF TRUE THEN RETURN; END_IF; r := 2;", 1},
        {"n := -3; IF n THEN r := 5; END_IF;", 5},
        {"n := 0; IF n THEN r := 5; ELSE r := 6; END_IF;", 6},
    };
    // c has an enumeration type without a name here, so its values are written bare. The check
    // behind the loop writes Colour#Blue and therefore declares a named type of its own.
    for (Case const& t : cases)
        EXPECT_TRUE(RunsTo("n : INT; i, k : SINT; c : (Red, Green, Blue);", t.body, t.expected)) << t.body;
    // Labels written Type#Value end the clause before them like bare values.
    EXPECT_TRUE(RunsTo("c : Colour;",
                       "c := Colour#Blue; CASE c OF Colour#Red: r := 1; Colour#Green, Colour#Blue: r := 3; END_CASE;", 3,
                       "TYPE Colour : (Red, Green, Blue); END_TYPE"));
}

TEST(STStatements, CodeAfterAMultiLineLoopBelongsToItsLastLine)
{
    // The jump that ends a CASE clause or an IF clause is placed where the
    // clause's statements end. A loop that ends the clause ends with its
    // closing keyword, not with its first line: otherwise the jump would join
    // the loop's first line after the loop's later lines, and that line's
    // code would no longer be one run.
    struct Case {
        char const* body;   // from line 2
        char const* title;
        int line;           // of the section titled so
        int expected;       // r after one run
    };
    Case const cases[] = {
        {"CASE i OF\n2: FOR k := 1 TO 3 DO\nr := r + k;\nEND_FOR;\nEND_CASE;", "Jump to end of CASE statement", 5, 6},
        {"CASE i OF\n2: WHILE k < 3 DO\nk := k + 1; r := r + 1;\nEND_WHILE;\nEND_CASE;", "Jump to end of CASE statement",
         5, 3},
        {"CASE i OF\n2: REPEAT\nr := r + 1;\nUNTIL r > 3 END_REPEAT;\nEND_CASE;", "Jump to end of CASE statement", 5, 4},
        {"IF i = 2 THEN FOR k := 1 TO 3 DO\nr := r + k;\nEND_FOR;\nELSEIF i = 3 THEN r := 1;\nEND_IF;", "JMP to END_IF", 4,
         6},
        {"IF i = 2 THEN REPEAT\nr := r + 1;\nUNTIL r > 3 END_REPEAT;\nELSEIF i = 3 THEN r := 1;\nEND_IF;", "JMP to END_IF",
         4, 4},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("M", std::string("PROGRAM P VAR r : DINT; i : INT := 2; k : INT; END_VAR\n") + t.body + "\nEND_PROGRAM");
        ASSERT_TRUE(c.CompileAndLink()) << t.body << "\n" << c.Messages();
        CVMDebugLineInfo const* info = c.m_pMap->GetInstructionList()->GetDebugLineInfo();
        ASSERT_NE(info, nullptr);
        // No source line has the number 0, so a title that is not found fails the comparison
        // below.
        int titleLine = 0;
        // The sections of a line must follow one another without a gap, and the first must start
        // at the line's own offset. A section of 6 bytes at offset 40, for example, has to be
        // followed by one at 46.
        for (auto const& [line, code] : info->GetModules().at("M").m_Lines) {
            unsigned next = code.ByteOffset;
            for (CVMDebugLineInfo::DebugCodeSection const& section : code.m_Sections) {
                EXPECT_EQ(section.ByteOffset, next) << t.body << ": line " << line << ", " << section.m_Title;
                next = section.ByteOffset + section.ByteCount;
                if (section.m_Title == t.title)
                    titleLine = line;
            }
        }
        EXPECT_EQ(titleLine, t.line) << t.body;
        ImageRunner run;
        ASSERT_TRUE(run.Load(c.Image()));
        ASSERT_EQ(run.RunProgram("P"), 0u) << t.body << ": " << run.Run().Log().GetErrorLog();
        EXPECT_EQ(run.GlobalDINT(0), t.expected) << t.body;
    }
}

TEST(STStatements, LongAndDeepBodies)
{
    std::string sequential;
    // Ten thousand statements in a row add length but no nesting, so they must compile and run,
    // whereas a nesting depth of 257 is refused below.
    for (int i = 0; i < 10000; ++i)
        sequential += "r := r + 1;\n";
    EXPECT_TRUE(RunsTo("", sequential, 10000));

    std::string nested;
    // r starts at 0 and only grows, so each of the 100 conditions holds and each level adds 1.
    for (int i = 0; i < 100; ++i)
        nested += "IF r >= 0 THEN r := r + 1; ";
    for (int i = 0; i < 100; ++i)
        nested += "END_IF; ";
    EXPECT_TRUE(RunsTo("", nested, 100));

    // Every compound statement counts towards the nesting limit.
    struct Case {
        char const* open;
        char const* close;
    };
    Case const kinds[] = {
        {"CASE r OF 0: ", " END_CASE;"},
        {"FOR i := 1 TO 2 DO ", " END_FOR;"},
        {"REPEAT ", " UNTIL TRUE END_REPEAT;"},
    };
    for (Case const& kind : kinds) {
        // 256 is the deepest nesting that compiles and 257 the first that does not, so both sides
        // of the limit are tested for each kind of statement.
        for (int depth : {256, 257}) {
            // These programs are compiled but not run, so it does not matter that the nested FOR
            // loops share the variable i.
            std::string text = "PROGRAM P VAR r : DINT; i : SINT; END_VAR\n";
            for (int i = 0; i < depth; ++i)
                text += kind.open;
            text += "r := 1;";
            for (int i = 0; i < depth; ++i)
                text += kind.close;
            TestCompilation c;
            c.Module("M", text + "\nEND_PROGRAM");
            bool const compiled = c.Compile();
            EXPECT_EQ(compiled, depth == 256) << kind.open << depth;
            if (depth == 257) {
                // This is the place of the first "error" in the output. Equal positions mean that
                // error 106 comes before the others; what follows it is left open. If there is no
                // error at all, both searches give npos, and it is the check of compiled above
                // that fails.
                std::size_t const error = c.Messages().find("error");
                EXPECT_EQ(c.Messages().find("error 106: Syntax error near"), error) << c.Messages().substr(0, 300);
            }
        }
    }
}

TEST(STStatements, SecondCheckPassGivesTheSameCode)
{
    // A CASE makes its selector temporary anew on every check.
    char const* const text = "PROGRAM P VAR r, a, b : DINT; END_VAR a := 2; b := 3;\n"
                             "CASE a + b OF 1..4: r := 1; 5: r := 2; END_CASE;\n"
                             "CASE a * b OF 6: r := r + 10; END_CASE; END_PROGRAM";
    // Both compile the same text, one with a single check and one with two. The selectors a + b
    // and a * b are expressions and need temporaries, so one left over from the first check could
    // make the listings or the images differ.
    TestCompilation once, twice;
    once.Module("M", text);
    twice.Module("M", text);
    ASSERT_TRUE(once.Compile(false) && once.Link()) << once.Messages();
    ASSERT_TRUE(twice.Compile(true) && twice.Link()) << twice.Messages();
    EXPECT_EQ(CodeListing(once.m_pMap->GetInstructionList()), CodeListing(twice.m_pMap->GetInstructionList()));
    EXPECT_EQ(once.Image(), twice.Image());
    ImageRunner run;
    ASSERT_TRUE(run.Load(twice.Image()));
    ASSERT_EQ(run.RunProgram("P"), 0u) << run.Run().Log().GetErrorLog();
    // a + b is 5, which lies outside 1..4 and matches the second label, so r is 2; a * b is 6 and
    // adds 10.
    EXPECT_EQ(run.GlobalDINT(0), 12);
}

TEST(STStatements, StatementFuzzSeedsCompileAndRun)
{
    // The seeds are meant to reach code generation and the image: a seed
    // that no longer compiles only ever exercises the parser.
    for (char const* seed : {"st_statements.st", "st_nested_loops.st"}) {
        std::ifstream in(std::string(ZV_SOURCE_ROOT) + "/logic_compiler/fuzz/corpus/CompileFuzz/" + seed);
        // A seed that was renamed or moved stops the test here and is not taken for an empty
        // program.
        ASSERT_TRUE(in.good()) << seed;
        std::string const text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        TestCompilation c;
        c.Module("A", text);
        ASSERT_TRUE(c.CompileAndLink()) << seed << "\n" << c.Messages();
        // A program can compile and still draw warnings, so the empty text asks for more than the
        // line above.
        EXPECT_EQ(c.Messages(), "") << seed;
        ImageRunner run;
        ASSERT_TRUE(run.Load(c.Image())) << seed;
        unsigned entry = 0;
        // A seed must contain a program named MAIN, as this is the one that is started.
        ASSERT_TRUE(run.Run().VM().FindProgram("MAIN", entry)) << seed;
        EXPECT_EQ(run.Run().Run(entry, nullptr, 1000000), 0u) << seed << ": " << run.Run().Log().GetErrorLog();
    }
}

}  // namespace ZV_TEST_FILE_ID
