/*
 * Tests the text form of node ids against one table, g_Rows, used twice. First each text is
 * parsed, and an accepted one is printed and parsed again; later the same texts go through the npm
 * package node-opcua-nodeid and the outcomes are compared. Further tests look at the parsed
 * fields, the match with standard numeric ids and the sort order. A row added to the table
 * therefore has to hold for both parsers, or give a reason in its differs field.
 */
#include "OpcUANodeId.h"

#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "ZVTestNodePackage.h"
#include "ZVTestNodeScript.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Hands back the result code of ParseNodeId; id is changed only when that is ParseOk.
int Parse(std::string const& text, OpcUANodeId& id)
{
    TextInputZVString in(text, "NodeId");
    return id.ParseNodeId(&in);
}

std::string Printed(OpcUANodeId const& id)
{
    CTextOutputString out;
    id.PrintNodeId(out);
    return out.GetString();
}

// Node ids in their text form: what ParseNodeId answers and what the id
// prints as ("" for the text itself). `differs` gives the reason where the
// npm package node-opcua-nodeid deliberately reads the text otherwise (the
// cross-check then requires the outcomes to differ, so a stale reason shows).
struct Row {
    std::string text;
    int result;
    std::string printed;
    char const* differs = nullptr;
};

// The rows sit on both sides of the limits: 4294967295 is the largest 32-bit identifier and 65535
// the largest namespace index. A string identifier runs to the end of the text, so "s=a;b=c" is
// the one string "a;b=c", while "ns=1;i=5;" fails on its last semicolon.
Row const g_Rows[] = {
    {"i=85", OpcUANodeId::ParseOk, ""},
    {"ns=2;i=4294967295", OpcUANodeId::ParseOk, ""},
    {"ns=0;i=5", OpcUANodeId::ParseOk, "i=5"},
    {"i=007", OpcUANodeId::ParseOk, "i=7"},
    {"ns=65535;s=Plant.Area1.Pump1", OpcUANodeId::ParseOk, ""},
    {"s=a;b=c", OpcUANodeId::ParseOk, ""},
    {"s=", OpcUANodeId::ParseOk, ""},
    {"ns=1;s=Temp\xC3\xA9rature \xE6\xB8\xA9\xE5\xBA\xA6", OpcUANodeId::ParseOk, ""},
    {"s=line1\r\nline2\r", OpcUANodeId::ParseOk, ""},
    {"g=09087e75-8e5e-499b-954f-f2a9603db28a", OpcUANodeId::ParseOk, "g=09087E75-8E5E-499B-954F-F2A9603DB28A"},
    {"ns=3;g=C496578A-0DFE-4B8F-870A-745238C6AEAE", OpcUANodeId::ParseOk, ""},
    {"b=AQID", OpcUANodeId::ParseOk, ""},
    {"ns=1;b=SGVsbG8=", OpcUANodeId::ParseOk, ""},
    {"b=", OpcUANodeId::ParseOk, ""},
    {"i=4294967296", OpcUANodeId::ParseBadNumber, ""},
    {"i=-1", OpcUANodeId::ParseBadNumber, ""},
    {"i=", OpcUANodeId::ParseBadNumber, "", "a missing number reads as 0"},
    {"i=12x", OpcUANodeId::ParseBadNumber, "", "the number ends at the first other character"},
    {"ns=1;i=5;", OpcUANodeId::ParseBadNumber, "", "text after the number is ignored"},
    {"ns=65536;i=1", OpcUANodeId::ParseBadNamespace, ""},
    {"ns=;i=5", OpcUANodeId::ParseBadNamespace, ""},
    {"ns=1i=5", OpcUANodeId::ParseBadNamespace, ""},
    {"nsu=urn:plant;i=1", OpcUANodeId::ParseBadNamespace, ""},
    {"ns=1;", OpcUANodeId::ParseBadIdentifierType, ""},
    {"x=1", OpcUANodeId::ParseBadIdentifierType, ""},
    {"I=1", OpcUANodeId::ParseBadIdentifierType, ""},
    {" i=1", OpcUANodeId::ParseBadIdentifierType, ""},
    {"", OpcUANodeId::ParseBadIdentifierType, "", "an empty text is the null node id"},
    {"g=09087e75-8e5e-499b-954f-f2a9603db28", OpcUANodeId::ParseBadGuid, ""},
    {"g=09087e75+8e5e-499b-954f-f2a9603db28a", OpcUANodeId::ParseBadGuid, ""},
    {"g=09087e75-8e5e-499b-954f-f2a9603db28aX", OpcUANodeId::ParseBadGuid, "", "text after the GUID is ignored"},
    {"b=AQI", OpcUANodeId::ParseBadByteString, "", "Base64 without its padding is accepted"},
    {"b=AQ==AQ==", OpcUANodeId::ParseBadByteString, "", "Base64 ends at the first padding"},
    {"b=A*ID", OpcUANodeId::ParseBadByteString, "", "characters outside the alphabet are skipped"},
};

} // namespace

TEST(OpcUANodeId, ParsesAndPrintsTheTextForm)
{
    for (Row const& row : g_Rows) {
        SCOPED_TRACE(row.text);
        OpcUANodeId id;
        // Fatal, since an id that was not parsed as expected would make the checks below
        // meaningless.
        ASSERT_EQ(Parse(row.text, id), row.result);
        if (row.result != OpcUANodeId::ParseOk)
            continue;
        std::string const printed = Printed(id);
        // The printed form is normalized: "i=007" prints as "i=7", "ns=0;" is dropped and GUID
        // digits become upper case.
        EXPECT_EQ(printed, row.printed.empty() ? row.text : row.printed);
        OpcUANodeId again;
        ASSERT_EQ(Parse(printed, again), OpcUANodeId::ParseOk);
        EXPECT_TRUE(again == id);
        // Equal ids must not sort before one another, or ordered containers would hold them twice.
        EXPECT_FALSE(again < id || id < again);
    }
}

TEST(OpcUANodeId, HoldsTheParsedIdentifier)
{
    OpcUANodeId id;
    ASSERT_EQ(Parse("ns=7;g=01020304-0506-0708-090A-0B0C0D0E0F10", id), OpcUANodeId::ParseOk);
    EXPECT_EQ(id.GetNamespaceIndex(), 7);
    EXPECT_EQ(id.GetIdentifierType(), OpcUANodeId::IdentifierGuid);
    EXPECT_EQ(id.GetGuid().m_Data1, 0x01020304u);
    EXPECT_EQ(id.GetGuid().m_Data2, 0x0506);
    EXPECT_EQ(id.GetGuid().m_Data3, 0x0708);
    EXPECT_EQ(id.GetGuid().m_Data4[0], 0x09);
    EXPECT_EQ(id.GetGuid().m_Data4[7], 0x10);

    ASSERT_EQ(Parse("b=/wAB", id), OpcUANodeId::ParseOk);
    EXPECT_EQ(id.GetNamespaceIndex(), 0);
    // The length 3 is given explicitly because the second byte is zero and would end a plain C
    // string.
    EXPECT_EQ(id.GetStringOrBytes(), std::string("\xFF\x00\x01", 3));

    // A failed parse leaves the id as it was.
    ASSERT_EQ(Parse("ns=4;i=12", id), OpcUANodeId::ParseOk);
    // The namespace 5 is read before the identifier fails, yet it must not reach the id, which
    // still prints as ns=4.
    EXPECT_EQ(Parse("ns=5;i=x", id), OpcUANodeId::ParseBadNumber);
    EXPECT_EQ(Printed(id), "ns=4;i=12");
    EXPECT_EQ(id.ParseNodeId(nullptr), OpcUANodeId::ParseBadIdentifierType);
}

// The namespace, the type and the number must all match: 631 in namespace 1 and the string "631"
// are refused. A default id counts as the integer 0.
TEST(OpcUANodeId, IsIntegerOnlyForStandardNumericIds)
{
    EXPECT_TRUE(OpcUANodeId(0, 631).IsInteger(631));
    EXPECT_FALSE(OpcUANodeId(1, 631).IsInteger(631));
    EXPECT_FALSE(OpcUANodeId(0, 632).IsInteger(631));
    OpcUANodeId text;
    ASSERT_EQ(Parse("s=631", text), OpcUANodeId::ParseOk);
    EXPECT_FALSE(text.IsInteger(631));
    EXPECT_TRUE(OpcUANodeId().IsInteger(0));
}

// Namespace weighs most, then the type, then the identifier. Numbers compare by value, so 2 comes
// before 10; strings compare by unsigned bytes, so "B" comes before "a" and C3 after both. In the
// byte strings, AA== is the byte 00 and /w== is FF.
TEST(OpcUANodeId, OrdersByNamespaceTypeAndIdentifier)
{
    // In ascending order; each id must come before every later one.
    char const* const ordered[] = {
        "i=2", "i=10", "s=", "s=B", "s=a", "s=\xC3\xA9", "g=00000001-0000-0000-0000-000000000000",
        "g=00000001-0000-0000-0000-0000000000FF", "g=00000002-0000-0000-0000-000000000000", "b=AA==", "b=/w==",
        "ns=1;i=1",
    };
    std::vector<OpcUANodeId> ids;
    for (char const* text : ordered) {
        ids.emplace_back();
        ASSERT_EQ(Parse(text, ids.back()), OpcUANodeId::ParseOk) << text;
    }
    for (size_t i = 0; i < ids.size(); ++i)
        for (size_t j = 0; j < ids.size(); ++j) {
            // Checking the pairs in both directions also shows that no id is less than itself.
            EXPECT_EQ(ids[i] < ids[j], i < j) << ordered[i] << " vs " << ordered[j];
            EXPECT_EQ(ids[i] == ids[j], i == j) << ordered[i] << " vs " << ordered[j];
        }
}

TEST(OpcUANodeId, AgreesWithTheNpmNodeIdParser)
{
    std::string why;
    std::string const package = ZVTestNodePackage("nodeid-reference", "node-opcua-nodeid", "node-opcua-nodeid@2",
                                                  "the cross-check with node-opcua-nodeid is skipped", why);
    if (package.empty())
        GTEST_SKIP() << why;

    ZVTestTempDir dir;
    std::string cases = "[";
    // The opening bracket alone has size 1, so the first text gets no comma before it.
    for (Row const& row : g_Rows)
        cases += (cases.size() > 1 ? ",\n" : "") + ZVTestJSONString(row.text);
    cases += "]\n";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the script reads it.
    std::ofstream(dir.File("cases.json")) << cases;

    std::string const script = std::string(ZV_TEST_FIXTURES) + "/nodeid-reference.js";
    JSONValue* results = ZVTestRunNodeScript({script, package, dir.File("cases.json")}, why);
    ASSERT_NE(results, nullptr) << why;
    auto const* list = dynamic_cast<JSONValueArray const*>(results);
    ASSERT_NE(list, nullptr);
    // Results are matched to rows by position, so the counts must agree first.
    ASSERT_EQ(list->GetValueCount(), static_cast<int>(std::size(g_Rows)));
    for (size_t i = 0; i < std::size(g_Rows); ++i) {
        Row const& row = g_Rows[i];
        SCOPED_TRACE(row.text);
        // The package always writes the namespace; ours leaves out ns=0.
        JSONValue* theirs = list->LookupValue(static_cast<int>(i));
        auto const* text = dynamic_cast<JSONValueString const*>(theirs);
        // A result that is not a string stands for a text the package refused; ours uses the same
        // word, so two refusals compare equal.
        std::string theirText = text != nullptr ? text->GetValue() : "(refused)";
        if (theirText.rfind("ns=0;", 0) == 0)
            theirText.erase(0, 5);
        OpcUANodeId id;
        std::string const ours = Parse(row.text, id) == OpcUANodeId::ParseOk ? Printed(id) : "(refused)";
        if (row.differs == nullptr)
            EXPECT_EQ(ours, theirText);
        else
            EXPECT_NE(ours, theirText) << "marked as a difference (" << row.differs << ") but both give " << ours;
        // The looked-up value is released in each round, the list itself after the loop.
        theirs->Release();
    }
    results->Release();
}

} // namespace ZV_TEST_FILE_ID
