/*
 * Runs JSONata expressions over JSON documents and checks values, errors, printing, path steps and
 * nesting. The table g_Rows feeds two tests: one compares the text of each Outcome that
 * RunExpression fills, the other sends the same rows to the npm implementation and compares the
 * answers structurally through SameOutcome, SameValue and SameNumber. The remaining tests parse
 * expressions directly and look at one aspect each. Values are reference counted: whatever
 * ParseDocument, Evaluate, LookupValue or FindMember hands out is released by the code that
 * received it.
 */
#include "JSONataExpr.h"

#include "ErrorLog.h"
#include "JSONParseContext.h"
#include "JSONValue.h"
#include "TextInputZVString.h"
#include "ZVTestNodePackage.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

#include "OutputLog.h"
#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

std::string Format(JSONValue const& value)
{
    CTextOutputString out;
    value.Format(false, out);
    return out.GetString();
}

// Parses a whole JSON document; null (with a test failure) when it is not one.
JSONValue* ParseDocument(std::string const& text)
{
    // The input, log and context end with this function while the value goes on to the caller, so
    // the value must not depend on them.
    TextInputZVString input(text, "doc");
    COutputLogToString log;
    JSONParseContext context(&input, &log);
    JSONValue* value = JSONValue::ParseProperty(context);
    CParseToken rest;
    // The next token is read only when there is a value; a failed parse is reported at once.
    // ADD_FAILURE records the failure and lets the function go on, so whatever was parsed still
    // goes to the caller, who owns its reference.
    if (value == nullptr || context.GetNextJSONToken(rest) != ParseTokenEOF)
        ADD_FAILURE() << "not a JSON document: " << text << "\n" << log.GetOutputLog();
    return value;
}

// The outcome of one expression over one document, as a caller of the
// evaluator sees it: an error (parse or evaluation; trailing text counts as
// an error), no value, or a value.
struct Outcome {
    Outcome() = default;
    // Two copies would release the same value twice, so callers pass an Outcome by reference to be
    // filled.
    Outcome(Outcome const&) = delete;
    Outcome& operator=(Outcome const&) = delete;
    ~Outcome()
    {
        if (m_pValue != nullptr)
            m_pValue->Release();
    }

    // "error <first message id>", "-" for no value, or the compact format.
    std::string Text() const
    {
        // An error takes precedence over a value. Zero stands for no error, so this relies on
        // message ids being nonzero.
        if (m_ErrorId != 0)
            return "error " + std::to_string(m_ErrorId);
        // "-" and "null" are different outcomes: the first means that the expression selected
        // nothing, the second that it gave the JSON value null.
        return m_pValue != nullptr ? Format(*m_pValue) : "-";
    }

    int m_ErrorId = 0;
    std::string m_Messages;
    JSONValue* m_pValue = nullptr;
};

// Parses the expression, checks that nothing follows it, evaluates it and stores the first error
// or the result. The outcome must be fresh, because earlier contents are neither released nor
// reset.
void RunExpression(char const* expression, char const* document, Outcome& outcome)
{
    // An empty document text means no input at all and reaches the evaluator as null, which
    // differs from the JSON document null.
    JSONValue* input = *document != '\0' ? ParseDocument(document) : nullptr;
    TextInputZVString text(expression, "expr");
    // The raw list keeps code and text of each entry apart, so the id need not be cut out of a
    // formatted message.
    COutputLogToRawList parseLog;
    JSONParseContext context(&text, &parseLog);
    JSONataExpr expr;
    bool parsed = expr.ParseJSONataExpr(context);
    if (parsed) {
        CParseToken rest;
        // The parser stops in front of a token that cannot continue the expression and still
        // reports success. Without this check "a b" would count as the expression a; with it, the
        // row gives error 107.
        if (context.GetNextJSONToken(rest) != ParseTokenEOF) {
            // Logged through the same context, so that the branch below finds this error like any
            // other parse error.
            context.LogUnexpectedExtraTokenError(rest);
            parsed = false;
        }
    }
    if (!parsed) {
        EXPECT_GT(context.GetErrorCount(), 0u) << "a failed parse must say why";
        // The first message names the cause; later ones are not compared.
        if (auto const* first = parseLog.GetFirstEntry()) {
            outcome.m_ErrorId = first->m_Code;
            outcome.m_Messages = first->m_Text;
        }
    } else {
        CErrorLogToMessageList log;
        // Null without a logged error is a valid result: the expression has no value.
        JSONValue* result = expr.Evaluate(input, log);
        if (log.GetErrorCount() != 0) {
            // The evaluator's contract: an error and a value exclude each other.
            EXPECT_EQ(result, nullptr) << "an evaluation that logged an error gave a value";
            outcome.m_ErrorId = log.GetFirstMessage()->m_Code;
            outcome.m_Messages = log.GetFirstMessage()->m_Text;
            // Reached only when the expectation above has failed; the release keeps that failure
            // from leaking the value too.
            if (result != nullptr)
                result->Release();
        } else {
            // The reference passes to the outcome, whose destructor releases it.
            outcome.m_pValue = result;
        }
    }
    // The input goes before the result is looked at. For "$" the result is the document itself, so
    // a result has to hold a reference of its own to remain valid.
    if (input != nullptr)
        input->Release();
}

// Expressions over documents with their results. Each row is also evaluated
// by the reference implementation from npm; `differs` gives the reason where
// this evaluator deliberately gives another result (the cross-check then
// requires the results to differ, so that a stale reason shows up).
struct Row {
    char const* expr;
    char const* doc;      // JSON text; "" for no input
    char const* expected; // compact JSON, "-" for no value, "error <id>"
    // Null where both implementations must agree.
    char const* differs;
};

// Reasons shared by several rows. For the cross-check it matters only whether a reason is present;
// the words appear in its failure message.
char const* const NoNaN = "division and remainder by zero give null; the reference gives a non-finite number";
char const* const AnyCase = "keywords, word operators and function names are recognised in any letter case";
char const* const NoMapping = "a path step needs an object or array of its own; the reference maps over arrays "
                              "and treats a single value as an array of one";
char const* const MissingLogic = "'and' and 'or' with a missing operand give no value; the reference reads it as false";

// The order counts, because the cross-check pairs rows with answers by index; a new row needs no
// other change. Some worked rows: a[1.7] truncates to index 1 and gives 2; a[-1.5] truncates to -1
// and gives the last element, 3, where rounding down would give -2 and so 2. In 2 * 3 + 4 * 5 = 26
// and 1 < 2 or false, the products bind first, then the sum 26, the comparisons, and last the
// logic. Error 901 blames the left operand and 902 the right.
Row const g_Rows[] = {
    // Paths, indexes and the input itself.
    {"a.b[0]", R"({"a":{"b":[5,6]}})", "5", nullptr},
    {"a.b[-1]", R"({"a":{"b":[5,6]}})", "6", nullptr},
    {"a.b[2]", R"({"a":{"b":[5,6]}})", "-", nullptr},
    {"a.b[-3]", R"({"a":{"b":[5,6]}})", "-", nullptr},
    {"a[0][1]", R"({"a":[[1,2],[3]]})", "2", nullptr},
    {"a[1.7]", R"({"a":[1,2,3]})", "2", nullptr},
    {"a[1 + 1]", R"({"a":[1,2,3]})", "3", nullptr},
    {"a.b.c", R"({"a":{"b":null}})", "-", nullptr},
    {"a.b", R"({"a":{"b":{"c":[1,{"d":2}]}}})", R"({"c":[1,{"d":2}]})", nullptr},
    {"a", R"({"a":1,"a":2})", "2", nullptr},
    {"x", "", "-", nullptr},
    {"$[1]", "[1,2,3]", "2", nullptr},
    {"$", R"({"x":1})", R"({"x":1})", nullptr},
    {"$", "", "-", nullptr},
    {"$.a", R"({"a":5})", "5", nullptr},
    {"`a b`.`c.d`", R"({"a b":{"c.d":4}})", "4", nullptr},
    {"s", R"({"s":"\ud83d\ude00"})", "\"\xF0\x9F\x98\x80\"", nullptr},
    {"a.b", R"({"a":[{"b":1},{"b":2}]})", "-", NoMapping},
    {"a[0]", R"({"a":5})", "-", NoMapping},
    {"$[0]", "5", "-", NoMapping},
    {"a[i]", R"({"a":[1,2,3],"i":1})", "2",
     "the index is evaluated against the input of the whole path; the reference evaluates it per element"},
    {"a[-1.5]", R"({"a":[1,2,3]})", "3", "an index is truncated toward zero; the reference rounds it down"},
    {"a[\"1\"]", R"({"a":[1,2]})", "-", "a non-numeric index selects nothing; the reference filters by its truth"},
    // Literals and arithmetic.
    {"1 + 2 * 3", "", "7", nullptr},
    {"(1 + 2) * 3", "", "9", nullptr},
    {"10 - 4 - 3", "", "3", nullptr},
    {"5 / 2", "", "2.5", nullptr},
    {"-7 % 3", "", "-1", nullptr},
    {"- 2 * 3", "", "-6", nullptr},
    {"1 - - 1", "", "2", nullptr},
    {"0.1 + 0.2", "", "0.3", nullptr}, // the same double on both sides
    {"-a.b", R"({"a":{"b":3}})", "-3", nullptr},
    {"-x", "{}", "-", nullptr},
    {"1 + x", "{}", "-", nullptr},
    {"7 / 0", "", "null", NoNaN},
    {"7 % 0", "", "null", NoNaN},
    {"1e999", "", "null", "a number literal beyond the double range reads as infinity; the reference refuses it"},
    {"\"a\" + 1", "", "error 901", nullptr},
    {"1 + \"a\"", "", "error 902", nullptr},
    {"a.b + 1", R"({"a":{"b":"3"}})", "error 901", nullptr},
    {"-\"a\"", "", "error 903", nullptr},
    // An operand that failed is not taken for a missing one.
    {"x = -\"a\"", "{}", "error 903", nullptr},
    {"$exists(1 + true)", "", "error 902", nullptr},
    // Text.
    {"\"a\" & 1", "", R"("a1")", nullptr},
    {"\"x\" & 0.5", "", R"("x0.5")", nullptr},
    {"\"x\" & a", R"({"a":[1,"b",null]})", R"("x[1,\"b\",null]")", nullptr},
    {"\"x\" & a", R"({"a":{"b":true}})", R"("x{\"b\":true}")", nullptr},
    {"a & b", R"({"b":"z"})", R"("z")", nullptr},
    {"\"\\u00e9\" & \"\\ud83d\\ude00\"", "", "\"\xC3\xA9\xF0\x9F\x98\x80\"", nullptr},
    {"\"x\" & 1234567", "", R"("x1.23457e+06")", "numbers join as text with six significant digits"},
    // Comparisons.
    {"x = 1", "{}", "false", nullptr},
    {"x != 1", "{}", "false", nullptr},
    {"null = null", "", "true", nullptr},
    {"1 = true", "", "false", nullptr},
    {"\"1\" = 1", "", "false", nullptr},
    {"a = b", R"({"a":1.5,"b":1.5})", "true", nullptr},
    {"\"abc\" < \"abd\"", "", "true", nullptr},
    {"\"b\" < \"B\"", "", "false", nullptr},
    {"\"\xC3\xA9\" > \"z\"", "", "true", nullptr},
    {"1 <= 1", "", "true", nullptr},
    {"2 >= 3", "", "false", nullptr},
    {"\"a\" < 1", "", "error 905", nullptr},
    {"true < 1", "", "error 904", nullptr},
    {"null < 1", "", "error 904", nullptr},
    {"a = a", R"({"a":[1]})", "false", "arrays and objects are never equal"},
    {"a != a", R"({"a":{"k":1}})", "true", "arrays and objects are never equal"},
    {"x < 1", "{}", "false", "an ordering with a missing side is false; the reference gives no value"},
    {"1 <> 2", "", "true", "<> is accepted for !="},
    // Logic and functions.
    {"false and x", "{}", "false", nullptr},
    {"true or x", "{}", "true", nullptr},
    {"true and x", "{}", "-", MissingLogic},
    {"x or true", "{}", "-", MissingLogic},
    {"2 * 3 + 4 * 5 = 26 and 1 < 2 or false", "", "true", nullptr},
    {"a > 1 and a < 10", R"({"a":5})", "true", nullptr},
    {"$exists(x)", "{}", "false", nullptr},
    {"$exists(a)", R"({"a":null})", "true", nullptr},
    {"$exists($)", "", "false", nullptr},
    {"$boolean(x)", "{}", "-", nullptr},
    {"$boolean(a)", R"({"a":[0]})", "false", nullptr},
    {"$boolean(a)", R"({"a":[[0],[1]]})", "true", nullptr},
    {"$boolean(a)", R"({"a":{}})", "false", nullptr},
    {"$boolean(a)", R"({"a":"0"})", "true", nullptr},
    {"$not(a)", R"({"a":""})", "true", nullptr},
    {"$not(x)", "{}", "true", "a missing argument counts as false; the reference gives no value"},
    {"a in b", R"({"a":1,"b":[1,2]})", "-", "'in' is parsed but gives no value"},
    {"TRUE", "", "true", AnyCase},
    {"true AND false", "", "false", AnyCase},
    {"$BOOLEAN(1)", "", "true", AnyCase},
    // Malformed expressions.
    {"$foo(1)", "", "error 907", nullptr},
    {"1 +", "", "error 900", nullptr},
    {"`abc", "", "error 906", nullptr},
    {"\"abc", "", "error 101", nullptr},
    {"a.", "", "error 101", nullptr},
    {"a[1", "", "error 101", nullptr},
    {"(1", "", "error 101", nullptr},
    {"$not 1", "", "error 101", nullptr},
    {"a b", "", "error 107", nullptr},
};

TEST(JSONataExpr, EvaluatesTheTable)
{
    for (Row const& row : g_Rows) {
        SCOPED_TRACE(std::string(row.expr) + "  over  " + row.doc);
        Outcome outcome;
        RunExpression(row.expr, row.doc, outcome);
        // The message is added to the failure, since the compared text has only the error id.
        EXPECT_EQ(outcome.Text(), row.expected) << outcome.m_Messages;
    }
}

// ----------------------------------------------- cross-check with npm jsonata

std::string JSONString(std::string const& text)
{
    // Uses the value class's own printer for quotes, backslashes and control characters, so the
    // request file needs no second escaping routine.
    JSONValue* value = new JSONValueString(text);
    value->AddRef();
    std::string const literal = Format(*value);
    // The literal was copied out first, because this release may free the value.
    value->Release();
    return literal;
}

// Our number against the reference's, where the reference writes a
// non-finite number as {"nonFinite": "Infinity"}.
bool SameNumber(double ours, JSONValue const& theirs)
{
    double number = 0.0;
    // Compares the doubles and not their printed text, which has six digits and would hide small
    // differences. No tolerance is applied, so the reference must write its numbers with enough
    // digits to read back the same double.
    if (theirs.GetNumericValue(number))
        return ours == number;
    auto const* object = dynamic_cast<JSONValueObject const*>(&theirs);
    // From here on theirs is not a plain number. It can match only as the object for a non-finite
    // number, and only when ours is non-finite too.
    if (object == nullptr || std::isfinite(ours))
        return false;
    // The longest name, "-Infinity", has nine characters and fits with its terminator.
    char text[16];
    if (!object->QueryStringValue("nonFinite", text, sizeof text))
        return false;
    // NaN is tested first: it compares false with zero and would otherwise be taken for
    // "-Infinity".
    return std::string(text) == (std::isnan(ours) ? "NaN" : ours > 0 ? "Infinity" : "-Infinity");
}

// Compares two values in depth, choosing the rule by the kind of ours. References are only
// borrowed from the caller.
bool SameValue(JSONValue const& ours, JSONValue const& theirs)
{
    double number = 0.0;
    // Numbers come first because their counterpart may be an object, the non-finite form, which
    // the comparison of kinds further down would refuse.
    if (ours.GetNumericValue(number))
        return SameNumber(number, theirs);
    // The kinds must match before the truth values count: null and false both cast to false but
    // are different values.
    if (ours.IsNull() || ours.IsBoolean())
        return ours.IsNull() == theirs.IsNull() && ours.IsBoolean() == theirs.IsBoolean() &&
               ours.CastToBoolean() == theirs.CastToBoolean();
    if (auto const* s = dynamic_cast<JSONValueString const*>(&ours)) {
        auto const* t = dynamic_cast<JSONValueString const*>(&theirs);
        return t != nullptr && s->GetValue() == t->GetValue();
    }
    if (auto const* a = dynamic_cast<JSONValueArray const*>(&ours)) {
        auto const* b = dynamic_cast<JSONValueArray const*>(&theirs);
        // With equal counts each index below is valid in both arrays, so neither lookup can give
        // null for being out of range.
        if (b == nullptr || a->GetValueCount() != b->GetValueCount())
            return false;
        for (int i = 0; i < a->GetValueCount(); ++i) {
            JSONValue* x = a->LookupValue(i);
            JSONValue* y = b->LookupValue(i);
            // The answer is kept until both elements are released; returning straight from the
            // comparison would leak them.
            bool const same = SameValue(*x, *y);
            x->Release();
            y->Release();
            if (!same)
                return false;
        }
        return true;
    }
    // Neither number, null, boolean, string nor array, so ours has to be an object.
    auto const* a = dynamic_cast<JSONValueObject const*>(&ours);
    auto const* b = dynamic_cast<JSONValueObject const*>(&theirs);
    // Names are unique within each object, so equal sizes together with every name of ours found
    // in theirs mean that both have the same names. The order of members plays no part.
    if (a == nullptr || b == nullptr || a->GetValues().size() != b->GetValues().size())
        return false;
    for (auto const& [name, value] : a->GetValues()) {
        // Unlike LookupValue, reading the map directly adds no reference, so nothing is released
        // in this loop.
        auto it = b->GetValues().find(name);
        if (it == b->GetValues().end() || !SameValue(*value, *it->second))
            return false;
    }
    return true;
}

// Whether our outcome and the reference's result object agree; what the
// reference gave, as text, in theirsText.
bool SameOutcome(Outcome const& ours, JSONValueObject const& theirs, std::string& theirsText)
{
    // Set before the first return, so that the caller can print the reference's answer whatever
    // the verdict is.
    theirsText = Format(theirs);
    // Starts empty, so an answer without a "kind" matches none of the names below and counts as a
    // disagreement.
    char kind[16] = "";
    theirs.QueryStringValue("kind", kind, sizeof kind);
    std::string const k = kind;
    // It is enough that both sides failed; the ids and messages are not compared.
    if (ours.m_ErrorId != 0)
        return k == "error";
    if (ours.m_pValue == nullptr)
        return k == "none";
    if (k != "value")
        return false;
    // FindMember gives a reference, released below once the comparison is done.
    JSONValue* value = theirs.FindMember("value");
    bool const same = value != nullptr && SameValue(*ours.m_pValue, *value);
    if (value != nullptr)
        value->Release();
    return same;
}

TEST(JSONataExpr, AgreesWithTheReferenceImplementation)
{
    std::string why;
    std::string const package = ZVTestNodePackage("jsonata-reference", "jsonata", "jsonata@2",
                                                  "the cross-check with the reference JSONata implementation is skipped", why);
    // An empty path means that the package cannot be used here. The test is then skipped with the
    // reason instead of failing.
    if (package.empty())
        GTEST_SKIP() << why;

    ZVTestTempDir dir;
    std::string cases = "[";
    for (Row const& row : g_Rows) {
        // The text holds just the opening bracket before the first row, so longer text means that
        // a separator is due.
        if (cases.size() > 1)
            cases += ",\n";
        // The document travels as a string and not as nested JSON. An empty text, for no input,
        // thus stays distinct, and duplicate names or large numbers reach the reference unaltered.
        cases += "{\"expr\":" + JSONString(row.expr) + ",\"doc\":" + JSONString(row.doc) + "}";
    }
    cases += "]\n";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before node opens it.
    std::ofstream(dir.File("cases.json")) << cases;

    std::string const script = std::string(ZV_TEST_FIXTURES) + "/jsonata-reference.js";
    // The command goes through a shell, so each path is quoted. The timeout keeps a hanging script
    // from blocking the test run for more than two minutes.
    std::string const command =
        "timeout 120 node " + ZVTestProcess::ShellQuoted(script) + " " + ZVTestProcess::ShellQuoted(package) + " " + ZVTestProcess::ShellQuoted(dir.File("cases.json"));
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    size_t n;
    // Reads to the end of the output before pclose waits for the process; a child with more output
    // than the pipe holds would otherwise block on writing.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    int const status = pclose(pipe);
    // This also covers a run cut off by the timeout and a missing node, since both end with a
    // nonzero status.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "node failed: " << command;

    JSONValue* results = ParseDocument(output);
    ASSERT_NE(results, nullptr);
    auto const* list = dynamic_cast<JSONValueArray const*>(results);
    ASSERT_NE(list, nullptr);
    // Answers carry no expression to match by, so the count has to agree before they are paired by
    // position.
    ASSERT_EQ(list->GetValueCount(), static_cast<int>(std::size(g_Rows)));
    for (size_t i = 0; i < std::size(g_Rows); ++i) {
        Row const& row = g_Rows[i];
        SCOPED_TRACE(std::string(row.expr) + "  over  " + row.doc);
        Outcome ours;
        // Evaluated afresh, so this test does not depend on the table test having run.
        RunExpression(row.expr, row.doc, ours);
        JSONValue* theirs = list->LookupValue(static_cast<int>(i));
        auto const* result = dynamic_cast<JSONValueObject const*>(theirs);
        ASSERT_NE(result, nullptr);
        std::string theirsText;
        bool const same = SameOutcome(ours, *result, theirsText);
        // A marked row has to disagree. When both sides come to give the same result, the row
        // fails until its reason is removed from the table.
        if (row.differs == nullptr)
            EXPECT_TRUE(same) << "ours " << ours.Text() << ", reference " << theirsText;
        else
            EXPECT_FALSE(same) << "marked as a difference (" << row.differs << ") but both give " << ours.Text();
        theirs->Release();
    }
    results->Release();
}

// ----------------------------------------------------------- error messages

TEST(JSONataExpr, ReportsErrorsAtTheirLocation)
{
    struct Case {
        char const* expr;
        char const* doc;
        char const* message;
    };
    // The end column is the one after the last character. Evaluation errors point at the operator
    // and not at the operand: in 1 + "s" the plus sign at column 3 gives 3-4, and >= on the second
    // line gives 2,2-4. A name with no closing grave accent is marked from its opening accent to
    // the end of the text.
    Case const cases[] = {
        {"$foo(1)", "", "expr(1,1-5): error 907: Function '$foo', not recognized."},
        {"1 +", "", "expr(1,4-4): error 900: Found 'End of File', when expecting an expression primary."},
        {"1 + * 2", "", "expr(1,5-6): error 900: Found '*', when expecting an expression primary."},
        {"`abc", "", "expr(1,1-5): error 906: Escaped property name must be terminated with a grave accent (`)."},
        {"a.`b", "", "expr(1,3-5): error 906: Escaped property name must be terminated with a grave accent (`)."},
        {"a.", "", "expr(1,3-3): error 101: Found 'End of File' when expecting 'Struct member name'."},
        {"a.1", "", "expr(1,3-4): error 101: Found '1' when expecting 'Struct member name'."},
        {"a[1", "", "expr(1,4-4): error 101: Found 'End of File' when expecting ']'."},
        {"(1", "", "expr(1,3-3): error 101: Found 'End of File' when expecting ')'."},
        {"$not 1", "", "expr(1,6-7): error 101: Found '1' when expecting '('."},
        {"$exists(1 2)", "", "expr(1,11-12): error 101: Found '2' when expecting ')'."},
        {"\"a\" < 1", "", "expr(1,5-6): error 905: The values either side of the operator '<' must be of the same type."},
        {"true <= 1", "",
         "expr(1,6-8): error 904: The expressions either side of the operator '<=' must evaluate to numeric or string "
         "values."},
        {"x.y\n >= 1", R"({"x":{"y":[1]}})",
         "expr(2,2-4): error 904: The expressions either side of the operator '>=' must evaluate to numeric or string "
         "values."},
        {"1 + \"s\"", "", "expr(1,3-4): error 902: The right side of the '+' operator must evaluate to a number."},
        {"2 * 3 % true", "", "expr(1,7-8): error 902: The right side of the '%' operator must evaluate to a number."},
        {"-\"a\"", "", "expr(1,1-2): error 903: Cannot negate a non-numeric value."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expr);
        Outcome outcome;
        RunExpression(c.expr, c.doc, outcome);
        EXPECT_EQ(outcome.m_Messages, c.message);
    }
}

// ----------------------------------------------------------------- printing

TEST(JSONataExpr, PrintsTheExpression)
{
    struct Case {
        char const* expr;
        char const* printed;
    };
    // The output is rebuilt from the parsed expression, so the spacing and spelling of the source
    // are lost: keywords and function names become lower case, <> becomes != and 1.50 becomes 1.5.
    // Parentheses survive, and names keep their grave accents where they contain a blank or a dot.
    Case const cases[] = {
        {"a.b[0]", "a.b[0]"},
        {"a .b [ -1 ]", "a.b[-1]"},
        {"`a b`.`c.d`", "`a b`.`c.d`"},
        {"$[1]", "$[1]"},
        {"1+2*3", "1 + 2 * 3"},
        {"(1 + 2)", "(1 + 2)"},
        {"-a", "-a"},
        {"1.50", "1.5"},
        {"TRUE", "true"},
        {"null", "null"},
        {"\"q\\\"\" & x", R"("q\"" & x)"},
        {"x <> 1", "x != 1"},
        {"a>=1 AND b<=2 or c in d", "a >= 1 and b <= 2 or c in d"},
        {"a=1-2/3%4&\"\"", "a = 1 - 2 / 3 % 4 & \"\""},
        {"a<b>c", "a < b > c"},
        {"$exists(x)", "$exists( x )"},
        {"$NOT($boolean(1))", "$not( $boolean( 1 ) )"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expr);
        TextInputZVString text(c.expr, "expr");
        JSONParseContext context(&text, nullptr);
        JSONataExpr expr;
        ASSERT_TRUE(expr.ParseJSONataExpr(context));
        CTextOutputString out;
        expr.FormatJSONataExpr(out);
        EXPECT_EQ(out.GetString(), c.printed);
    }
    EXPECT_STREQ(JSONataExpr::GetOperatorText(0), "** Unkown **");
}

TEST(JSONataExpr, OffersTheStepsOfASinglePath)
{
    struct Case {
        char const* expr;
        char const* field; // null: not a single field reference
        std::vector<std::string> steps;
    };
    // The field name comes without grave accents, as "x y", while the steps are printed in source
    // form with their dot, brackets and accents. Parentheses or a sign around a path are enough to
    // make it no single reference.
    Case const cases[] = {
        {"a.b[0].`c d`", "a", {".b", "[0]", ".`c d`"}},
        {"`x y`", "x y", {}},
        {"$[2]", "$", {"[2]"}},
        {"-a", nullptr, {}},
        {"a + 1", nullptr, {}},
        {"(a)", nullptr, {}},
        {"1", nullptr, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expr);
        TextInputZVString text(c.expr, "expr");
        JSONParseContext context(&text, nullptr);
        JSONataExpr expr;
        ASSERT_TRUE(expr.ParseJSONataExpr(context));
        // Points into the parsed expression and is not released, so expr must outlive it.
        JSONataExpr::PrimaryFieldRef const* ref = expr.GetSinglePrimaryFieldRef();
        if (c.field == nullptr) {
            EXPECT_EQ(ref, nullptr);
            // Without a reference there are no steps to read.
            continue;
        }
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(ref->GetFieldName(), c.field);
        std::vector<std::string> steps;
        // The steps come in the order in which they are applied, from left to right.
        for (JSONataExpr::PostFixOp const* step : ref->GetPostfixOperators()) {
            CTextOutputString out;
            step->FormatPostFixOp(out);
            steps.push_back(out.GetString());
        }
        EXPECT_EQ(steps, c.steps);
    }
}

TEST(JSONataExpr, LeavesTheTokenAfterTheExpression)
{
    TextInputZVString text("a.b = 1 ]", "expr");
    JSONParseContext context(&text, nullptr);
    JSONataExpr expr;
    ASSERT_TRUE(expr.ParseJSONataExpr(context));
    CParseToken next;
    // The closing bracket is still there to be read, so an expression can stand inside a larger
    // text whose reader goes on with the same context.
    EXPECT_EQ(context.GetNextJSONToken(next), ']');
}

TEST(JSONataExpr, EvaluatesOnceParsedAgainstManyDocuments)
{
    TextInputZVString text("$exists(a) and a.v > 2", "expr");
    JSONParseContext context(&text, nullptr);
    JSONataExpr expr;
    // Parsed once, ahead of the loop; an evaluation must leave nothing behind in the expression
    // that changes the next one.
    ASSERT_TRUE(expr.ParseJSONataExpr(context));
    struct Case {
        char const* doc;
        char const* expected;
    };
    // For {} both sides still have a value: $exists(a) is false, and the ordering with a missing
    // a.v is false as well, so the result is false and not missing.
    Case const cases[] = {{R"({"a":{"v":3}})", "true"}, {R"({"a":{"v":1}})", "false"}, {"{}", "false"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.doc);
        JSONValue* doc = ParseDocument(c.doc);
        // Messages are dropped here; an evaluation error would show as the null result that the
        // next check refuses.
        CErrorLogToNull log;
        JSONValue* result = expr.Evaluate(doc, log);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(Format(*result), c.expected);
        result->Release();
        doc->Release();
    }
}

// --------------------------------------------------------------- nesting

TEST(JSONataExpr, RefusesNestingBeyondTheLimit)
{
    unsigned const limit = JSONParseContext::MaxNestingDepth;
    struct Case {
        // The opener is repeated in front of the literal and the close text behind it; closer is
        // the token that the error message asks for.
        std::string open, close;
        char const* closer;
    };
    // Parentheses, function calls and index brackets each nest expressions by their own route, and
    // all of them must count towards the same limit.
    Case const cases[] = {{"(", ")", ")"}, {"$not(", ")", ")"}, {"a[", "]", "]"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.open);
        // The literal 0 inside depth openers and their closers.
        auto const nested = [&c](unsigned depth) {
            std::string expression;
            for (unsigned i = 0; i < depth; ++i)
                expression += c.open;
            expression += "0";
            for (unsigned i = 0; i < depth; ++i)
                expression += c.close;
            return expression;
        };
        // At the limit: parses, prints and evaluates.
        {
            std::string const expression = nested(limit);
            Outcome outcome;
            // With this document each a[...] around the 0 selects element 0, which is 0 again, so
            // the index chain evaluates at every level.
            RunExpression(expression.c_str(), R"({"a":[0]})", outcome);
            EXPECT_EQ(outcome.m_ErrorId, 0) << outcome.m_Messages;
        }
        // Deeper, and far deeper (a stack overflow without the limit): error
        // 101 at the first token too deep.
        for (unsigned depth : {limit + 1, 100000u}) {
            SCOPED_TRACE(depth);
            std::string const expression = nested(depth);
            Outcome outcome;
            // No document is needed, because the parse fails before anything is evaluated.
            RunExpression(expression.c_str(), "", outcome);
            EXPECT_EQ(outcome.m_ErrorId, 101);
            // Columns count from one, and limit + 1 openers stand before the reported token. For
            // "$not(" that is five columns each, so the token starts at 5 * (limit + 1) + 1.
            unsigned const column = unsigned(c.open.size()) * (limit + 1) + 1;
            // The token after the opener too deep: the literal, or the next opener.
            std::string const found = depth == limit + 1 ? "0" : c.open.substr(0, 1);
            char expected[160];
            // The opener that is one too deep reads no inner expression and asks for its closer at
            // once, which is why the message names the closing token. The token found is one
            // character wide in all cases, hence column + 1.
            std::snprintf(expected, sizeof expected, "expr(1,%u-%u): error 101: Found '%s' when expecting '%s'.",
                          column, column + 1, found.c_str(), c.closer);
            EXPECT_EQ(outcome.m_Messages, expected);
        }
    }
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
