// Structured Text statements: results computed by the virtual machine, and
// the messages of their syntax and type errors.
#include <gtest/gtest.h>

#include <string>

#include "CompilerFixture.h"

TEST(STStatements, Results)
{
    struct Case {
        char const* body;
        int expected;   // the value of r after one run
    };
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
        c.Module("M", std::string("PROGRAM P VAR r : DINT; n : INT := 3; i, k : SINT; x, y : DINT; END_VAR\n") + t.body +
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
        c.Module("M", std::string("PROGRAM P VAR r : DINT; n : INT; i : SINT; END_VAR\n") + t.body + "\nEND_PROGRAM");
        c.Compile();
        EXPECT_EQ(c.Messages().substr(0, std::string(t.messages).size()), t.messages) << t.body << "\n" << c.Messages();
    }
}
