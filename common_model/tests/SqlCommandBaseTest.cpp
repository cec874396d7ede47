/*
 * Fills a fake command with columns and rows and checks what the command code makes of them:
 * stepping through records, reporting failed cell reads, measuring column widths and printing a
 * result table. Rows count from 1 and columns from 0, and a test can mark a single cell as
 * failing. The printing tests capture the log as a list of lines, so padding and separators are
 * compared exactly.
 */
#include "SqlCommandBase.h"

#include "ErrorLog.h"
#include "FakeSqlCommand.h"
#include "OutputLog.h"
#include "ZVTestLogText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using ZVTestLog::Texts;

namespace {

std::vector<std::string> Printed(FakeSqlCommand* command, int maxRows)
{
    COutputLogToRawList log;
    command->PrintResultSet(log, maxRows);
    return Texts(log);
}

} // namespace

TEST(SqlCommandBase, FetchRecordRestarts)
{
    FakeSqlCommandRef command;
    command->AddColumn("A", ET_DINT);
    command->AddRow({CSqlValue(int32_t{1}, ET_DINT)});
    command->AddRow({CSqlValue(int32_t{2}, ET_DINT)});
    std::vector<bool> fetched;
    std::vector<uint32_t> rows;
    // Four calls over two rows run past the end once: row 1, row 2, false, then row 1 again. The
    // false result also rewinds, so a loop that ignores it would start over.
    for (int i = 0; i < 4; ++i) {
        fetched.push_back(command->FetchRecord());
        rows.push_back(command->GetCurrentRow());
    }
    EXPECT_EQ(fetched, (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(rows[3], 1u);

    // Without rows there is nothing to restart at, so repeated calls keep answering false.
    FakeSqlCommandRef empty;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(empty->FetchRecord());
}

TEST(SqlCommandBase, ReadErrorsAreLogged)
{
    struct Case {
        int m_Status;
        int m_Code;
        char const* m_pText;
    };
    // Status 9 is none of the four named statuses: the read still returns false but logs nothing,
    // so a caller cannot count on a message.
    Case const cases[] = {
        {SqlColumnValueNoResultSet, 304, "No resultset is available to read."},
        {SqlColumnValueInvalidRow, 305, "Invalid row position."},
        {SqlColumnValueInvalidColumn, 306, "Invalid column index '0'."},
        {SqlColumnValueUnsupportedType, 307, "The column data type is not supported."},
        {9, 0, nullptr},
    };
    for (Case const& c : cases) {
        FakeSqlCommandRef command;
        command->AddColumn("A", ET_DINT);
        command->AddRow({CSqlValue(int32_t{1}, ET_DINT)});
        command->FailCell(1, 0, c.m_Status);
        command->MoveToResultRow(1);
        CErrorLogToMessageList log;
        CSqlValue value;
        EXPECT_FALSE(command->GetColumnValueLoggingAnyError(ErrorLocationNull(), 0, value, log));
        if (c.m_pText == nullptr) {
            EXPECT_EQ(log.GetFirstMessage(), nullptr);
            continue;
        }
        ASSERT_NE(log.GetFirstMessage(), nullptr) << c.m_Status;
        EXPECT_EQ(log.GetFirstMessage()->m_Code, c.m_Code);
        EXPECT_NE(log.GetFirstMessage()->m_Text.find(c.m_pText), std::string::npos) << log.GetFirstMessage()->m_Text;
    }
}

TEST(SqlCommandBase, LayoutUsesFixedTypeWidths)
{
    FakeSqlCommandRef command;
    command->AddColumn("A", ET_DINT);
    command->AddColumn("Name", ET_STRING);
    command->AddRow({CSqlValue(int32_t{1}, ET_DINT), CSqlValue("äöü", ET_STRING)});
    command->AddRow({CSqlValue(int32_t{12345}, ET_DINT), CSqlValue("ab", ET_STRING)});
    command->LayoutResultset(100);
    // ET_DINT takes 11 characters whatever the values, the length of -2147483648. The string
    // column is measured: "äöü" counts as 3 characters, not 6 UTF-8 bytes, so the 4-letter heading
    // decides.
    EXPECT_EQ(command->GetActualColumnWidth(0), 11u);
    EXPECT_EQ(command->GetActualColumnWidth(1), 4u);
    EXPECT_EQ(command->GetActualColumnWidth(2), 0u);
    EXPECT_EQ(command->GetLineWidth(), 12u + 5u);

    // Only the first maxRows rows are measured.
    FakeSqlCommandRef wide;
    wide->AddColumn("T", ET_STRING);
    wide->AddRow({CSqlValue("ab", ET_STRING)});
    wide->AddRow({CSqlValue("abcdefgh", ET_STRING)});
    wide->LayoutResultset(1);
    EXPECT_EQ(wide->GetActualColumnWidth(0), 2u);
}

TEST(SqlCommandBase, PrintResultSet)
{
    FakeSqlCommandRef command;
    command->AddColumn("N", ET_INT);
    command->AddColumn("Text", ET_STRING);
    for (int i = 1; i <= 3; ++i)
        command->AddRow({CSqlValue(int32_t{i}, ET_INT), CSqlValue(std::string(static_cast<size_t>(i), 'x'), ET_STRING)});
    command->FailCell(2, 1, SqlColumnValueUnsupportedType);

    // ET_INT is 6 wide, enough for -32768. The second column grows to 5 because "Error", shown for
    // the failed cell, is longer than heading and values. The dots stand for the third row.
    std::vector<std::string> const expected = {
        "N     |Text ",
        "======+=====",
        "1     |x    ",
        "2     |Error",
        "...   |...  ",
        "======+=====",
    };
    EXPECT_EQ(Printed(command.Get(), 2), expected);

    // With all three rows allowed the dots line disappears, so the count is six again.
    std::vector<std::string> const all = Printed(command.Get(), 3);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[4], "3     |xxx  ");
    EXPECT_EQ(all[5], "======+=====");
}

TEST(SqlCommandBase, EllipsisFitsNarrowColumns)
{
    FakeSqlCommandRef command;
    command->AddColumn("A", ET_BOOL);
    command->AddColumn("B", ET_STRING);
    command->AddRow({CSqlValue(true), CSqlValue("x", ET_STRING)});
    command->AddRow({CSqlValue(false), CSqlValue("y", ET_STRING)});
    std::vector<std::string> const lines = Printed(command.Get(), 1);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "A   |B");
    // The dots are cut to the column width, 4 for ET_BOOL and 1 for B, which keeps the separators
    // aligned.
    EXPECT_EQ(lines[3], "... |.");
    EXPECT_EQ(lines[3].size(), lines[0].size());
}

}  // namespace ZV_TEST_FILE_ID
