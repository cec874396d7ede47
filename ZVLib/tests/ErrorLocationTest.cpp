/*
 * Checks how error locations are printed into a fixed buffer and how a text range decides whether
 * a line and column lie inside it. Ranges are built from two text locations that refer to a shared
 * source name, so copying and moving ranges must keep that name alive. Print calls return the
 * number of characters written, without the terminator.
 */
#include "ErrorLocation.h"

#include <gtest/gtest.h>

#include "ZVTestTextLocation.h"

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

CZVTextLocation At(CZVTextLocationSourceName* name, int line, int column)
{
    return ZVTestTextLocation(name, line, column);
}

TEST(ErrorLocation, PrintForms)
{
    // Not deleted here: the locations that refer to the name own it.
    CZVTextLocationSourceName* source = new CZVTextLocationSourceName("Main");
    CErrorLocationTextRange const range(At(source, 3, 7), At(source, 5, 2));
    char buffer[64];
    // The end line is not printed.
    EXPECT_EQ(11u, range.PrintLocation(buffer, sizeof buffer));
    EXPECT_STREQ("Main(3,7-2)", buffer);

    // A cut text reports what it left in the buffer.
    EXPECT_EQ(5u, range.PrintLocation(buffer, 6));
    EXPECT_STREQ("Main(", buffer);

    CErrorLocationTextRange const null;
    EXPECT_TRUE(null.IsNull());
    EXPECT_FALSE(range.IsNull());
    // A null range still writes an empty string, which replaces the "Main(" left by the call
    // before.
    EXPECT_EQ(0u, null.PrintLocation(buffer, sizeof buffer));
    EXPECT_STREQ("", buffer);

    EXPECT_EQ(0u, ErrorLocationNull().PrintLocation(buffer, sizeof buffer));
    EXPECT_EQ(7u, ErrorLocationString("Tag.Sub").PrintLocation(buffer, sizeof buffer));
    EXPECT_STREQ("Tag.Sub", buffer);
    EXPECT_EQ(3u, ErrorLocationString("Tag.Sub").PrintLocation(buffer, 4));
    EXPECT_STREQ("Tag", buffer);
    EXPECT_EQ(0u, ErrorLocationString(nullptr).PrintLocation(buffer, sizeof buffer));
}

TEST(ErrorLocation, CopiesShareTheSourceName)
{
    CZVTextLocationSourceName* source = new CZVTextLocationSourceName("Shared");
    CErrorLocationTextRange copy;
    {
        CErrorLocationTextRange const original(At(source, 1, 1), At(source, 1, 4));
        // The copy must hold its own reference to the name, since the original is destroyed at the
        // end of this block. The two moves then pass that reference away and back.
        copy = original;
        CErrorLocationTextRange moved(std::move(copy));
        copy = std::move(moved);
    }
    // The name outlives the original (ASan checks the access).
    char buffer[32];
    copy.PrintLocation(buffer, sizeof buffer);
    EXPECT_STREQ("Shared(1,1-4)", buffer);
}

TEST(ErrorLocation, LineAndColumnInRange)
{
    CZVTextLocationSourceName* source = new CZVTextLocationSourceName("M");
    CErrorLocationTextRange const oneLine(At(source, 4, 3), At(source, 4, 8));
    CErrorLocationTextRange const threeLines(At(source, 2, 5), At(source, 4, 3));
    struct Case {
        CErrorLocationTextRange const* range;
        int line;
        int column;
        bool inLine;
        bool inLineAndColumn;
    } const cases[] = {
        {&oneLine, 4, 3, true, true},       {&oneLine, 4, 8, true, true},
        {&oneLine, 4, 2, true, false},      {&oneLine, 4, 9, true, false},
        {&oneLine, 3, 5, false, false},     {&oneLine, 5, 5, false, false},
        {&threeLines, 2, 5, true, true},    {&threeLines, 2, 4, true, false},
        {&threeLines, 2, 90, true, true},   {&threeLines, 3, 1, true, true},
        {&threeLines, 4, 3, true, true},    {&threeLines, 4, 4, true, false},
        {&threeLines, 4, 1, true, true},    {&threeLines, 1, 9, false, false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.inLine, c.range->IsLineInLocation(c.line)) << c.line << "," << c.column;
        EXPECT_EQ(c.inLineAndColumn, c.range->IsLineAndColumnInLocation(c.line, c.column)) << c.line << "," << c.column;
    }
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
