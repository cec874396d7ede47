// What the SQL access stand-in offers so far: the table cursor base and its
// refusals, column ranges, the statement's reference count, failures of
// statements that cannot run and of value expressions, which have no
// evaluator yet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataTable.h"
#include "OutputLog.h"
#include "SqlColumnRange.h"
#include "SqlCommandOnServer.h"
#include "SqlDataSourceList.h"
#include "SqlExecuteContext.h"
#include "SqlParseContext.h"
#include "SqlSemanticContext.h"
#include "SqlValueType.h"
#include "TextInputZVString.h"
#include "ValueExpression.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// A table with one row and no changes of its own.
class OneRowTable : public DataTable {
public:
    void GetOneLineSummary(CTextOutput&) override {}
    bool FirstRecord() override { return true; }
    bool NextRecord() override { return false; }
    bool GetValue(CDataFormatSettings const*, int, uint32_t, CSqlValue& value) override
    {
        // Gives the same DINT 1 for whatever column is asked.
        value = CSqlValue(int32_t(1), ET_DINT);
        return true;
    }
};

// Calls the changing methods that OneRowTable leaves to its base class, and checks both the
// refusal and where it is logged.
TEST(SqlAccessSurface, DataTableBaseRefusesChanges)
{
    OneRowTable table;
    COutputLogToString text;
    CSqlExecuteContext context(nullptr, "UTC", &text);
    // Shares the text output with the context but keeps its own error count, so the three messages
    // below split into two here and one in the context.
    CErrorLog log(&text);

    std::vector<SqlColumnValue> const update = {{0, CSqlValue(int32_t(2), ET_DINT)}};
    EXPECT_FALSE(table.UpdateValues(nullptr, update, log));
    uint32_t const column = 0;
    CSqlValue const value(int32_t(3), ET_DINT);
    // Insert takes the execute context instead of the error log, so its refusal is counted there.
    EXPECT_FALSE(table.InsertRecord(context, 1, &column, &value));
    EXPECT_FALSE(table.DeleteRecord(log));

    // Each refusal is an error in the log it was given.
    EXPECT_EQ(log.GetErrorCount(), 2u);
    EXPECT_EQ(context.GetErrorCount(), 1u);
    EXPECT_EQ(text.GetOutputLog(),
              "The table does not allow its rows to be changed.\n"
              "The table does not allow rows to be added.\n"
              "The table does not allow rows to be deleted.\n");

    // The other defaults: no lock, the executor filters ranges, no index rows.
    EXPECT_FALSE(table.RequiresLock());
    // Still without bounds; the base class must decline it all the same, which leaves the
    // filtering to the caller.
    CSqlColumnRange range;
    EXPECT_FALSE(table.SetDirectColumnRangeFilter(context, &range));
    EXPECT_FALSE(table.LookupFirstRecord(0, 1, nullptr));
    EXPECT_FALSE(table.LookupNextRecord(0));
}

TEST(SqlAccessSurface, ColumnRangeBounds)
{
    // The 99 and the true flag are markers: a getter that finds no bound must return false and
    // leave its outputs alone.
    CSqlValue value(int32_t(99), ET_DINT);
    bool exclusive = true;
    CSqlColumnRange range;
    EXPECT_FALSE(range.GetMinimum(value, exclusive));
    EXPECT_FALSE(range.GetMaximum(value, exclusive));
    EXPECT_EQ(value.GetType(), ET_DINT);   // untouched
    EXPECT_TRUE(exclusive);

    // An inclusive bound, so the flag has to change from true to false, which proves that
    // GetMinimum wrote it.
    range.SetMinimum(CSqlValue(int32_t(5), ET_DINT), false);
    EXPECT_TRUE(range.GetMinimum(value, exclusive));
    EXPECT_FALSE(exclusive);
    EXPECT_FALSE(range.GetMaximum(value, exclusive));   // still absent

    // The flag is false by now, so an exclusive maximum shows that GetMaximum sets it as well.
    range.SetMaximum(CSqlValue(int32_t(9), ET_DINT), true);
    EXPECT_TRUE(range.GetMaximum(value, exclusive));
    EXPECT_TRUE(exclusive);
}

// Counts its own deletion.
class CountedCommand : public SqlCommandOnServer {
public:
    // Keeps a reference to the caller's counter, which therefore has to outlive the command.
    explicit CountedCommand(int& deleted)
        : SqlCommandOnServer(nullptr, "IEC61131-3 FB", 26214400, 0, true), m_Deleted(deleted)
    {
    }

protected:
    // Protected, so test code cannot delete the command directly; it has to go through Release.
    ~CountedCommand() override { ++m_Deleted; }

private:
    int& m_Deleted;
};

TEST(SqlAccessSurface, CommandReferenceCountsBalance)
{
    int deleted = 0;
    auto* command = new CountedCommand(deleted);
    // A new command starts without a reference. The count then runs 1, 2, 1, 2, 1, 0, and the
    // destructor may run only at the final 0.
    command->AddRef();   // the creator's reference
    command->AddRef();   // a second holder
    command->Release();
    EXPECT_EQ(deleted, 0);
    command->AddRef();
    command->Release();
    EXPECT_EQ(deleted, 0);
    command->Release();   // the last reference deletes
    EXPECT_EQ(deleted, 1);
}

// Follows a statement and then a value expression through each step after the first one has
// failed: later calls must report failure too, not work on a missing result.
TEST(SqlAccessSurface, UnusableStatementsAndValueExpressionsFailWithAnError)
{
    auto* command = new SqlCommandOnServer(nullptr, "user", INT64_MAX, 0, true);
    command->AddRef();
    EXPECT_EQ(command->GetRowLimit(), INT64_MAX);
    EXPECT_TRUE(command->GetAllowUnsigned());

    // Left empty, so the statements have no data source to run against.
    CSqlDataSourceList sources;
    COutputLogToRawList log;
    EXPECT_FALSE(command->Prepare(sources, "SELECT 1", false, &log));
    // Executing after a failed Prepare is refused with an error of its own, the second entry
    // counted below.
    EXPECT_FALSE(command->Execute(nullptr, &log, nullptr, 0, nullptr));
    // The log may be null: Prepare still returns false, and the entry count stays at two.
    EXPECT_FALSE(command->Prepare(sources, "SELECT 1", false, nullptr));
    EXPECT_EQ(log.GetLogEntries().size(), 2u);
    EXPECT_NE(command->GetSemanticResult(), 1);
    EXPECT_NE(command->GetExecuteResult(), 1);
    EXPECT_EQ(command->GetResultColumnCount(), 0u);
    EXPECT_EQ(command->GetResultRowCount(), 0u);
    EXPECT_FALSE(command->FetchRecord());
    CSqlValue value;
    // Without a result set, even column 0 gives this status instead of a value.
    EXPECT_EQ(command->GetResultColumnValue(0, value), SqlColumnValueNoResultSet);
    EXPECT_EQ(command->GetTopLevelSqlTable(), nullptr);
    command->Release();

    CValueExpression expression;
    COutputLogToString text;
    // The right operand is missing, so parsing fails and leaves the expression without a tree.
    TextInputZVString input("1 +", "Default");
    CSqlParseContext parse(&input, &text);
    EXPECT_FALSE(expression.ParseValueExpression(parse));
    EXPECT_EQ(parse.GetErrorCount(), 1u);
    CSqlSemanticContext semantic(sources, &text);
    // With no tree to check, this logs one error and returns before looking at the expected type.
    EXPECT_FALSE(expression.SemanticCheckExpression(semantic, CSqlValueType()));
    EXPECT_EQ(semantic.GetErrorCount(), 1u);
    CSqlExecuteContextEx execute(nullptr, "UTC", &text, nullptr, 0, true);
    // The check never succeeded, so GetValue stops at its m_bChecked test and leaves the missing
    // tree alone. Each step has its own context, which is why each error count is 1.
    EXPECT_FALSE(expression.GetValue(execute, value));
    EXPECT_EQ(execute.GetErrorCount(), 1u);
}

}  // namespace ZV_TEST_FILE_ID
