#include "CellReference.h"
#include "TextInputZVString.h"

#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(CellReference, FormatColumnLabel)
{
    struct Case {
        int column;
        char const* label;
    };
    Case const cases[] = {
        {0, "A"},     {25, "Z"},      {26, "AA"},       {51, "AZ"},        {52, "BA"},        {701, "ZZ"},
        {702, "AAA"}, {18277, "ZZZ"}, {18278, "AAAA"}, {65535, "CRXP"},   {2147483647, "FXSHRXX"}, {-1, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.column);
        char buffer[8] = "xxxxxxx";
        EXPECT_EQ(CellReference::FormatColumnLabel(c.column, buffer), static_cast<int>(std::string(c.label).size()));
        EXPECT_STREQ(buffer, c.label);
    }
}

TEST(CellReference, ParseCellReference)
{
    struct Case {
        char const* text;
        bool ok;
        int row;    // stored row, -1 when left unchanged
        int column; // stored column, -1 when left unchanged
    };
    Case const cases[] = {
        {"B12", true, 11, 1},
        {"a1", true, 0, 0},
        {"zz100", true, 99, 701},
        {"CRXP65536", true, 65535, 65535},
        {"B\xD9\xA1\xD9\xA2", true, 11, 1}, // Arabic-Indic digits one and two
        {"A0", false, -1, 0},
        {"C0", false, -1, 2},
        {"A", false, -1, -1},
        {"A-1", false, -1, 0},
        {"1A", false, -1, -1},
        {"", false, -1, -1},
        {"\xC3\x84" "1", false, -1, -1}, // a non-ASCII letter
        {"AAAAA1", false, -1, -1},
        {"CRXQ1", false, -1, -1},
        {"ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ1", false, -1, -1},
        {"A65537", false, -1, 0},
        {"A99999999999999999999", false, -1, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        TextInputZVString input(c.text, "Cell");
        CellReference cell(7, 9);
        EXPECT_EQ(cell.ParseCellReference(input), c.ok);
        EXPECT_EQ(cell.GetRow(), c.row < 0 ? 7 : c.row);
        EXPECT_EQ(cell.GetColumn(), c.column < 0 ? 9 : c.column);
    }
}

TEST(CellReference, PrintAndTheConsumedTerminator)
{
    TextInputZVString input("ab65536;x", "Cell");
    CellReference cell;
    ASSERT_TRUE(cell.ParseCellReference(input));
    CTextOutputString out;
    cell.PrintCellReference(out);
    EXPECT_EQ(out.GetString(), "AB65536");
    // The code point that ended the digits has been read.
    int cp = 0;
    ASSERT_TRUE(input.ReadCodePoint(cp));
    EXPECT_EQ(cp, 'x');

    CTextOutputString first;
    CellReference().PrintCellReference(first);
    EXPECT_EQ(first.GetString(), "A1");
    EXPECT_EQ(cell.LetterValue('z'), 26);
    EXPECT_EQ(cell.LetterValue('['), 0);
}

}  // namespace ZV_TEST_FILE_ID
