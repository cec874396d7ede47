// Value expressions on their own, as column defaults use them: parse, check
// against the column's type with no tables, evaluate.
#include <gtest/gtest.h>

#include <string>

#include "OutputLog.h"
#include "SqlDataSourceList.h"
#include "SqlExecuteContext.h"
#include "SqlParseContext.h"
#include "SqlSemanticContext.h"
#include "SqlValueType.h"
#include "TextInputZVString.h"
#include "ValueExpression.h"
#include "ZVTimestamp.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// How far one expression got. The flags build on each other: m_bChecked implies m_bParsed, and
// m_bEvaluated implies both. m_Value carries a result just when m_bEvaluated is set.
struct Outcome {
    bool m_bParsed = false;
    bool m_bChecked = false;
    bool m_bEvaluated = false;
    CSqlValue m_Value;
    std::string m_Log;
};

Outcome Evaluate(std::string const& text, CSqlValueType const& expected)
{
    Outcome outcome;
    COutputLogToString log;
    CValueExpression expression;
    TextInputZVString input(text, "Default");
    CSqlParseContext parse(&input, &log);
    // With no data sources there is no column to resolve, so a bare name such as Speed passes the
    // parser and is refused by the semantic check, as the error cases below expect.
    CSqlDataSourceList noSources;
    CSqlSemanticContext semantic(noSources, &log);
    CSqlExecuteContext execute(nullptr, "UTC", &log);
    // A stage runs only after the one before it succeeded, so a refused text does not reach
    // GetValue and the log holds just the messages of the stages that ran.
    outcome.m_bParsed = expression.ParseValueExpression(parse);
    outcome.m_bChecked = outcome.m_bParsed && expression.SemanticCheckExpression(semantic, expected);
    outcome.m_bEvaluated = outcome.m_bChecked && expression.GetValue(execute, outcome.m_Value);
    outcome.m_Log = log.GetOutputLog();
    return outcome;
}

TEST(ValueExpression, DefaultsParseCheckAndEvaluate)
{
    Outcome one = Evaluate("1", CSqlValueType(ET_DINT));
    ASSERT_TRUE(one.m_bEvaluated) << one.m_Log;
    EXPECT_EQ(one.m_Value.GetDINT(), 1);

    // Blanks around the text are accepted, and so is a whole number for an LREAL column; the value
    // still reads as -5 through GetDINT.
    Outcome negative = Evaluate(" -5 ", CSqlValueType(ET_LREAL));
    ASSERT_TRUE(negative.m_bEvaluated) << negative.m_Log;
    EXPECT_EQ(negative.m_Value.GetDINT(), -5);

    // Inside a literal a doubled quote stands for one quote.
    Outcome name = Evaluate("'O''Neil'", CSqlValueType(ET_STRING, 20));
    ASSERT_TRUE(name.m_bEvaluated) << name.m_Log;
    std::string text;
    name.m_Value.GetStringValue(text);
    EXPECT_EQ(text, "O'Neil");

    Outcome joined = Evaluate("'a' || UPPER('b')", CSqlValueType(ET_STRING, 20));
    ASSERT_TRUE(joined.m_bEvaluated) << joined.m_Log;
    joined.m_Value.GetStringValue(text);
    EXPECT_EQ(text, "aB");

    Outcome none = Evaluate("NULL", CSqlValueType(ET_DINT));
    ASSERT_TRUE(none.m_bEvaluated) << none.m_Log;
    EXPECT_TRUE(none.m_Value.IsNull());

    // From left to right 1 + 2.5 is 3.5, and less 4 is -0.5. These numbers are exact in binary
    // floating point, so EXPECT_EQ can compare them.
    Outcome sum = Evaluate("1 + 2.5 - 4", CSqlValueType(ET_LREAL));
    ASSERT_TRUE(sum.m_bEvaluated) << sum.m_Log;
    EXPECT_EQ(sum.m_Value.GetType(), ET_LREAL);
    EXPECT_EQ(sum.m_Value.GetLREAL(), -0.5);

    // The clock is read before the expression runs, so it gives the lower bound. One day is
    // 86400000 ms, and adding an interval of -2 seconds takes off 2000 more; the upper bound
    // leaves 60000 ms for a slow run.
    long long const yesterday = CZVTimestamp::UTCNow().GetVMTimeMS() - 86400000;
    Outcome dayAgo = Evaluate("Current_Timestamp - Interval '1' Day + INTERVAL '-2' SECOND", CSqlValueType(ET_DATE_AND_TIME));
    ASSERT_TRUE(dayAgo.m_bEvaluated) << dayAgo.m_Log;
    EXPECT_EQ(dayAgo.m_Value.GetType(), ET_DATE_AND_TIME);
    EXPECT_GE(dayAgo.m_Value.GetLINT(), yesterday - 2000);
    EXPECT_LE(dayAgo.m_Value.GetLINT(), yesterday - 2000 + 60000);

    // Readings on both sides of the call bracket the result, so no tolerance is needed here.
    long long const before = CZVTimestamp::UTCNow().GetVMTimeMS();
    Outcome now = Evaluate("Current_Timestamp", CSqlValueType(ET_DATE_AND_TIME));
    long long const after = CZVTimestamp::UTCNow().GetVMTimeMS();
    ASSERT_TRUE(now.m_bEvaluated) << now.m_Log;
    EXPECT_EQ(now.m_Value.GetType(), ET_DATE_AND_TIME);
    EXPECT_GE(now.m_Value.GetLINT(), before);
    EXPECT_LE(now.m_Value.GetLINT(), after);
}

TEST(ValueExpression, MismatchesAndBadTextAreReported)
{
    struct Case {
        char const* m_Text;
        ElementaryType m_Type;
        bool m_bParsed;
        char const* m_Log;
    };
    // The logs are compared whole, so a changed wording or position breaks a row. Columns count
    // from 1 and the second one lies just past the end: in "1 2" the second number is at 3-4, and
    // empty text gives 1-1.
    Case const cases[] = {
        {"'text'", ET_DINT, true, "Default(1,1-7): error 25: A value of type STRING does not fit type DINT.\n"},
        {"1", ET_STRING, true, "Default(1,1-2): error 25: A value of type DINT does not fit type STRING.\n"},
        {"Current_Timestamp", ET_LREAL, true,
         "Default(1,1-18): error 25: A value of type DATE_AND_TIME does not fit type LREAL.\n"},
        {"Speed", ET_LREAL, true, "Default(1,1-6): error 10: Column 'Speed' not found in table ''.\n"},
        {"1 2", ET_DINT, false, "Default(1,3-4): error 5: Found '2' when expecting the end of the expression.\n"},
        {"", ET_DINT, false, "Default(1,1-1): error 5: Found 'end of text' when expecting a value.\n"},
        {"'a' - 1", ET_DINT, true, "Default(1,7-8): error 29: Values of types STRING and DINT cannot be combined with '-'.\n"},
        {"Interval '1.5' Hour", ET_TIME, false,
         "Default(1,10-15): error 30: '1.5' is not an interval HOUR.\n"},
        {"Interval '1' Week", ET_TIME, false, "Default(1,14-18): error 5: Found 'Week' when expecting DAY, HOUR, MINUTE or SECOND.\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Text);
        Outcome const outcome = Evaluate(c.m_Text, CSqlValueType(c.m_Type));
        // m_bParsed tells which stage refused the text: false for the parser, true for the
        // semantic check. m_bChecked is false either way.
        EXPECT_EQ(outcome.m_bParsed, c.m_bParsed);
        EXPECT_FALSE(outcome.m_bChecked);
        EXPECT_EQ(outcome.m_Log, c.m_Log);
    }
}

}  // namespace ZV_TEST_FILE_ID
