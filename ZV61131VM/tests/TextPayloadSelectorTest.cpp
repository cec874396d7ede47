// Reading, writing back and setting the selectors of text payloads.
#include "TextPayloadSelector.h"

#include "CellReference.h"
#include "JSONataExpr.h"
#include "OutputLog.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Gives the whole written form, keyword and parentheses included, or an empty string when nothing
// is selected.
std::string Formatted(TextPayloadSelector const& selector)
{
    CTextOutputString out;
    selector.FormatSelector(out);
    return out.GetString();
}

// Gives just the part between the parentheses, such as 12 for Line(12).
std::string FormattedContent(TextPayloadSelector const& selector)
{
    CTextOutputString out;
    selector.FormatSelectorContent(out);
    return out.GetString();
}

} // namespace

// Keywords are read in either case and blanks are allowed around the parts, but the written form
// has one fixed spelling. A line number too large for an int is held at 2147483647. Cell letters
// give the column and digits the row, both counted from 0: AA10 is column 26, since A to Z take 0
// to 25, and row 9.
TEST(TextPayloadSelectorTest, ParsesAndFormatsEachForm)
{
    struct Case {
        char const* text;
        ReadSelectorType type;
        // Null for JSONata, whose text comes from the expression's own formatter; the default
        // branch below compares with that instead.
        char const* formatted;
        int line;   // Line only
        int row;    // CSV only, 0-based
        int column; // CSV only, 0-based
    } const cases[] = {
        {"line(3)", ReadSelectorLine, "Line(3)", 3, 0, 0},
        {"  LINE ( 12 ) ", ReadSelectorLine, "Line(12)", 12, 0, 0},
        {"Line(99999999999)", ReadSelectorLine, "Line(2147483647)", 2147483647, 0, 0},
        {"CSV(B2)", ReadSelectorCSV, "CSV(B2)", 0, 1, 1},
        {"csv( aa10 )", ReadSelectorCSV, "CSV(AA10)", 0, 9, 26},
        {"JSONata($.temp)", ReadSelectorJSONata, nullptr, 0, 0, 0},
        {"jsonata(a.b[1] + 2)", ReadSelectorJSONata, nullptr, 0, 0, 0},
        {"JSONata((x))", ReadSelectorJSONata, nullptr, 0, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        TextPayloadSelector selector;
        ASSERT_TRUE(selector.ParseSelector(c.text));
        EXPECT_EQ(selector.GetReadSelectorType(), c.type);
        std::string const formatted = Formatted(selector);
        switch (c.type) {
        case ReadSelectorLine:
            EXPECT_EQ(selector.GetLineNumber(), c.line);
            EXPECT_EQ(FormattedContent(selector), std::to_string(c.line));
            break;
        case ReadSelectorCSV:
            // ASSERT, because the next lines dereference the pointer; on a failure the whole test
            // ends here.
            ASSERT_NE(selector.GetCSVReadSelector(), nullptr);
            EXPECT_EQ(selector.GetCSVReadSelector()->GetRow(), c.row);
            EXPECT_EQ(selector.GetCSVReadSelector()->GetColumn(), c.column);
            break;
        default: {
            ASSERT_NE(selector.GetJSONReadSelector(), nullptr);
            // A JSONata selector must not offer a cell selector as well.
            EXPECT_EQ(selector.GetCSVReadSelector(), nullptr);
            CTextOutputString expression;
            selector.GetJSONReadSelector()->FormatJSONataExpr(expression);
            // The selector adds only the keyword and parentheses around what the expression writes
            // for itself.
            EXPECT_EQ(formatted, "JSONata(" + expression.GetString() + ")");
            EXPECT_EQ(FormattedContent(selector), expression.GetString());
            break;
        }
        }
        if (c.formatted) {
            EXPECT_EQ(formatted, c.formatted);
        }

        // The written form reads back as the same selector.
        TextPayloadSelector again;
        // Parsing the written form and writing it again must change nothing: "  LINE ( 12 ) "
        // becomes Line(12), which stays Line(12).
        ASSERT_TRUE(again.ParseSelector(formatted));
        EXPECT_EQ(Formatted(again), formatted);
    }
}

// Each failure has to report its code and text and also leave the selector undefined. Positions
// count from 1 and the end is one past the token, so the x in LINE(x) is 6-7. A minus sign is a
// token of its own, which is why LINE(-2) complains about '-' alone. Empty text is reported as a
// missing '(' and not as an invalid name.
TEST(TextPayloadSelectorTest, SyntaxErrorsAreReportedAndLeaveNoSelector)
{
    struct Case {
        char const* text;
        // 0 marks a text that parses without any log entry.
        int code;
        char const* message;
    } const cases[] = {
        {"Temp(1)", 230, "Selector(1,1-5): error 230: Selector 'Temp', invalid."},
        {"LINE(x)", 231, "Selector(1,6-7): error 231: Line number 'x', invalid. An integer value was expected here."},
        {"LINE(-2)", 231, "Selector(1,6-7): error 231: Line number '-', invalid. An integer value was expected here."},
        {"LINE 3", 101, "Selector(1,6-7): error 101: Found '3' when expecting '('."},
        {"LINE(3", 101, "Found 'End of File' when expecting ')'."},
        {"LINE(3]", 101, "Found ']' when expecting ')'."},
        {"CSV(12)", 101, "Found '12' when expecting 'Cell Reference'."},
        {"CSV(B0)", 101, "Found 'B0' when expecting 'Cell Reference'."},
        {"CSV()", 101, "Found ')' when expecting 'Cell Reference'."},
        {"JSONata($.a", 101, "Found 'End of File' when expecting ')'."},
        {"JSONata($.a) ", 0, nullptr}, // trailing blanks are fine
        {"", 101, "Found 'End of File' when expecting '('."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        // Start from a configured selector: a failed parse must not keep it.
        TextPayloadSelector selector;
        ASSERT_TRUE(selector.ParseSelector("CSV(A1)"));
        // The second argument is the source name, which comes back at the front of positions such
        // as Selector(1,6-7).
        TextInputZVString input(c.text, "Selector");
        COutputLogToRawList log;
        bool const ok = selector.ParseSelector(&input, &log);
        if (c.code == 0) {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(log.GetLogEntries().empty());
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(selector.GetReadSelectorType(), ReadSelectorNone);
        EXPECT_EQ(selector.GetCSVReadSelector(), nullptr);
        EXPECT_EQ(selector.GetJSONReadSelector(), nullptr);
        EXPECT_EQ(Formatted(selector), "");
        COutputLogToRawList::LogEntry const* first = log.GetFirstEntry();
        // ASSERT, since the entry is dereferenced below. Only the first entry is compared; further
        // entries would not fail the test.
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->m_Type, COutputLog::LogTypeError);
        EXPECT_EQ(first->m_Code, c.code);
        // A substring search, so rows may leave out the position and give only the part that
        // matters.
        EXPECT_NE(first->m_Text.find(c.message), std::string::npos) << first->m_Text;
    }
}

// Here the keyword and parentheses are complete and the fault lies inside the expression. The
// selector must end up as empty as after its own syntax errors. The test asks for some log entry
// without fixing its text.
TEST(TextPayloadSelectorTest, BadJSONataExpressionFails)
{
    TextPayloadSelector selector;
    TextInputZVString input("JSONata(+)", "Selector");
    COutputLogToRawList log;
    EXPECT_FALSE(selector.ParseSelector(&input, &log));
    EXPECT_EQ(selector.GetReadSelectorType(), ReadSelectorNone);
    EXPECT_EQ(selector.GetJSONReadSelector(), nullptr);
    EXPECT_FALSE(log.GetLogEntries().empty());
}

// SetReadSelector takes the type and the bare content, without keyword or parentheses. Content
// that does not fit the type leaves no selector, and the earlier LINE(7) must not survive it. For
// a line the text is ignored and the number already held is used.
TEST(TextPayloadSelectorTest, SetReadSelectorFromContentText)
{
    struct Case {
        ReadSelectorType type;
        char const* text;
        ReadSelectorType expected;
        char const* formatted;
    } const cases[] = {
        {ReadSelectorCSV, "C3", ReadSelectorCSV, "CSV(C3)"},
        {ReadSelectorCSV, "3", ReadSelectorNone, ""},
        {ReadSelectorCSV, "", ReadSelectorNone, ""},
        {ReadSelectorJSONata, "", ReadSelectorNone, ""},
        {ReadSelectorJSONata, "*", ReadSelectorNone, ""},
        {ReadSelectorLine, "not read", ReadSelectorLine, "Line(7)"}, // keeps the earlier line number
        {ReadSelectorNone, "C3", ReadSelectorNone, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        TextPayloadSelector selector;
        ASSERT_TRUE(selector.ParseSelector("LINE(7)"));
        selector.SetReadSelector(c.type, c.text, static_cast<unsigned>(std::string(c.text).size()));
        EXPECT_EQ(selector.GetReadSelectorType(), c.expected);
        // IsDefined must agree with the type in every row, so callers may ask either.
        EXPECT_EQ(selector.IsDefined(), c.expected != ReadSelectorNone);
        EXPECT_EQ(Formatted(selector), c.formatted);
    }

    // The length bounds the text: "B12" cut to "B1".
    TextPayloadSelector selector;
    selector.SetReadSelector(ReadSelectorCSV, "B12", 2);
    EXPECT_EQ(Formatted(selector), "CSV(B1)");
    // The same object goes from a cell to an expression, so the new selector has to replace the
    // old one. Three characters of "$.a.b" leave "$.a".
    selector.SetReadSelector(ReadSelectorJSONata, "$.a.b", 3);
    // ASSERT, because an undefined selector writes nothing, and the search for b below would then
    // pass without proving anything.
    ASSERT_EQ(selector.GetReadSelectorType(), ReadSelectorJSONata);
    EXPECT_EQ(FormattedContent(selector).find('b'), std::string::npos);
}

// The document type follows the kind of selector and is the general binary type when there is
// none. One selector serves all rows, so each row also checks that nothing is left of the row
// before: Bad(1) comes after LINE(1) and must not keep text/plain.
TEST(TextPayloadSelectorTest, RequiredDocumentType)
{
    TextPayloadSelector selector;
    EXPECT_STREQ(selector.GetRequiredDocumentType(), "application/octet-stream");
    struct Case {
        char const* text;
        char const* type;
    } const cases[] = {
        {"JSONata(a)", "application/json"},
        {"CSV(A1)", "text/csv"},
        {"LINE(1)", "text/plain"},
        {"Bad(1)", "application/octet-stream"},
    };
    for (Case const& c : cases) {
        // The result is not checked, since Bad(1) is meant to fail.
        selector.ParseSelector(c.text);
        EXPECT_STREQ(selector.GetRequiredDocumentType(), c.type) << c.text;
    }
}

// Clear drops the type and the expression but leaves the line number. A line number other than 0
// is therefore no sign of a line selector; ask for the type or IsDefined first.
TEST(TextPayloadSelectorTest, ClearKeepsLineNumberButLeavesNoSelector)
{
    TextPayloadSelector selector;
    ASSERT_TRUE(selector.ParseSelector("JSONata($.x)"));
    selector.Clear();
    EXPECT_EQ(selector.GetReadSelectorType(), ReadSelectorNone);
    EXPECT_EQ(selector.GetJSONReadSelector(), nullptr);

    ASSERT_TRUE(selector.ParseSelector("LINE(4)"));
    EXPECT_TRUE(selector.IsDefined());
    selector.Clear();
    EXPECT_EQ(selector.GetLineNumber(), 4);
    // The kept line number does not make a cleared selector defined.
    EXPECT_FALSE(selector.IsDefined());
}

}  // namespace ZV_TEST_FILE_ID
