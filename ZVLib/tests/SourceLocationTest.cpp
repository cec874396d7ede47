/*
 * Pins how a source location such as "Main?File=x.st(12,5-9)" is read from message text, held and
 * written back. The table tests parse or position a location and then compare its parts or the
 * string from FormatLocation, which covers name, query and position at once. FormatLocation leaves
 * out what a reader can infer, so its output may be shorter than the text that was parsed.
 */
#include "SourceLocation.h"

#include "ErrorLocation.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// The colon index is an unsigned, so npos is cut to that width; the full npos would not compare
// equal where size_t is wider.
constexpr unsigned NoColon = static_cast<unsigned>(std::string::npos);

TEST(SourceLocation, ParseLocation)
{
    struct Case {
        char const* text;
        bool ok;
        unsigned colon;
        char const* module;  // checked when ok
        bool hasPosition;
        int line, column, endLine, endColumn;
    } const cases[] = {
        {"C:/src/a.st(3,4): x", true, 16, "C:/src/a.st", true, 3, 4, 3, 4},
        {"a(1,2-5): x", true, 8, "a", true, 1, 2, 1, 5},
        {"a(1,2-3,5): x", true, 10, "a", true, 1, 2, 3, 5},
        {"Main(12): error 101: y", true, 8, "Main", true, 12, 1, 12, 1},
        {"abc", true, NoColon, "abc", false, 1, 1, 1, 1},
        {"Main: note", true, 4, "Main", false, 1, 1, 1, 1},
        {"Main?File=x.st(4,2): e", true, 19, "Main", true, 4, 2, 4, 2},
        {"a<b(1): x", false, 6, "", false, 1, 1, 1, 1},
        {"a\"b: x", false, 3, "", false, 1, 1, 1, 1},
        {"a*b", false, NoColon, "", false, 1, 1, 1, 1},
        {"ab): x", false, 3, "", false, 1, 1, 1, 1},
        {"", false, NoColon, "", false, 1, 1, 1, 1},
    };
    for (Case const& c : cases) {
        CSourceLocation location;
        // Starts at a value that no row expects, so a call that leaves it unset is noticed.
        // Rejected texts must set it too: "a<b(1): x" fails yet reports 6.
        unsigned colon = 12345;
        EXPECT_EQ(c.ok, location.ParseLocation(c.text, colon)) << c.text;
        EXPECT_EQ(c.colon, colon) << c.text;
        // The remaining columns of a rejected row are only fillers and are not compared.
        if (!c.ok)
            continue;
        EXPECT_EQ(c.module, location.GetModuleName()) << c.text;
        EXPECT_EQ(c.hasPosition, location.HasPosition()) << c.text;
        EXPECT_EQ(c.line, location.GetStartLine()) << c.text;
        EXPECT_EQ(c.column, location.GetStartColumn()) << c.text;
        EXPECT_EQ(c.endLine, location.GetEndLine()) << c.text;
        EXPECT_EQ(c.endColumn, location.GetEndColumn()) << c.text;
    }
}

TEST(SourceLocation, ParseThenFormatRoundTrips)
{
    CSourceLocation location;
    unsigned colon = 0;
    ASSERT_TRUE(location.ParseLocation("Main?File=x.st(12,5-9): error 101: y", colon));
    EXPECT_EQ("Main?File=x.st", location.GetFullModuleName());
    EXPECT_EQ("File=x.st", location.GetQuery());
    std::string out;
    location.FormatLocation(out);
    EXPECT_EQ("Main?File=x.st(12,5-9)", out);
    // Parsing again starts afresh.
    ASSERT_TRUE(location.ParseLocation("Other", colon));
    // The string still holds the earlier text, so this also shows that FormatLocation replaces its
    // argument and does not append.
    location.FormatLocation(out);
    EXPECT_EQ("Other", out);
    EXPECT_EQ(nullptr, location.GetQueryValue("File"));
}

TEST(SourceLocation, FormatPositionForms)
{
    // The position text starts after the opening parenthesis. A start column of 1, an end line
    // equal to the start line and an end equal to the start are left out on output, so "4,2-4,9)"
    // shrinks to "(4,2-9)" while "4,2-6,9)" keeps all four numbers.
    struct Case {
        char const* position;
        char const* expected;
    } const cases[] = {
        {"4)", "Main?File=x.st(4)"},
        {"4,1)", "Main?File=x.st(4)"},
        {"4,2)", "Main?File=x.st(4,2)"},
        {"4,2-9)", "Main?File=x.st(4,2-9)"},
        {"4,2-4,9)", "Main?File=x.st(4,2-9)"},
        {"4,2-6,9)", "Main?File=x.st(4,2-6,9)"},
        {"4,2-2)", "Main?File=x.st(4,2)"},
    };
    for (Case const& c : cases) {
        CSourceLocation location("Main", "x.st");
        location.ParsePosition(c.position);
        std::string out;
        location.FormatLocation(out);
        EXPECT_EQ(c.expected, out) << c.position;
    }
}

TEST(SourceLocation, QueryValues)
{
    // Key b occurs twice and its first value wins. GetQuery returns the text as given, but
    // FormatLocation puts a before b, drops the second b and writes a without "=" because its
    // value is empty.
    CSourceLocation location("Tank?b=2&a&b=3");
    EXPECT_EQ("Tank", location.GetModuleName());
    EXPECT_EQ("b=2&a&b=3", location.GetQuery());
    // Null means that the key is absent, while a key without a value gives an empty string. The
    // pointer is checked first because the next line dereferences it.
    ASSERT_NE(nullptr, location.GetQueryValue("a"));
    EXPECT_EQ("", *location.GetQueryValue("a"));
    ASSERT_NE(nullptr, location.GetQueryValue("b"));
    EXPECT_EQ("2", *location.GetQueryValue("b"));
    EXPECT_EQ(nullptr, location.GetQueryValue("c"));
    std::string out;
    location.FormatLocation(out);
    EXPECT_EQ("Tank?a&b=2", out);

    // A value may itself hold "=".
    CSourceLocation withEquals("T?expr=a=b");
    EXPECT_EQ("a=b", *withEquals.GetQueryValue("expr"));

    CSourceLocation file("Main", "a.st");
    EXPECT_EQ("Main?File=a.st", file.GetFullModuleName());
    ASSERT_NE(nullptr, file.GetQueryValue("File"));
    EXPECT_EQ("a.st", *file.GetQueryValue("File"));
}

TEST(SourceLocation, InitFromTextLocations)
{
    // Nothing here deletes the source name; the locations that refer to it keep it alive.
    CZVTextLocationSourceName* source = new CZVTextLocationSourceName("Main?File=m.st");
    CZVTextLocation start(source);
    start.IncrementByCodePoint('\n');
    start.IncrementByOffset(4);  // line 2, column 5
    CZVTextLocation end(start);
    end.IncrementByOffset(3);    // line 2, column 8

    CSourceLocation location;
    location.Init(CErrorLocationTextRange(start, end));
    std::string out;
    location.FormatLocation(out);
    EXPECT_EQ("Main?File=m.st(2,5-8)", out);
    EXPECT_EQ("Main", location.GetModuleName());

    // A single location must leave no end behind from the earlier range, so "-8" disappears from
    // the output.
    location.Init(start);
    location.FormatLocation(out);
    EXPECT_EQ("Main?File=m.st(2,5)", out);

    location.ClearLocation();
    location.FormatLocation(out);
    EXPECT_EQ("", out);
    EXPECT_FALSE(location.HasPosition());
}

TEST(SourceLocation, AdjustPosition)
{
    // The lines and columns are subtracted: the first row gives 12 - 10 = 2, 15 - 10 = 5 and 20 -
    // 10 = 10. In the second row the end column 20 stays, because it lies on a later line than the
    // start.
    struct Case {
        char const* position;
        int lines, columns;
        char const* expected;
    } const cases[] = {
        // One line: both columns move.
        {"12,15-20)", 10, 10, "M(2,5-10)"},
        // Several lines: only the start column moves.
        {"12,15-14,20)", 10, 10, "M(2,5-4,20)"},
    };
    for (Case const& c : cases) {
        CSourceLocation location("M");
        location.ParsePosition(c.position);
        location.AdjustPosition(c.lines, c.columns);
        std::string out;
        location.FormatLocation(out);
        EXPECT_EQ(c.expected, out) << c.position;
    }
}

TEST(SourceLocation, SetModuleNameDropsTheQuery)
{
    CSourceLocation location("Main?File=a.st");
    location.ParsePosition("3)");
    location.SetModuleName("Program1");
    std::string out;
    location.FormatLocation(out);
    EXPECT_EQ("Program1(3)", out);
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
