/*
 * Tests enable expressions such as "Protocol = 1 AND Port > 0" from their text to their outcome.
 * ParseEnableExpr turns the text into an expression, and EvaluateEnableExpr works it out against a
 * collection that supplies property values by name. Syntax errors go to the log given to the
 * parser and evaluation errors to the one given to the evaluator, and both are compared as lines
 * of code and text. Evaluation needs a successful parse before it, and parsing again replaces what
 * the object held.
 */
#include "PropertyEnableExpr.h"

#include "ErrorLog.h"
#include "OutputLog.h"
#include "PropertyCollection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Serves fixed values to the evaluator. The map compares names with exact case, which is why
// "mode" is not found when only "Mode" is present.
class Properties : public CPropertyCollection {
public:
    // The pair type, with its const key, is the map's own element type, so the list can go
    // straight to the map's constructor.
    Properties(std::initializer_list<std::pair<std::string const, CValue>> values) : m_Values(values) {}

    bool LookupPropertyValue(std::string const& name, CValue& value) const override
    {
        // An unknown name returns false and leaves value alone; the evaluator reports that as
        // error 803.
        auto const found = m_Values.find(name);
        if (found == m_Values.end())
            return false;
        value = found->second;
        return true;
    }

private:
    std::map<std::string, CValue> m_Values;
};

// The messages of a log, one "<code> <text>" line each.
std::vector<std::string> Lines(COutputLogToRawList const& log)
{
    std::vector<std::string> lines;
    for (COutputLogToRawList::LogEntry const& entry : log.GetLogEntries())
        lines.push_back(std::to_string(entry.m_Code) + " " + entry.m_Text);
    return lines;
}

} // namespace

// AND and OR share one level and group from the left, while comparisons bind tighter than both and
// a sign binds tighter than a comparison. With Level at 5, "-Level < 0" tests -5 < 0 and is true.
// Keywords are accepted in lower case too, so "A and b or C" with true, false, true is (A AND b)
// OR C, which is true.
TEST(CPropertyEnableExpr, EvaluatesStrictlyLeftToRight)
{
    double const nan = std::nan("");
    // The properties have different types on purpose: short and double values are compared with
    // number literals, and strings with quoted text.
    struct Row {
        char const* expression;
        Properties properties;
        bool result;
    } const rows[] = {
        {"Protocol = 1 AND Port > 0", {{"Protocol", CValue(1)}, {"Port", CValue(502)}}, true},
        {"Protocol = 1 AND Port > 0", {{"Protocol", CValue(2)}, {"Port", CValue(502)}}, false},
        {"Protocol = 1 AND Port > 0", {{"Protocol", CValue(1)}, {"Port", CValue(0)}}, false},
        // (A OR B) AND C, not A OR (B AND C).
        {"A OR B AND C", {{"A", CValue(true)}, {"B", CValue(false)}, {"C", CValue(false)}}, false},
        {"A OR B AND C", {{"A", CValue(false)}, {"B", CValue(true)}, {"C", CValue(true)}}, true},
        {"A OR (B AND C)", {{"A", CValue(true)}, {"B", CValue(false)}, {"C", CValue(false)}}, true},
        {"A and b or C", {{"A", CValue(true)}, {"b", CValue(false)}, {"C", CValue(true)}}, true},
        {"NOT Enabled", {{"Enabled", CValue(false)}}, true},
        {"NOT Enabled", {{"Enabled", CValue(true)}}, false},
        {"NOT (Mode = 2)", {{"Mode", CValue(2)}}, false},
        {"-Level < 0", {{"Level", CValue(5)}}, true},
        {"-Level < 0", {{"Level", CValue(-5)}}, false},
        {"+Level >= 5", {{"Level", CValue(5)}}, true},
        // a = b = c compares the BOOL outcome of a = b with c.
        {"a = b = c", {{"a", CValue(1)}, {"b", CValue(1)}, {"c", CValue(true)}}, true},
        {"a = b = c", {{"a", CValue(1)}, {"b", CValue(2)}, {"c", CValue(false)}}, true},
        {"a = b = c", {{"a", CValue(1)}, {"b", CValue(1)}, {"c", CValue(false)}}, false},
        {"Mode <> 0", {{"Mode", CValue(3)}}, true},
        {"Mode != 3", {{"Mode", CValue(3)}}, false},
        {"Mode <= 3", {{"Mode", CValue(short(3))}}, true},
        {"Mode < 3", {{"Mode", CValue(short(3))}}, false},
        {"Rate > 1.5", {{"Rate", CValue(2.0)}}, true},
        // A NaN is unordered: only <> holds.
        {"Rate <> 0", {{"Rate", CValue(nan)}}, true},
        {"Rate = 0", {{"Rate", CValue(nan)}}, false},
        {"Rate < 1", {{"Rate", CValue(nan)}}, false},
        {"Rate >= 1", {{"Rate", CValue(nan)}}, false},
        {"TRUE", {}, true},
        {"Name = \"Pump\"", {{"Name", CValue(std::string("Pump"))}}, true},
        {"Protocol = 1 AND (Port > 0 OR Port = -1)", {{"Protocol", CValue(1)}, {"Port", CValue(-1)}}, true},
        {"((Level))", {{"Level", CValue(true)}}, true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.expression);
        CPropertyEnableExpr expression;
        COutputLogToRawList parseLog;
        ASSERT_TRUE(expression.ParseEnableExpr(row.expression, &parseLog));
        // A successful parse must leave the log empty, without warnings either.
        EXPECT_TRUE(parseLog.GetLogEntries().empty());
        CValue result;
        CErrorLogToMessageList errors;
        // The streamed part runs only when the assertion fails. That matters because the log is
        // empty on success, and front() must not be called on an empty vector.
        ASSERT_TRUE(expression.EvaluateEnableExpr(row.properties, result, errors))
            << Lines(errors.GetOutputLogToRawList()).front();
        EXPECT_EQ(errors.GetErrorCount(), 0u);
        // The type is asserted first, so GetBool is reached only for a BOOL value.
        ASSERT_EQ(result.GetType(), ET_BOOL);
        EXPECT_EQ(result.GetBool(), row.result);
    }
}

TEST(CPropertyEnableExpr, EvaluationErrors)
{
    // Both sides of OR are evaluated: in "Mode = 1 OR Other" the left side is already true, yet
    // the missing Other is still an error. In the last row NOT stands at columns 14 to 16 and is
    // reported as 14-17, since columns count from 1 and the end is one past the last character.
    struct Row {
        char const* expression;
        Properties properties;
        char const* message;
    } const rows[] = {
        {"Missing = 1", {{"Mode", CValue(1)}}, "803 Property 'Missing', not found."},
        {"Mode = 1 OR Other", {{"Mode", CValue(1)}}, "803 Property 'Other', not found."},
        {"(mode = 1)", {{"Mode", CValue(1)}}, "803 Property 'mode', not found."},
        {"Mode = 1 AND NOT Name",
         {{"Mode", CValue(1)}, {"Name", CValue(std::string("Pump"))}},
         "205 Expr(1,14-17): error 205: Unary operator 'NOT' is not supported on type 'WSTRING'."},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.expression);
        CPropertyEnableExpr expression;
        // The log may be null. Parsing succeeds although some properties do not exist or have the
        // wrong type, because names are looked up only during evaluation.
        ASSERT_TRUE(expression.ParseEnableExpr(row.expression, nullptr));
        CValue result;
        CErrorLogToMessageList errors;
        EXPECT_FALSE(expression.EvaluateEnableExpr(row.properties, result, errors));
        // Each failing expression reports exactly one error.
        EXPECT_EQ(errors.GetErrorCount(), 1u);
        EXPECT_EQ(Lines(errors.GetOutputLogToRawList()), std::vector<std::string>{row.message});
    }
}

TEST(CPropertyEnableExpr, SyntaxErrorsNameWhatWasExpectedWhere)
{
    // A token's range ends one past its last character, so Port in the second row is 15-19. At the
    // end of the text the range is empty: "Protocol =" has 10 characters and gives 11-11. A sign
    // directly after NOT is refused, although the same sign is accepted there inside brackets, as
    // in "NOT (-Offset = 2)".
    struct Row {
        char const* expression;
        std::vector<std::string> lines;
    } const rows[] = {
        {"(Protocol = 1", {"101 Expr(1,14-14): error 101: Found 'End of File' when expecting ')'."}},
        {"(Protocol = 1 Port", {"101 Expr(1,15-19): error 101: Found 'Port' when expecting ')'."}},
        {"Protocol = 1 Port", {"101 Expr(1,14-18): error 101: Found 'Port' when expecting 'End of expression'."}},
        {"Protocol = 1)", {"101 Expr(1,13-14): error 101: Found ')' when expecting 'End of expression'."}},
        {"Protocol =", {"101 Expr(1,11-11): error 101: Found 'End of File' when expecting 'Primary'."}},
        {"= 1", {"101 Expr(1,1-2): error 101: Found '=' when expecting 'Primary'."}},
        {"Mode AND", {"101 Expr(1,9-9): error 101: Found 'End of File' when expecting 'Primary'."}},
        {"NOT -Offset", {"101 Expr(1,5-6): error 101: Found '-' when expecting 'Primary'."}},
        {"", {"101 Expr(1,1-1): error 101: Found 'End of File' when expecting 'Primary'."}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.expression);
        CPropertyEnableExpr expression;
        COutputLogToRawList log;
        EXPECT_FALSE(expression.ParseEnableExpr(row.expression, &log));
        // Compares the whole log, so a syntax error must not bring further messages after it.
        EXPECT_EQ(Lines(log), row.lines);
    }
}

TEST(CPropertyEnableExpr, ReferencesPropertyIsExactCaseAndSeesNestedNames)
{
    CPropertyEnableExpr expression;
    // Offset sits under a sign, inside brackets, below a NOT and in the second half of an AND, so
    // the search has to go through each of these to find it.
    ASSERT_TRUE(expression.ParseEnableExpr("Mode = 1 AND (Port > 0 OR NOT (-Offset = 2))", nullptr));
    // Unlike keywords, names must match in case, so "mode" is not referenced. An empty name is
    // accepted as a question and gets false.
    struct Row {
        char const* name;
        bool referenced;
    } const rows[] = {
        {"Mode", true}, {"mode", false}, {"Port", true}, {"Offset", true}, {"Protocol", false}, {"", false},
    };
    for (Row const& row : rows)
        EXPECT_EQ(expression.ReferencesProperty(row.name), row.referenced) << row.name;
}

TEST(CPropertyEnableExpr, ParsingAgainReplacesTheExpression)
{
    CPropertyEnableExpr expression;
    ASSERT_TRUE(expression.ParseEnableExpr("A = 1 AND B = 2", nullptr));
    ASSERT_TRUE(expression.ParseEnableExpr("C", nullptr));
    // Nothing of the first text may remain: its names are gone once "C" has been parsed.
    EXPECT_FALSE(expression.ReferencesProperty("A"));
    EXPECT_FALSE(expression.ReferencesProperty("B"));
    CValue result;
    CErrorLogToMessageList errors;
    // The collection supplies only C. A leftover part that used A or B would make this evaluation
    // fail with a missing property.
    ASSERT_TRUE(expression.EvaluateEnableExpr(Properties{{"C", CValue(true)}}, result, errors));
    EXPECT_TRUE(result.GetBool());
}

TEST(CPropertyEnableExpr, AnUnparsedExpressionDoesNotEvaluate)
{
    CPropertyEnableExpr expression;
    // The text breaks off after "=", so the parse fails and leaves nothing to evaluate.
    EXPECT_FALSE(expression.ParseEnableExpr("Mode =", nullptr));
    CValue result;
    CErrorLogToMessageList errors;
    // Mode is supplied here, so the failure comes from the missing expression and not from a
    // missing property.
    EXPECT_FALSE(expression.EvaluateEnableExpr(Properties{{"Mode", CValue(1)}}, result, errors));
    // An object that was never parsed has to fail in the same way as one whose parse failed.
    EXPECT_FALSE(CPropertyEnableExpr().EvaluateEnableExpr(Properties{}, result, errors));
}

}  // namespace ZV_TEST_FILE_ID
