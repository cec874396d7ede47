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
    " dt1 : DT := DT#2024-03-01-12:00:00; tod1 : TOD := TOD#10:30:00; d2 : DATE := D#2024-02-28;"
    " s1 : STRING := 'abc'; ws1 : WSTRING := \"abc\"; ch : CHAR := 'y'; wc : WCHAR := WCHAR#\"B\"; END_VAR";

std::string Text(CValue const& value)
{
    CTextOutputString out;
    value.GetDeclaration(out);
    return out.GetString();
}

// Links the compiled module with the standalone expression v, runs MAIN once
// and gives v's value as a literal.
::testing::AssertionResult RunMainAndReadV(TestCompilation& c, std::string& value)
{
    if (::testing::AssertionResult added = c.AddExpression("v", 1); !added)
        return added;
    if (!c.Link())
        return ::testing::AssertionFailure() << c.Messages();
    ImageRunner run;
    if (::testing::AssertionResult loaded = run.Load(c.Image()); !loaded)
        return loaded;
    if (run.RunProgram("MAIN") != 0 || run.RunExpression(1) != 0)
        return ::testing::AssertionFailure() << run.Run().Log().GetErrorLog();
    value = Text(run.Run().Exec().GetFinalResult());
    return ::testing::AssertionSuccess();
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
        // A typed literal has its own type wherever it stands, as a variable
        // of that type holding the value would.
        {"UINT", "REAL_TO_UINT(DINT#-17)", "UINT#65519"},
        {"DINT", "LREAL_TO_DINT(LWORD#274877906944)", "DINT#0"},
        {"REAL", "NOT WORD#16#00FF", "REAL#65280"},
        {"REAL", "INT#5", "REAL#5"},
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
        // Dates: a difference of days is a TIME (2024 has a 29 February), a
        // TIME adds its whole days, cut toward zero.
        {"TIME", "d - d2", "T#2d"},
        {"DATE", "d + T#36h", "D#2024-03-02"},
        {"DATE", "d + -T#49h", "D#2024-02-28"},
        {"BOOL", "d > d2 AND d2 <> D#2024-02-29", "BOOL#TRUE"},
        {"BOOL", "d <= d2", "BOOL#FALSE"},
        {"BOOL", "dt1 > DT#2024-03-01-11:59:59", "BOOL#TRUE"},
        {"TOD", "tod1 + T#14h", "TOD#00:30:00.000"},
        {"TIME", "TOD#10:00:00 - tod1", "T#-30m"},
        // Strings compare unit by unit as unsigned numbers; a prefix is less.
        {"BOOL", "s1 < 'abd'", "BOOL#TRUE"},
        {"BOOL", "s1 = 'abc' AND s1 <> 'ABC'", "BOOL#TRUE"},
        {"BOOL", "'Zebra' < s1", "BOOL#TRUE"},
        {"BOOL", "s1 < 'ab'", "BOOL#FALSE"},
        {"BOOL", "s1 >= 'ab'", "BOOL#TRUE"},
        {"BOOL", "ws1 < \"abd\"", "BOOL#TRUE"},
        {"BOOL", "ws1 = \"abc\"", "BOOL#TRUE"},
        {"BOOL", "ws1 > \"abcd\"", "BOOL#FALSE"},
        // Characters.
        {"BOOL", "wc > WCHAR#\"A\"", "BOOL#TRUE"},
        {"WORD", "TO_WORD(wc)", "WORD#16#42"},
        {"CHAR", "TO_CHAR(wc)", "CHAR#'B'"},
        {"WCHAR", "TO_WCHAR(ch)", "WCHAR#\"y\""},
        {"STRING", "TO_STRING(wc)", "STRING#'B'"},
        // To and from BOOL: any non-zero number is TRUE; 'y' is one of the
        // characters that mean TRUE; TRUE is the character 'T'.
        {"DINT", "BOOL_TO_DINT(bb) + 1", "DINT#2"},
        {"BOOL", "DINT_TO_BOOL(m)", "BOOL#TRUE"},
        {"BOOL", "TO_BOOL(a - 7)", "BOOL#FALSE"},
        {"BOOL", "LREAL_TO_BOOL(lr)", "BOOL#TRUE"},
        {"BOOL", "CHAR_TO_BOOL(ch)", "BOOL#TRUE"},
        {"CHAR", "BOOL_TO_CHAR(bb)", "CHAR#'T'"},
        {"STRING", "BOOL_TO_STRING(bb)", "STRING#'TRUE'"},
        {"BOOL", "TIME_TO_BOOL(t1)", "BOOL#TRUE"},
        {"TIME", "BOOL_TO_TIME(bb)", "T#1ms"},
        // To and from TIME: milliseconds; a REAL is cut toward zero, not rounded.
        {"DINT", "TIME_TO_DINT(t1)", "DINT#1500"},
        {"TIME", "DINT_TO_TIME(a * 1000)", "T#7s"},
        {"TIME", "REAL_TO_TIME(rr)", "T#2ms"},
        {"LREAL", "TIME_TO_LREAL(-t1)", "LREAL#-1500"},
        {"TIME", "TOD_TO_TIME(tod1)", "T#10h30m"},
        {"TOD", "TIME_TO_TOD(T#25h)", "TOD#01:00:00.000"},
        {"STRING", "TIME_TO_STRING(T#90s)", "STRING#'1m30s'"},
        // Between the date types.
        {"DATE", "DT_TO_DATE(dt1)", "D#2024-03-01"},
        {"TOD", "DT_TO_TOD(dt1)", "TOD#12:00:00.000"},
        {"DT", "DATE_TO_DT(d)", "DT#2024-03-01-00:00:00.000"},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("G", std::string(Globals) + " VAR_GLOBAL v : " + t.type + "; END_VAR PROGRAM MAIN v := " + t.rhs +
                          "; END_PROGRAM");
        ASSERT_TRUE(c.Compile()) << t.rhs << ": " << c.Messages();
        std::string value;
        ASSERT_TRUE(RunMainAndReadV(c, value)) << t.rhs;
        EXPECT_EQ(value, t.value) << t.rhs;
    }
}

// An untyped integer literal becomes real where a REAL or LREAL is expected,
// plain or based; a typed one keeps its type and the assignment converts it.
// The value folded by the compiler and the value the machine stores agree.
TEST(ExpressionRun, IntegerLiteralsWhereARealIsExpected)
{
    struct Case {
        char const* type;   // of the assigned variable v
        ElementaryType expected;
        char const* rhs;
        char const* value;  // v after one run, and the folded value unless given below
        char const* folded = nullptr;
    };
    Case const cases[] = {
        {"REAL", ET_REAL, "5", "REAL#5"},
        {"LREAL", ET_LREAL, "-5", "LREAL#-5"},
        {"REAL", ET_REAL, "1_000", "REAL#1000"},
        {"REAL", ET_REAL, "INT#5", "REAL#5", "INT#5"},
        {"LREAL", ET_LREAL, "DINT#-7", "LREAL#-7", "DINT#-7"},
        {"REAL", ET_REAL, "SINT#-128", "REAL#-128", "SINT#-128"},
        {"REAL", ET_REAL, "-INT#5", "REAL#-5", "INT#-5"},
        {"LREAL", ET_LREAL, "16#FF", "LREAL#255"},
        {"REAL", ET_REAL, "2#1010", "REAL#10"},
        {"LREAL", ET_LREAL, "8#17", "LREAL#15"},
        {"LREAL", ET_LREAL, "16#1_0000_0000", "LREAL#4.294967296e+09"},
        {"REAL", ET_REAL, "UINT#16#FFFF", "REAL#65535", "UINT#65535"},
        {"LREAL", ET_LREAL, "WORD#2#1000_0000_0000_0000", "LREAL#32768", "WORD#16#8000"},
        // A conversion checks its argument against its source type.
        {"INT", ET_INT, "REAL_TO_INT(INT#3)", "INT#3"},
        {"DINT", ET_DINT, "LREAL_TO_DINT(16#10)", "DINT#16"},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("G", std::string("VAR_GLOBAL v : ") + t.type + "; END_VAR PROGRAM MAIN v := " + t.rhs +
                          "; END_PROGRAM");
        ASSERT_TRUE(c.Compile()) << t.rhs << ": " << c.Messages();
        CheckedExpression folded = CheckExpression(c, t.rhs, nullptr, t.expected);
        ASSERT_TRUE(folded.checked) << t.rhs << ": " << folded.log;
        CErrorLogToString log;
        CValue constant;
        ASSERT_TRUE(folded.expr->GetConstantValue(log, constant)) << t.rhs << ": " << log.GetErrorLog();
        EXPECT_EQ(Text(constant), t.folded != nullptr ? t.folded : t.value) << t.rhs;
        std::string value;
        ASSERT_TRUE(RunMainAndReadV(c, value)) << t.rhs;
        EXPECT_EQ(value, t.value) << t.rhs;
    }
}

}  // namespace ZV_TEST_FILE_ID
