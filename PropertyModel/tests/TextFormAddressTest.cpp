/*
 * Checks the text forms of point addresses: MQTT topics, JSONata expressions, OIDs, OPC UA node
 * ids, cell references, plain text and watch expressions. Tables give a source text, whether
 * parsing accepts it and what the address prints afterwards, which may be a normalised spelling.
 * For MQTT the printed text is parsed again and must print the same; for JSONata it is also
 * evaluated by an independent implementation next to the source text. Further cases cover setters,
 * the values handed to users of an address, and the reference count of a shared expression.
 */
#include "DataAddressCellReference.h"
#include "DataAddressDebugExpr.h"
#include "DataAddressJSONataExpr.h"
#include "DataAddressMQTTTopic.h"
#include "DataAddressOID.h"
#include "DataAddressOpcUANodeId.h"
#include "DataAddressString.h"

#include "DebugExpr.h"
#include "JSONataExpr.h"
#include "OutputLog.h"
#include "PointAddressTestSupport.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "ZVTestNodePackage.h"
#include "ZVTestNodeScript.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using pointaddresstest::Printed;

// Gives an empty string for a selector that is not defined, which is what the rows without a
// selector expect.
std::string SelectorText(TextPayloadSelector const& selector)
{
    CTextOutputString out;
    selector.FormatSelector(out);
    return out.GetString();
}

} // namespace

// ------------------------------------------------------------------ MQTT topic

TEST(DataAddressMQTTTopic, ParsesTopicsSelectorsAndWriteTopics)
{
    // The defaults let a rejected row stop after valid. An empty printed means that the text comes
    // back unchanged, so a row gives it just where printing normalises, as "a#LINE (3)" becomes
    // "a#Line(3)".
    struct Row {
        std::string text;
        bool valid;
        std::string readTopic = {};
        std::string selector = {};   // formatted; "" for none
        std::string writeTopic = {}; // GetWriteTopic
        std::string printed = {};    // "" for the text itself
    } const rows[] = {
        {"a/b", true, "a/b", "", "a/b", ""},
        {"plant/line1/temp#JSONata(value);plant/line1/temp/set", true, "plant/line1/temp", "JSONata(value)",
         "plant/line1/temp/set", ""},
        {"a#Line(3);b", true, "a", "Line(3)", "b", ""},
        {"a#LINE (3)", true, "a", "Line(3)", "a", "a#Line(3)"},
        {"a#CSV(B2)", true, "a", "CSV(B2)", "a", ""},
        // Nested parentheses belong to the selector.
        {"t/x#JSONata((a + 1) * b[(2)]);t/y", true, "t/x", "JSONata((a + 1) * b[(2)])", "t/y", ""},
        // Parentheses in a string or a backquoted name are not counted.
        {"a#JSONata(name = \")(\");b", true, "a", "JSONata(name = \")(\")", "b", ""},
        {"a#JSONata(`x)`.y)", true, "a", "JSONata(`x)`.y)", "a", ""},
        {"a#JSONata(\"\\\")\")", true, "a", "JSONata(\"\\\")\")", "a", ""},
        // The write topic ends at '#' or ';' and what follows is not examined.
        {"a;b/#x", true, "a", "", "b/", "a;b/"},
        {"a;b;c", true, "a", "", "b", "a;b"},
        // A write topic equal to the read topic is not kept.
        {"a/b;a/b", true, "a/b", "", "a/b", "a/b"},
        {"s p a c e s;\xC3\xA9t\xC3\xA9", true, "s p a c e s", "", "\xC3\xA9t\xC3\xA9", ""},
        {"a/#", false},
        {"a/+/c", false},
        {"", false},
        {"#Line(1)", false},
        {";b", false},
        {"a;", false},
        {"a;b+", false},
        {"a#Line(3)x", false},
        {"a#Line(3", false},
        {"a#Unknown(3)", false},
        {"a#", false},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.text);
        DataAddressMQTTTopic address;
        // Fatal, because the getters below would otherwise compare the parts of an address that
        // was not parsed as the row says.
        ASSERT_EQ(address.ParseText(row.text), row.valid);
        if (!row.valid)
            continue;
        EXPECT_EQ(address.GetReadTopic(), row.readTopic);
        EXPECT_EQ(address.GetReadSelector().IsDefined(), !row.selector.empty());
        EXPECT_EQ(SelectorText(address.GetReadSelector()), row.selector);
        // GetWriteTopic falls back to the read topic when no separate one is stored, so "a/b"
        // yields "a/b" here although nothing follows a semicolon.
        EXPECT_EQ(address.GetWriteTopic(), row.writeTopic);
        std::string const printed = Printed(address);
        EXPECT_EQ(printed, row.printed.empty() ? row.text : row.printed);
        // The printed form has to be stable: parsed by a fresh address it must be accepted and
        // print the same characters, or an address would change each time it is stored and read.
        DataAddressMQTTTopic again;
        ASSERT_TRUE(again.ParseText(printed));
        EXPECT_EQ(Printed(again), printed);
    }
}

TEST(DataAddressMQTTTopic, WriteTopicFollowsTheReadTopicUnlessSet)
{
    DataAddressMQTTTopic address;
    ASSERT_TRUE(address.ParseText("in#Line(2);out"));
    // The text is given with its length, here 2 for "in". It equals the read topic, so the stored
    // write topic "out" is dropped, the getter falls back and the printed form loses its second
    // part.
    address.SetWriteTopic("in", 2);
    EXPECT_EQ(address.GetWriteTopic(), "in");
    EXPECT_EQ(Printed(address), "in#Line(2)");
    // Only the equal text empties it: a prefix of the read topic is kept.
    address.SetWriteTopic("i", 1);
    EXPECT_EQ(Printed(address), "in#Line(2);i");
    // Changing the read topic leaves a separately stored write topic alone, so "i" stays and does
    // not become "other".
    address.SetReadTopic("other", 5);
    EXPECT_EQ(address.GetWriteTopic(), "i");

    // A failed parse leaves nothing of the previous address.
    EXPECT_FALSE(address.ParseText("x#Line(1);y+"));
    address.Clear();
    EXPECT_EQ(Printed(address), "");
    EXPECT_FALSE(address.GetReadSelector().IsDefined());

    // The wildcards + and # belong to subscriptions, so a topic name with either is refused. A
    // leading $ is an ordinary character for this check.
    struct Row {
        char const* topic;
        bool valid;
    } const names[] = {{"a/b", true}, {"", false}, {"a/+", false}, {"a/#", false}, {"$SYS/x", true}};
    for (auto const& row : names)
        EXPECT_EQ(DataAddressMQTTTopic::IsValidTopicName(row.topic), row.valid) << row.topic;
}

// ------------------------------------------------------------------- JSONata

TEST(DataAddressJSONataExpr, ParsesAndPrintsExpressions)
{
    // The third row shows what printing changes: spaces are put around the binary operators, while
    // the parentheses stay because the product would otherwise take in just the 2.
    struct Row {
        char const* text;
        bool valid;
        char const* printed; // null for the text itself
    } const rows[] = {
        {"sensors[0].temp", true, nullptr},
        {"a.`b c`", true, nullptr},
        {"-(a+2)*3", true, "-(a + 2) * 3"},
        {"a.", false, nullptr},
        {"", false, nullptr},
        {"$foo(1)", false, nullptr},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.text);
        DataAddressJSONataExpr address;
        ASSERT_EQ(address.ParseText(row.text), row.valid);
        // The expression pointer is set exactly when parsing succeeded, so callers can test it for
        // null. An address without an expression prints as an empty string.
        EXPECT_EQ(address.GetExpr() != nullptr, row.valid);
        EXPECT_EQ(Printed(address), row.valid ? (row.printed != nullptr ? row.printed : row.text) : "");
    }

    // A failed parse drops the expression parsed before.
    DataAddressJSONataExpr address;
    ASSERT_TRUE(address.ParseText("a"));
    EXPECT_FALSE(address.ParseText("(a"));
    EXPECT_EQ(address.GetExpr(), nullptr);
}

// What an address prints must mean what its source text meant: both are
// evaluated by the reference JSONata implementation from npm over a few
// documents, and must give the same results.
TEST(DataAddressJSONataExpr, PrintedTextEvaluatesLikeTheSource)
{
    std::string why;
    std::string const package = ZVTestNodePackage("jsonata-reference", "jsonata", "jsonata@2",
                                                  "the cross-check with the reference JSONata implementation is skipped", why);
    // The reference implementation is an optional tool: without it the test is skipped with the
    // reason and does not fail.
    if (package.empty())
        GTEST_SKIP() << why;

    // Chosen so that a lost parenthesis, a wrong precedence or a damaged escape alters the result.
    // With count 5, (1+2)*count-count%2 is 15 - 1 = 14; printed without the parentheses it would
    // be 1 + 10 - 1 = 10.
    char const* const sources[] = {
        "sensors[0].temp",
        "sensors[-1].`unit name`",
        "-(sensors[1].temp+2)*3",
        "(1+2)*count-count%2",
        "count>2 and $not(flag) or $exists(missing)",
        "\"id \\\"\"&name&\"\\u00e9\"",
        "count in sensors[0].temp",
        "sensors[count-3].temp>=20.5",
    };
    // Two documents take an expression through different outcomes. In the first, count>2 holds and
    // flag is false, so the expression with $not(flag) is true. In the second flag is true and
    // missing does not exist, so it is false.
    char const* const documents[] = {
        R"({"sensors":[{"temp":21.5,"unit name":"C"},{"temp":-4,"unit name":"F"}],"count":5,"flag":false,"name":"pump"})",
        R"({"sensors":[{"temp":3},{"temp":19.25,"unit name":"K"}],"count":3,"flag":true,"name":"a\"b"})",
    };
    // The opening bracket alone has size 1, which is how the loop below knows that the first case
    // needs no comma before it.
    std::string cases = "[";
    std::vector<std::string> printed;
    for (char const* source : sources) {
        DataAddressJSONataExpr address;
        ASSERT_TRUE(address.ParseText(source)) << source;
        printed.push_back(Printed(address));
        // For each source the order is document by document, with the source text first and the
        // printed text second. The loop that reads the results relies on this order.
        for (char const* document : documents)
            for (std::string const& expr : {std::string(source), printed.back()})
                cases += (cases.size() > 1 ? ",\n" : "") + std::string("{\"expr\":") + ZVTestJSONString(expr) +
                         ",\"doc\":" + ZVTestJSONString(document) + "}";
    }
    cases += "]\n";
    ZVTestTempDir dir;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the script opens it.
    std::ofstream(dir.File("cases.json")) << cases;

    std::string const script = std::string(ZV_SOURCE_ROOT) + "/ZVLib/tests/fixtures/jsonata-reference.js";
    JSONValue* results = ZVTestRunNodeScript({script, package, dir.File("cases.json")}, why);
    ASSERT_NE(results, nullptr) << why;
    auto const* list = dynamic_cast<JSONValueArray const*>(results);
    ASSERT_NE(list, nullptr);
    // 8 sources over 2 documents in 2 spellings make 32 results. A shorter list would shift the
    // pairs or run past the end, so the count is checked before the results are read.
    ASSERT_EQ(list->GetValueCount(), static_cast<int>(std::size(sources) * std::size(documents) * 2));
    int index = 0;
    for (size_t s = 0; s < std::size(sources); ++s)
        for (char const* document : documents) {
            // The two calls take neighbouring entries: 0 and 1 are the first source and its
            // printed form over the first document, 2 and 3 the same pair over the second.
            JSONValue* fromSource = list->LookupValue(index++);
            JSONValue* fromPrinted = list->LookupValue(index++);
            std::string const sourceResult = ZVTestJSONText(*fromSource);
            EXPECT_EQ(sourceResult, ZVTestJSONText(*fromPrinted))
                << sources[s] << " printed as " << printed[s] << " over " << document;
            // Equal results are not enough, since two evaluations that failed alike would also
            // agree. No name or value in the documents contains the word searched for.
            EXPECT_EQ(sourceResult.find("error"), std::string::npos) << sources[s] << ": " << sourceResult;
            // The test releases the looked-up values one by one, apart from the array itself,
            // which is released after the loop.
            fromSource->Release();
            fromPrinted->Release();
        }
    results->Release();
}

// ------------------------------------------- OID, node id, cell and plain text

TEST(TextFormAddress, ParsesAndPrintsSingleValueForms)
{
    // The values index the addresses array in the loop below, so the order here and there must be
    // the same: OID is 0, NodeId 1, Cell 2 and Text 3.
    enum Kind { OID, NodeId, Cell, Text };
    // The row with an embedded null gives its length, 6; built from the literal alone the string
    // would end at "1.3", which is valid. Limits are tried from both sides: row 65536 is accepted
    // and 65537 refused. Surrounding spaces are kept in plain text, but a trailing one makes an
    // OID or a node id invalid.
    struct Row {
        Kind kind;
        std::string text;
        bool valid;
        std::string printed = {}; // "" for the text itself
    } const rows[] = {
        {OID, "1.3.6.1.2.1.1.1.0", true, ""},
        {OID, "2.999.4294967295", true, ""},
        {OID, "1.3", true, ""},
        {OID, "", false},
        {OID, "1", false},
        {OID, "1.3.", false},
        {OID, "3.1", false},
        {OID, "1.3.6 ", false},
        {OID, std::string("1.3\0.6", 6), false},
        {NodeId, "ns=2;s=Plant.Area1.Pump1", true, ""},
        {NodeId, "ns=0;i=2258", true, "i=2258"},
        {NodeId, "g=09087e75-8e5e-499b-954f-f2a9603db28a", true, "g=09087E75-8E5E-499B-954F-F2A9603DB28A"},
        {NodeId, "ns=1;b=AQID", true, ""},
        {NodeId, "ns=1;x=1", false},
        {NodeId, "i=1 ", false},
        {Cell, "B12", true, ""},
        {Cell, "aa7", true, "AA7"},
        {Cell, "ZZZ65536", true, ""},
        {Cell, "A0", false},
        {Cell, "AAAAA1", false},
        {Cell, "A65537", false},
        {Cell, "12", false},
        {Cell, "B", false},
        {Text, "  column 3  ", true, ""},
        {Text, "a;b#c", true, ""},
        {Text, "", false},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(std::to_string(row.kind) + ": " + row.text);
        // New addresses for each row, so a rejected text cannot profit from what an earlier row
        // left behind.
        DataAddressOID oid;
        DataAddressOpcUANodeId nodeId;
        DataAddressCellReference cell;
        DataAddressString text;
        DataAddress* const addresses[] = {&oid, &nodeId, &cell, &text};
        DataAddress& address = *addresses[row.kind];
        ASSERT_EQ(address.ParseText(row.text), row.valid);
        if (row.valid) {
            EXPECT_EQ(Printed(address), row.printed.empty() ? row.text : row.printed);
        }
    }
}

TEST(TextFormAddress, PayloadsReachTheirUsers)
{
    DataAddressOID oid;
    ASSERT_TRUE(oid.ParseText("1.3.6.1.2.1.1.5.0"));
    EXPECT_EQ(oid.GetOID(), DEREncodedOID("1.3.6.1.2.1.1.5.0"));

    DataAddressOpcUANodeId nodeId;
    ASSERT_TRUE(nodeId.ParseText("ns=3;i=1001"));
    EXPECT_EQ(nodeId.GetNodeId().GetNamespaceIndex(), 3);
    EXPECT_EQ(nodeId.GetNodeId().GetNumericId(), 1001u);

    // Column and row, both from 0.
    DataAddressCellReference cell(1, 11);
    // Column 1 is the second letter, B, and row 11 prints as 12. The way back is the same: "C4"
    // gives column 2 and row 3.
    EXPECT_EQ(Printed(cell), "B12");
    ASSERT_TRUE(cell.ParseText("C4"));
    EXPECT_EQ(cell.GetColumn(), 2);
    EXPECT_EQ(cell.GetRow(), 3);

    DataAddressString text;
    ASSERT_TRUE(text.ParseText(" x "));
    EXPECT_EQ(text.GetText(), " x ");
}

// ---------------------------------------------------------- watch expressions

TEST(DataAddressDebugExpr, ParsesPrintsAndReportsErrors)
{
    // The rows cover an array element, the two unary operators, a name cut off after its full stop
    // and an empty text.
    struct Row {
        char const* text;
        bool valid;
        char const* printed; // null for the text itself
    } const rows[] = {
        {"Motor.Speed[2]", true, nullptr},
        {"NOT Pump1.Run", true, nullptr},
        {"-Tank.Level", true, nullptr},
        {"Motor.", false, nullptr},
        {"", false, nullptr},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.text);
        DataAddressDebugExpr address;
        COutputLogToString log;
        // This form of parsing takes an input and a log, unlike ParseText, so the error reports
        // can be looked at too.
        TextInputZVString in(row.text, "Address");
        ASSERT_EQ(address.ParseAddress(in, log), row.valid);
        EXPECT_EQ(address.GetDebugExpr() != nullptr, row.valid);
        // The log is empty exactly when parsing succeeded: a refused text has to leave a message,
        // the empty one included, and an accepted one none.
        EXPECT_EQ(log.GetOutputLog().empty(), row.valid) << log.GetOutputLog();
        EXPECT_EQ(Printed(address), row.valid ? (row.printed != nullptr ? row.printed : row.text) : "");
    }
}

// The address holds exactly one reference: a leak or an early release shows
// under the address sanitizer.
TEST(DataAddressDebugExpr, HoldsOneReferenceToItsExpression)
{
    // Declared outside the block so that it outlives the addresses in it.
    CDebugExpr* kept = nullptr;
    {
        DataAddressDebugExpr address;
        ASSERT_TRUE(address.ParseText("A.B"));
        ASSERT_TRUE(address.ParseText("Motor.Speed")); // releases A.B
        kept = address.GetDebugExpr();
        // The test takes a reference of its own, because the pointer from GetDebugExpr is used
        // after the addresses that hold the expression are gone.
        kept->AddRef();
        DataAddressDebugExpr copy(address);
        DataAddressDebugExpr& self = copy;
        // self is another name for copy, so this assigns the object to itself. It must still hold
        // the expression afterwards, since assigned is filled from it and compared with kept.
        copy = self;
        DataAddressDebugExpr assigned;
        assigned = copy;
        EXPECT_EQ(assigned.GetDebugExpr(), kept);
        // The failed parse gives up the reference of copy alone; address and assigned still share
        // the expression.
        EXPECT_FALSE(copy.ParseText("Motor."));
        EXPECT_EQ(copy.GetDebugExpr(), nullptr);
    }
    CTextOutputString out;
    // The addresses are destroyed by now and the test's reference is the last one. The expression
    // must still be usable here, and the Release below ends its life.
    kept->Format(out);
    EXPECT_EQ(out.GetString(), "Motor.Speed");
    kept->Release();
}

} // namespace ZV_TEST_FILE_ID
