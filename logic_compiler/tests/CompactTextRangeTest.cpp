// The compact range the syntax tree keeps gives back the full range it was
// made from: source name, start, end line and column (one line, several
// lines, the null range), also after its start or end is moved.
#include <gtest/gtest.h>

#include "ZVTestTextLocation.h"

#include <string>

#include "CompactTextRange.h"
#include "ErrorLocation.h"
#include "ZVTextLocation.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Builds the same range twice, once in full and once compactly, and requires that expanding the
// compact one with Full() yields the original. Locations come from At, and ExpectSameRange
// compares an expanded range with its expected value both as printed text and field by field. One
// test covers plain construction and the null range; the other applies the same SetStart or SetEnd
// to both forms before comparing.
CZVTextLocation At(CZVTextLocationSourceName* name, int line, int column)
{
    return ZVTestTextLocation(name, line, column);
}

// The returned std::string copies the characters out of the local buffer before it goes away. The
// size is passed along so that the printing knows its limit of 256 bytes.
std::string Printed(CErrorLocationTextRange const& range)
{
    char buffer[256];
    range.PrintLocation(buffer, sizeof buffer);
    return buffer;
}

// Comparing the printed form alone would not tell which part differs, so each line and column is
// also checked by itself. The source names are compared as text, not as pointers.
void ExpectSameRange(CErrorLocationTextRange const& full, CErrorLocationTextRange const& expected)
{
    EXPECT_EQ(full.IsNull(), expected.IsNull());
    EXPECT_EQ(Printed(full), Printed(expected));
    EXPECT_EQ(full.GetStart().GetLine(), expected.GetStart().GetLine());
    EXPECT_EQ(full.GetStart().GetColumn(), expected.GetStart().GetColumn());
    EXPECT_EQ(full.GetEnd().GetLine(), expected.GetEnd().GetLine());
    EXPECT_EQ(full.GetEnd().GetColumn(), expected.GetEnd().GetColumn());
    std::string name, expectedName;
    full.GetStart().GetSourceName(name);
    expected.GetStart().GetSourceName(expectedName);
    EXPECT_EQ(name, expectedName);
}

} // namespace

TEST(CompactTextRange, GivesBackTheFullRange)
{
    auto* source = new CZVTextLocationSourceName("Main");
    // keep lives to the end of the test, so a location refers to the name even between two cases,
    // when the ranges of the last one are already destroyed.
    CZVTextLocation const keep(source);
    struct Case {
        char const* what;
        int startLine, startColumn, endLine, endColumn;
    } const cases[] = {
        {"one token", 7, 5, 7, 9},
        {"an empty range", 3, 12, 3, 12},
        {"over three lines", 10, 20, 13, 4},
        {"far into a long text", 180000, 1, 180000, 300},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        CErrorLocationTextRange const full(At(source, c.startLine, c.startColumn), At(source, c.endLine, c.endColumn));
        CCompactTextRange const compact(full);
        ExpectSameRange(compact.Full(), full);
        EXPECT_FALSE(compact.IsNull());
    }
    // A default-constructed compact range is the null range and has to expand to a
    // default-constructed full one.
    CCompactTextRange const none;
    EXPECT_TRUE(none.IsNull());
    ExpectSameRange(none.Full(), CErrorLocationTextRange());
}

TEST(CompactTextRange, MovedStartOrEndAsTheFullRange)
{
    auto* source = new CZVTextLocationSourceName("Main");
    CZVTextLocation const keep(source);
    struct Case {
        char const* what;
        bool moveStart;
        int line, column;
    } const cases[] = {
        {"end moved to a later line", false, 9, 3},
        {"end moved on the same line", false, 4, 30},
        {"start moved to an earlier line", true, 2, 8},
        {"start moved on the same line", true, 4, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Both ranges are built anew from 4,6 to 4,11 for each case, so moves do not add up.
        // Moving the start to 2,8 must leave the end at 4,11, and moving the end to 9,3 must leave
        // the start at 4,6, although the end column is then smaller than the start column.
        CErrorLocationTextRange full(At(source, 4, 6), At(source, 4, 11));
        CCompactTextRange compact(full);
        if (c.moveStart) {
            full.SetStart(At(source, c.line, c.column));
            compact.SetStart(At(source, c.line, c.column));
        } else {
            full.SetEnd(At(source, c.line, c.column));
            compact.SetEnd(At(source, c.line, c.column));
        }
        ExpectSameRange(compact.Full(), full);
    }
}

} // namespace ZV_TEST_FILE_ID
