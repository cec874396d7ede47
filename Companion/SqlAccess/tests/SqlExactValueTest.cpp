// The exact-or-refused gate of SQL's computed values where sqlite cannot
// judge: our rounding of a cast, NaN from a domain error, BCD and the
// digits of ROUND, and the function table walked whole against the rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "OutputLog.h"
#include "SqlDataSourceList.h"
#include "SqlExactValue.h"
#include "SqlExecuteContext.h"
#include "SqlParseContext.h"
#include "SqlSemanticContext.h"
#include "SqlValueType.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "VMFunctionMetadata.h"
#include "ValueExpression.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// The expression's value as "<TYPE>#<text>", or "refused: <log>".
std::string ValueOf(std::string const& text)
{
    COutputLogToString log;
    CValueExpression expression;
    TextInputZVString input(text, "E");
    CSqlParseContext parse(&input, &log);
    CSqlDataSourceList noSources;
    CSqlSemanticContext semantic(noSources, &log);
    CSqlExecuteContext execute(nullptr, "UTC", &log);
    CSqlValue value;
    if (!expression.ParseValueExpression(parse) || !expression.SemanticCheckExpression(semantic, CSqlValueType()) ||
        !expression.GetValue(execute, value))
        return "refused: " + log.GetOutputLog();
    if (value.IsNull())
        return "NULL";
    CTextOutputString out;
    value.GetAsText(nullptr, out);
    return std::string(CValueType::GetTypeName(value.GetType(), false)) + "#" + out.GetString();
}

TEST(SqlExactValue, ComputedValuesAreExactOrRefused)
{
    struct Case {
        char const* m_Expression;
        char const* m_Expected;   // the value, or the start of the refusal's message
    };
    Case const cases[] = {
        // A cast to a whole number rounds a fraction half to even, then
        // must fit; to REAL it rounds to REAL's precision within its range.
        {"CAST(2.5 AS Integer)", "DINT#2"},
        {"CAST(3.5 AS Integer)", "DINT#4"},
        {"CAST(-2147483648.4 AS Integer)", "DINT#-2147483648"},
        {"CAST(2147483647.5 AS Integer)", "refused: E(1,1-5): error 46: 2.1474836475e+09 cannot be cast to DINT"},
        {"CAST(-1 AS SmallUInt)", "refused: E(1,1-5): error 46: -1 cannot be cast to UINT"},
        {"CAST(65535 AS SmallUInt)", "UINT#65535"},
        {"CAST(2 AS Boolean)", "refused: E(1,1-5): error 46: 2 cannot be cast to BOOL"},
        {"CAST(16777217 AS Real)", "REAL#1.677722e+07"},
        {"CAST(1e300 AS Real)", "refused: E(1,1-5): error 46: 1e+300 cannot be cast to REAL"},
        {"CAST('70000' AS SmallInt)", "refused: E(1,1-5): error 46: 70000 cannot be cast to INT"},
        // A NaN or an infinity from finite operands is no value.
        {"SQRT(-1.0)", "refused: E(1,1-5): error 47: The result of SQRT is not a finite number."},
        {"LN(0.0)", "refused: E(1,1-3): error 47: The result of LN is not a finite number."},
        {"EXPT(0.0, -1.0)", "refused: E(1,1-5): error 47: The result of EXPT is not a finite number."},
        {"CAST(1e38 AS Real) * CAST(10 AS Real)", "refused: E(1,22-26): error 47: The result of * is not a finite"},
        {"1e308 + 1e308", "refused: E(1,9-14): error 47: The result of + is not a finite number."},
        {"ADD(1e308, 1e308)", "refused: E(1,1-4): error 47: The result of ADD is not a finite number."},
        // Whole-number functions: exact, within their result type; DIV and
        // MOD by zero give NULL, as '/' does.
        {"ABS(CAST(-32768 AS SmallInt))", "refused: E(1,1-4): error 48: The result 32768 of ABS does not fit type INT."},
        {"ABS(CAST(-32767 AS SmallInt))", "INT#32767"},
        {"MOD(CAST(5 AS SmallInt), 0)", "NULL"},
        {"DIV(1.5, 0)", "NULL"},
        {"DIV(-9223372036854775807 - 1, -1)", "refused: E(1,1-4): error 43: Integer overflow"},
        {"MUL(CAST(100 AS TinyInt), CAST(2 AS TinyInt))", "refused: E(1,1-4): error 48: The result 200 of MUL does not fit type SINT."},
        // Durations and dates stay within their types.
        {"Interval '100000000' Day * 2", "TIME#200000000d"},
        {"Interval '100000000' Day * 1000", "TIME#100000000000d"},
        {"Interval '100000000' Day * 2000", "refused: E(1,28-32): error 50: Overflow: 100000000d * 2000 does not"},
        {"Interval '100000000' Day * 2000.0", "refused: E(1,28-34): error 50: Overflow: 100000000d * 2000 does not"},
        {"Interval '100000000' Day + Interval '100000000' Day", "TIME#200000000d"},
        {"ADD(Interval '100000000' Day, Interval '100000000' Day, Interval '100000000' Day)", "TIME#"},
        {"MUL(Interval '100000000' Day, 2000)", "refused: E(1,1-4): error 50: Overflow: 100000000d * 2000 does not"},
        {"Current_Timestamp - Interval '100000000' Day", "refused: E(1,21-29): error 50: Overflow: 2"},
        // BCD: only numbers the digits can write.
        {"WORD_BCD_TO_INT(INT_TO_BCD_WORD(CAST(1234 AS SmallInt)))", "INT#1234"},
        {"INT_TO_BCD_WORD(CAST(9999 AS SmallInt))", "WORD#16#9999"},
        {"INT_TO_BCD_WORD(CAST(10000 AS SmallInt))", "refused: E(1,1-16): error 49: 10000 is not a value argument 1"},
        {"INT_TO_BCD_WORD(CAST(-1 AS SmallInt))", "refused: E(1,1-16): error 49: -1 is not a value argument 1"},
        // ROUND's digits are a DINT: more is refused, never wrapped.
        {"ROUND(1.25, 1)", "LREAL#1.3"},
        {"ROUND(1.25, 4294967297)", "refused: E(1,1-6): error 49: 4294967297 is not a value argument 2"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Expression);
        std::string const got = ValueOf(c.m_Expression);
        EXPECT_EQ(got.substr(0, std::strlen(c.m_Expected)), c.m_Expected) << got;
    }
}

// Every standard function has exactly one rule, and every rule names a
// function: a function added to the library is not callable from SQL until
// its result's rule is decided.
TEST(SqlExactValue, EveryFunctionHasItsRule)
{
    size_t count = 0;
    SqlExactValue::FunctionRuleEntry const* rules = SqlExactValue::GetFunctionRules(count);
    for (unsigned i = 0; i < CVMFunctionMetadata::m_VMFunctionDefinitionCount; ++i) {
        char const* name = CVMFunctionMetadata::m_VMFunctionDefinitions[i].m_Name;
        EXPECT_NE(SqlExactValue::FindFunctionRule(name), nullptr) << name;
    }
    for (size_t r = 0; r < count; ++r) {
        bool found = false;
        for (unsigned i = 0; i < CVMFunctionMetadata::m_VMFunctionDefinitionCount && !found; ++i)
            found = std::strcmp(CVMFunctionMetadata::m_VMFunctionDefinitions[i].m_Name, rules[r].m_Name) == 0;
        EXPECT_TRUE(found) << rules[r].m_Name;
    }
}

} // namespace ZV_TEST_FILE_ID
