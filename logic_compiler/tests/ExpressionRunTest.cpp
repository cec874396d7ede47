// Expressions in assignments, compiled into a program and run by the virtual
// machine; the expected values are worked out by hand from the operator
// rules (truncating division, the dividend's sign for MOD, date and time
// arithmetic), not taken from the compiler.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CompilerFixture.h"
#include "ErrorLog.h"
#include "Expr.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "Value.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

char const* const Globals =
    "VAR_GLOBAL a : DINT := 7; m : DINT := -2; ri : INT := 300; rr : REAL := 2.5; lr : LREAL := -1.75;"
    " bb : BOOL := TRUE; bt : BYTE := 16#F0; us : USINT := 250; t1 : TIME := T#1s500ms; d : DATE := D#2024-03-01;"
    " dt1 : DT := DT#2024-03-01-12:00:00; tod1 : TOD := TOD#10:30:00; END_VAR";

std::string Text(CValue const& value)
{
    CTextOutputString out;
    value.GetDeclaration(out);
    return out.GetString();
}

} // namespace

TEST(ExpressionRun, AssignmentsGiveTheirValues)
{
    struct Case {
        char const* type;   // of the assigned variable v
        char const* rhs;
        char const* value;  // v after one run
    };
    Case const cases[] = {
        {"DINT", "a + m * 3", "DINT#1"},
        {"DINT", "a - m - 3", "DINT#6"},
        {"DINT", "a / m", "DINT#-3"},
        {"DINT", "a MOD m", "DINT#1"},
        {"DINT", "-a MOD 4", "DINT#-3"},
        {"LREAL", "a ** 2", "LREAL#49"},
        {"REAL", "rr ** 2", "REAL#6.25"},
        {"LREAL", "lr * 4.0 + 1.0", "LREAL#-6"},
        {"BOOL", "a > m AND m < 0", "BOOL#TRUE"},
        {"BOOL", "1 < a < 10", "BOOL#TRUE"},
        {"BOOL", "1 < a < 5", "BOOL#FALSE"},
        {"BOOL", "a = 7 XOR bb", "BOOL#FALSE"},
        {"BOOL", "a <> 7 OR NOT bb", "BOOL#FALSE"},
        {"BOOL", "a >= 7 & m <= -2", "BOOL#TRUE"},
        {"BYTE", "bt AND BYTE#16#3C", "BYTE#16#30"},
        {"BYTE", "bt XOR BYTE#16#FF", "BYTE#16#F"},
        {"INT", "-ri", "INT#-300"},
        {"SINT", "-5", "SINT#-5"},
        {"REAL", "INT_TO_REAL(ri) / REAL#4.0", "REAL#75"},
        {"INT", "REAL_TRUNC_INT(lr)", "INT#-1"},
        {"DINT", "LREAL_TRUNC_DINT(-lr * 2.0)", "DINT#3"},
        {"DINT", "TO_DINT(us)", "DINT#250"},
        {"LINT", "TO_LINT(a) * LINT#1000000000000", "LINT#7000000000000"},
        {"WORD", "DINT_TO_WORD(a)", "WORD#16#7"},
        {"DINT", "SIZEOF(LREAL)", "DINT#8"},
        {"LREAL", "SIZEOF(DINT)", "LREAL#4"},
        {"BYTE", "SIZEOF(LINT)", "BYTE#16#8"},
        {"TIME", "t1 * 2", "T#3s"},
        {"TIME", "dt1 - DT#2024-03-01-00:00:00", "T#12h"},
        {"TIME", "tod1 - TOD#10:00:00", "T#30m"},
        {"TOD", "tod1 + T#1h", "TOD#11:30:00.000"},
        {"DT", "dt1 - T#12h", "DT#2024-03-01-00:00:00.000"},
        {"CHAR", "'A'", "CHAR#'A'"},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("G", std::string(Globals) + " VAR_GLOBAL v : " + t.type + "; END_VAR PROGRAM MAIN v := " + t.rhs +
                          "; END_PROGRAM");
        ASSERT_TRUE(c.Compile()) << t.rhs << ": " << c.Messages();
        ASSERT_TRUE(c.AddExpression("v", 1));
        ASSERT_TRUE(c.Link()) << c.Messages();
        ImageRunner run;
        ASSERT_TRUE(run.Load(c.Image()));
        ASSERT_EQ(run.RunProgram("MAIN"), 0u) << t.rhs << ": " << run.Run().Log().GetErrorLog();
        ASSERT_EQ(run.RunExpression(1), 0u) << t.rhs << ": " << run.Run().Log().GetErrorLog();
        EXPECT_EQ(Text(run.Run().Exec().GetFinalResult()), t.value) << t.rhs;
    }
}

}  // namespace ZV_TEST_FILE_ID
