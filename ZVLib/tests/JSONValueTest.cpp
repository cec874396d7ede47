/*
 * Checks the JSON parser, the value classes and their printers by comparing texts. A typical test
 * walks a table: each row's text is parsed by Parsed, which keeps the input, log, context and
 * resulting value together, and the value is then formatted, cast or combined and compared with
 * the expected text or the exact logged message. Values are reference counted, so Parsed and Ref
 * release what they hold at the end of the scope, and tests that build values with new take a
 * reference first. Format and Evaluate turn a value into text. SCOPED_TRACE names the row that
 * failed.
 */
#include "JSONParseContext.h"
#include "JSONValue.h"

#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "TextInputZVString.h"

#include "OutputLog.h"
#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// One parse of a text named "doc": the value (with its reference), the
// messages, and the context for reading what follows the value.
struct Parsed {
    // The text is taken by value and moved into the object, so that the input reads a string that
    // lives as long as the parse, even when a caller passes a temporary such as a run of brackets.
    explicit Parsed(std::string text) : m_Text(std::move(text)), m_Input(m_Text, "doc"), m_Context(&m_Input, &m_Log)
    {
        // Reads one value and stops behind it. Null means that the text was refused; otherwise the
        // returned reference belongs to this object.
        m_pValue = JSONValue::ParseProperty(m_Context);
    }
    ~Parsed()
    {
        // Refused texts leave no value to release.
        if (m_pValue != nullptr)
            m_pValue->Release();
    }

    // Members are constructed in the order of declaration, whatever the initialiser list says:
    // m_Input needs m_Text, and m_Context needs both m_Input and m_Log. Reordering these lines
    // would construct the context or the input from members that do not exist yet.
    std::string m_Text;
    TextInputZVString m_Input;
    COutputLogToString m_Log;
    JSONParseContext m_Context;
    JSONValue* m_pValue;
};

// Returns the JSON text of a value, in the compact form unless pretty is set.
std::string Format(JSONValue const& value, bool pretty = false)
{
    CTextOutputString out;
    // The pretty expectations contain plain "\n", so the line ends are fixed here instead of being
    // left to the default of the output class.
    out.SetLineTermination(TextLineTerminationLF);
    value.Format(pretty, out);
    return out.GetString();
}

// Unlike Format, this writes a string value raw, without quotes or escapes; numbers, null and
// arrays read the same in both.
std::string Evaluate(JSONValue const& value)
{
    CTextOutputString out;
    value.Evaluate(out);
    return out.GetString();
}

// A held reference that is released at the end of the scope.
struct Ref {
    // Takes over a reference that the caller already owns and adds none of its own. Null is
    // allowed, because operations and lookups give null when they have no result.
    explicit Ref(JSONValue* value) : m_p(value) {}
    ~Ref()
    {
        if (m_p != nullptr)
            m_p->Release();
    }
    // A copy would release the same reference a second time.
    Ref(Ref const&) = delete;
    Ref& operator=(Ref const&) = delete;
    JSONValue* operator->() const { return m_p; }
    JSONValue* get() const { return m_p; }
    JSONValue* m_p;
};

TEST(JSONValue, ParsesAndFormatsCompactly)
{
    struct Case {
        char const* text;
        char const* compact; // the compact format of the value
    };
    Case const cases[] = {
        // Keywords ignore ASCII case.
        {"true", "true"},
        {"TRUE", "true"},
        {"False", "false"},
        {"Null", "null"},
        // Numbers; a sign is not part of the number token but "-" negates one.
        {"1", "1"},
        {"1.5", "1.5"},
        {"1.", "1"},
        {"007", "7"},
        {"2e10", "2e+10"},
        {"2E-3", "0.002"},
        {"1.5e+3", "1500"},
        {"-5", "-5"},
        {"- 5", "-5"},
        {"-\n0.25", "-0.25"},
        {"123456789", "1.23457e+08"},
        // JSON has no infinity: a number beyond the double range prints as null.
        {"1e999", "null"},
        {"-1e999", "null"},
        // Strings and their escapes.
        {R"("plain")", R"("plain")"},
        {R"("a\"b")", R"("a\"b")"},
        {R"("back\\slash")", R"("back\\slash")"},
        {R"("\b\f\n\r\t\/")", R"("\b\f\n\r\t/")"},
        {R"("\q")", R"("q")"},
        {R"("\u00e9")", "\"\xC3\xA9\""},
        {R"("\u41z")", R"("Az")"},
        {R"("\u0001\u001F")", R"("\u0001\u001F")"},
        {"\"line\nend\"", R"("line\nend")"},
        {"\"caf\xC3\xA9\"", "\"caf\xC3\xA9\""},
        // A character above U+FFFF escaped as two UTF-16 halves is one
        // character; a lone half is no character.
        {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
        {R"("\ud83dx")", "\"\xEF\xBF\xBDx\""},
        {R"("\ude00")", "\"\xEF\xBF\xBD\""},
        // Containers.
        {"[]", "[]"},
        {"[ ]", "[]"},
        {"{}", "{}"},
        {R"([1, "x", null])", R"([1,"x",null])"},
        {R"([[1,[2]],{"k":[]}])", R"([[1,[2]],{"k":[]}])"},
        {R"({"b": 1, "a": 2})", R"({"a":2,"b":1})"},
        {R"({"a": 1, "a": {"x": true}})", R"({"a":{"x":true}})"},
        // Member names are escaped like strings, so the output stays JSON.
        {R"({"q\"uote\\": 1, "\n": 2})", R"({"\n":2,"q\"uote\\":1})"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p(c.text);
        // Stops the test before the null pointer is dereferenced below, and shows the log that
        // explains the refusal.
        ASSERT_NE(p.m_pValue, nullptr) << p.m_Log.GetOutputLog();
        // A returned value alone is not enough: the parse must not have counted an error on the
        // way.
        EXPECT_EQ(p.m_Context.GetErrorCount(), 0u);
        EXPECT_EQ(Format(*p.m_pValue), c.compact);
    }
}

TEST(JSONValue, RefusesMalformedTextWithLocatedError)
{
    struct Case {
        char const* text;
        char const* message;
    };
    // A location reads line, first column and the column after the last, counted from one: "nil"
    // fills columns 1 to 3 and is reported as 1-4. The end of the input has no width, so "[1"
    // gives 3-3.
    Case const cases[] = {
        {"+5", "doc(1,1-2): error 101: Found '+' when expecting 'JSON Property Value'.\n"},
        {"-x", "doc(1,2-3): error 101: Found 'x' when expecting 'Numeric value'.\n"},
        {"- -1", "doc(1,3-4): error 101: Found '-' when expecting 'Numeric value'.\n"},
        {"", "doc(1,1-1): error 101: Found 'End of File' when expecting 'JSON Property Value'.\n"},
        {"nil", "doc(1,1-4): error 101: Found 'nil' when expecting 'JSON Property Value'.\n"},
        {"[1,]", "doc(1,4-5): error 101: Found ']' when expecting 'JSON Property Value'.\n"},
        {"[1 2]", "doc(1,4-5): error 101: Found '2' when expecting ','.\n"},
        {"[1", "doc(1,3-3): error 101: Found 'End of File' when expecting ','.\n"},
        {"{a: 1}", "doc(1,2-3): error 101: Found 'a' when expecting 'Property Name'.\n"},
        {R"({"a" 1})", "doc(1,6-7): error 101: Found '1' when expecting ':'.\n"},
        {R"({"a": 1,})", "doc(1,9-10): error 101: Found '}' when expecting 'Property Name'.\n"},
        {R"({"a": 1 "b": 2})", "doc(1,9-12): error 101: Found '\"b\"' when expecting ','.\n"},
        {"[\n  [1],\n  [+]\n]", "doc(3,4-5): error 101: Found '+' when expecting 'JSON Property Value'.\n"},
        // A string cut by the end of the input is a truncated document.
        {R"("abc)", "doc(1,5-5): error 101: Found 'End of File' when expecting '\"'.\n"},
        {R"(["abc\")", "doc(1,8-8): error 101: Found 'End of File' when expecting '\"'.\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p(c.text);
        EXPECT_EQ(p.m_pValue, nullptr);
        // One mistake gives one message. In the row with [+] inside an outer array, the outer
        // level passes the failure on without logging again.
        EXPECT_EQ(p.m_Context.GetErrorCount(), 1u);
        EXPECT_EQ(p.m_Log.GetOutputLog(), c.message);
    }
}

TEST(JSONValue, LeavesTextAfterTheValueUnread)
{
    Parsed p("[1] , 2");
    ASSERT_NE(p.m_pValue, nullptr);
    CParseToken next;
    // Punctuation tokens have their character code as type, while numbers have a type of their own
    // and carry their text in the token.
    EXPECT_EQ(p.m_Context.GetNextJSONToken(next), ',');
    EXPECT_EQ(p.m_Context.GetNextJSONToken(next), JSONTokenNumber);
    EXPECT_EQ(next.Text(), "2");
}

TEST(JSONValue, RefusesNestingBeyondTheLimit)
{
    unsigned const limit = JSONParseContext::MaxNestingDepth;
    {
        // As many brackets as the limit allows are still accepted.
        Parsed p(std::string(limit, '[') + std::string(limit, ']'));
        ASSERT_NE(p.m_pValue, nullptr) << p.m_Log.GetOutputLog();
        // Each level that was entered must be left again; otherwise the next value read through
        // the same context would start with less depth to spend.
        EXPECT_EQ(p.m_Context.GetNestingDepth(), 0u);
    }
    {
        // Objects count towards the same limit as arrays. The innermost 1 is no container and
        // takes no level, so exactly the permitted number of objects must pass.
        std::string text;
        for (unsigned i = 0; i < limit; ++i)
            text += "{\"k\":";
        text += "1";
        text += std::string(limit, '}');
        Parsed p(text);
        EXPECT_NE(p.m_pValue, nullptr) << p.m_Log.GetOutputLog();
    }
    // One more, and far more (a stack overflow without the limit): refused at
    // the first bracket too deep.
    for (size_t depth : {size_t(limit) + 1, size_t(200000)}) {
        SCOPED_TRACE(depth);
        Parsed p(std::string(depth, '[') + std::string(depth, ']'));
        EXPECT_EQ(p.m_pValue, nullptr);
        EXPECT_EQ(p.m_Context.GetErrorCount(), 1u);
        char expected[128];
        // The accepted brackets fill columns 1 to limit, so the refused one stands at limit + 1
        // and its range ends at limit + 2. The expected text is the same for both depths, because
        // parsing stops there and does not look at the rest.
        std::snprintf(expected, sizeof expected,
                      "doc(1,%u-%u): error 101: Found '[' when expecting 'JSON Property Value'.\n", limit + 1,
                      limit + 2);
        EXPECT_EQ(p.m_Log.GetOutputLog(), expected);
        // The levels entered before the refusal are also undone on the way out.
        EXPECT_EQ(p.m_Context.GetNestingDepth(), 0u);
    }
}

TEST(JSONValue, FormatsPrettyWithIndentation)
{
    Parsed p(R"({"b": [1, {"c": null}], "a": "x", "e": []})");
    ASSERT_NE(p.m_pValue, nullptr);
    // Each level indents by one tab, and a closing bracket follows the last element on the same
    // line. An empty array still gets a line break, with its bracket at the indentation of the
    // member that holds it.
    EXPECT_EQ(Format(*p.m_pValue, true), "{\n"
                                         "\t\"a\":\"x\",\n"
                                         "\t\"b\":[\n"
                                         "\t\t1,\n"
                                         "\t\t{\n"
                                         "\t\t\t\"c\":null}],\n"
                                         "\t\"e\":[\n"
                                         "\t]}");
}

TEST(JSONValue, DeepGraphsBuiltInCodeFormatAndReleaseWithoutRecursion)
{
    // Far deeper than the parser allows: the printer and the release walk
    // the graph iteratively.
    unsigned const depth = 100000;
    JSONValue* root = new JSONValueObject;
    // The test's own reference to the root keeps the whole chain alive until the release at the
    // end.
    root->AddRef();
    // A borrowed pointer that moves down the chain and is never released through.
    JSONValueObject* innermost = static_cast<JSONValueObject*>(root);
    for (unsigned i = 0; i < depth; ++i) {
        auto* child = new JSONValueObject;
        // The parent holds the child from here on, so the test takes no reference to it and need
        // not release it.
        innermost->AddValue("k", child);
        innermost = child;
    }
    innermost->AddValue("v", 1);
    std::string expected;
    for (unsigned i = 0; i < depth; ++i)
        expected += "{\"k\":";
    // The loop makes 100000 children below the root, 100001 objects in all. The innermost holds
    // "v" and closes itself here, which leaves one brace for each of the 100000 above it.
    expected += "{\"v\":1}" + std::string(depth, '}');
    EXPECT_EQ(Format(*root), expected);
    // This gives up the single outside reference, so the one call has to free the complete chain.
    root->Release();
}

TEST(JSONValue, CastsToBoolean)
{
    struct Case {
        char const* text;
        bool expected;
    };
    // Numbers are true unless zero, and strings unless empty, so "0" in quotes is true. An array
    // is true when one of its elements casts to true, at any depth: [[0], [[1]]] fails on the
    // first element and succeeds through the 1 in the second. An object is true when it has a
    // member, whatever its value, so {"a": 0} is true.
    Case const cases[] = {
        {"true", true},   {"false", false},         {"null", false},      {"0", false},
        {"-0.5", true},   {R"("")", false},         {R"("0")", true},     {"[]", false},
        {"[0, \"\"]", false}, {"[[0], [[1]]]", true}, {"[[], [false]]", false}, {"{}", false},
        {R"({"a": 0})", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p(c.text);
        ASSERT_NE(p.m_pValue, nullptr);
        EXPECT_EQ(p.m_pValue->CastToBoolean(), c.expected);
    }
}

TEST(JSONValue, EvaluateWritesStringsRaw)
{
    struct Case {
        char const* text;
        char const* evaluated;
    };
    // Only a string at the top is written raw. Inside an array it keeps its quotes, so that the
    // text of the container remains JSON.
    Case const cases[] = {
        {R"("say \"hi\"\\")", "say \"hi\"\\"},
        {R"("two\nlines")", "two\nlines"},
        {"2.5", "2.5"},
        {R"([1, "x"])", R"([1,"x"])"},
        {"null", "null"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p(c.text);
        ASSERT_NE(p.m_pValue, nullptr);
        EXPECT_EQ(Evaluate(*p.m_pValue), c.evaluated);
    }
}

TEST(JSONValue, ArithmeticOfNumbers)
{
    struct Case {
        char const* left;
        char op;
        char const* right;
        char const* result; // compact format, or null for no value
        char const* message;
    };
    // The remainder takes the sign of the left operand: -7 is -2 times 3 with -1 left over. A
    // wrong operand is reported by side, 901 for the left and 902 for the right, and nothing is
    // converted, so the string "2" is refused as a divisor.
    Case const cases[] = {
        {"7", '+', "2", "9", ""},
        {"7", '-', "2", "5", ""},
        {"7", '*', "2", "14", ""},
        {"7", '/', "2", "3.5", ""},
        {"7", '%', "2", "1", ""},
        {"-7", '%', "3", "-1", ""},
        // Division and remainder by zero give null, without a message.
        {"7", '/', "0", "null", ""},
        {"7", '%', "0", "null", ""},
        {"7", '%', "-0", "null", ""},
        {R"("s")", '+', "1", nullptr, "at(1,1): error 901: The left side of the '+' operator must evaluate to a number.\n"},
        {"null", '%', "1", nullptr, "at(1,1): error 901: The left side of the '%' operator must evaluate to a number.\n"},
        {"1", '-', "true", nullptr, "at(1,1): error 902: The right side of the '-' operator must evaluate to a number.\n"},
        {"1", '/', R"("2")", nullptr, "at(1,1): error 902: The right side of the '/' operator must evaluate to a number.\n"},
        {"[1]", '*', "1", nullptr, "at(1,1): error 901: The left side of the '*' operator must evaluate to a number.\n"},
    };
    // The operations know no source position of their own; the caller passes one, and it becomes
    // the start of the message.
    ErrorLocationString const where("at(1,1)");
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.left) + c.op + c.right);
        Parsed left(c.left);
        Parsed right(c.right);
        ASSERT_NE(left.m_pValue, nullptr);
        ASSERT_NE(right.m_pValue, nullptr);
        CErrorLogToString log;
        // The five operations share one signature, so a pointer to member lets one table cover
        // them. An operator not named in this chain falls through to DoMod.
        JSONValue* (JSONValue::*operation)(JSONValue*, ErrorLocation const&, CErrorLog&) const =
            c.op == '+'   ? &JSONValue::DoAdd
            : c.op == '-' ? &JSONValue::DoSub
            : c.op == '*' ? &JSONValue::DoMul
            : c.op == '/' ? &JSONValue::DoDiv
                          : &JSONValue::DoMod;
        // A result arrives with a reference that Ref gives back; a refused operand gives null.
        Ref result((left.m_pValue->*operation)(right.m_pValue, where, log));
        if (c.result == nullptr)
            EXPECT_EQ(result.get(), nullptr);
        else if (result.get() == nullptr)
            ADD_FAILURE() << "no value";
        else
            EXPECT_EQ(Format(*result.get()), c.result);
        // Successful rows expect an empty log, so a message logged beside a correct result fails
        // as well.
        EXPECT_EQ(log.GetErrorLog(), c.message);
    }
}

TEST(JSONValue, NegatesOnlyNumbers)
{
    ErrorLocationString const where("at(2,3)");
    CErrorLogToString log;
    Parsed number("2.5");
    Ref negated(number.m_pValue->DoNegate(where, log));
    ASSERT_NE(negated.get(), nullptr);
    EXPECT_EQ(Format(*negated.get()), "-2.5");
    EXPECT_EQ(log.GetErrorCount(), 0u);

    Parsed text(R"("a")");
    // A refusal returns null, so there is no reference to release here.
    EXPECT_EQ(text.m_pValue->DoNegate(where, log), nullptr);
    EXPECT_EQ(log.GetErrorLog(), "at(2,3): error 903: Cannot negate a non-numeric value.\n");
}

TEST(JSONValueArray, LooksUpFromEitherEnd)
{
    Parsed p(R"([10, 20, 30])");
    // LookupValue and GetValueCount are used through the array class, so the cast also proves that
    // the parser built an array.
    auto const* array = dynamic_cast<JSONValueArray const*>(p.m_pValue);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->GetValueCount(), 3);
    struct Case {
        int index;
        char const* expected;
    };
    // Negative indexes count from the end: with three elements -1 is 30 and -3 is 10, while 3 and
    // -4 lie just outside and give null. The last row is the smallest int, which has no positive
    // counterpart, so an index check that negates it would overflow. It is written as a
    // subtraction because 2147483648 does not fit an int.
    Case const cases[] = {{0, "10"}, {2, "30"}, {-1, "30"}, {-3, "10"}, {3, nullptr}, {-4, nullptr},
                          {-2147483647 - 1, nullptr}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.index);
        // The element comes with a reference for the caller, which Ref releases.
        Ref element(array->LookupValue(c.index));
        if (c.expected == nullptr)
            EXPECT_EQ(element.get(), nullptr);
        else if (element.get() == nullptr)
            ADD_FAILURE() << "no element";
        else
            EXPECT_EQ(Format(*element.get()), c.expected);
    }
}

TEST(JSONValueObject, AddsFindsAndQueriesMembers)
{
    auto* object = new JSONValueObject;
    object->AddRef();
    // A string literal converts to bool more readily than to std::string, so the expected text
    // below, with "s":"text", also proves that literals are stored as strings and not as true.
    object->AddValue("s", "text");
    object->AddValue("n", 42);
    object->AddValue("b", false);
    object->AddValue("s2", std::string("longer text"));
    object->AddValue("n", 43); // replaces, releasing the old value
    EXPECT_EQ(Format(*object), R"({"b":false,"n":43,"s":"text","s2":"longer text"})");

    double number = 0.0;
    EXPECT_TRUE(object->QueryNumericValue("n", number));
    EXPECT_EQ(number, 43.0);
    // A member of another kind and a missing member give the same answer, false.
    EXPECT_FALSE(object->QueryNumericValue("s", number));
    EXPECT_FALSE(object->QueryNumericValue("missing", number));

    // Room for five characters and the terminator: "longer text" is cut to "longe", and the query
    // still reports success.
    char buffer[6];
    EXPECT_TRUE(object->QueryStringValue("s2", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "longe");
    EXPECT_FALSE(object->QueryStringValue("n", buffer, sizeof buffer));
    EXPECT_FALSE(object->QueryStringValue("missing", buffer, sizeof buffer));

    Ref found(object->FindMember("b"));
    ASSERT_NE(found.get(), nullptr);
    EXPECT_TRUE(found->IsBoolean());
    // Member names are case sensitive, unlike the keywords. With a null result there is nothing to
    // release.
    EXPECT_EQ(object->FindMember("B"), nullptr);

    // A value shared by two members outlives the object that held it.
    JSONValue* shared = new JSONValueString("shared");
    // The test's own reference. Each of the two members holds another, and those two go when the
    // object is released, so the value is still valid in the check that follows.
    shared->AddRef();
    object->AddValue("x", shared);
    object->AddValue("y", shared);
    object->Release();
    EXPECT_EQ(Evaluate(*shared), "shared");
    shared->Release();
}

TEST(JSONValue, KindTests)
{
    struct Case {
        char const* text;
        bool isBoolean, isNumeric, isString, isNull;
    };
    // At most one flag is set in a row; arrays and objects have none. The quoted "1" is a string
    // and not a number.
    Case const cases[] = {
        {"true", true, false, false, false},  {"1", false, true, false, false}, {R"("1")", false, false, true, false},
        {"null", false, false, false, true},  {"[]", false, false, false, false}, {"{}", false, false, false, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p(c.text);
        ASSERT_NE(p.m_pValue, nullptr);
        EXPECT_EQ(p.m_pValue->IsBoolean(), c.isBoolean);
        EXPECT_EQ(p.m_pValue->IsNumeric(), c.isNumeric);
        EXPECT_EQ(p.m_pValue->IsString(), c.isString);
        EXPECT_EQ(p.m_pValue->IsNull(), c.isNull);
        EXPECT_EQ(p.m_pValue->IsNumericOrString(), c.isNumeric || c.isString);
        double d;
        char s[4];
        // The getters succeed exactly for their own kind and convert nothing, so a number does not
        // come back as text.
        EXPECT_EQ(p.m_pValue->GetNumericValue(d), c.isNumeric);
        EXPECT_EQ(p.m_pValue->GetStringValue(s, sizeof s), c.isString);
    }
}

TEST(JSONParseContext, CompletesNumberTokensAndPushesBackTheRest)
{
    struct Case {
        char const* text;
        char const* number; // the number token's text
        int nextType;       // the token after it
    };
    // What may continue a number decides these rows. A dot followed by another dot is left for the
    // range token, so "1..2" starts with "1". In "5ex" no digit or sign follows the e, so it
    // begins an identifier, whereas in "4e+" the sign makes the exponent part of the number even
    // without digits. A second fraction, as in "6.25.5", is not joined.
    Case const cases[] = {
        {"1.5e+3,", "1.5e+3", ','},
        {"2e10]", "2e10", ']'},
        {"2E-3 x", "2E-3", ParseTokenIdentifier},
        {"1..2", "1", ParseTokenRange},
        {"3.x", "3.", ParseTokenIdentifier},
        {"4e+", "4e+", ParseTokenEOF},
        {"5ex", "5", ParseTokenIdentifier},
        {"6.25.5", "6.25", '.'},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        TextInputZVString input(c.text, "doc");
        // These texts are judged by their tokens alone, so the context gets no log.
        JSONParseContext context(&input, nullptr);
        CParseToken token;
        ASSERT_EQ(context.GetNextJSONToken(token), JSONTokenNumber);
        EXPECT_EQ(token.Text(), c.number);
        CParseToken next;
        // Reading the next token shows that characters examined while completing the number were
        // given back.
        EXPECT_EQ(context.GetNextJSONToken(next), c.nextType);
    }
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
