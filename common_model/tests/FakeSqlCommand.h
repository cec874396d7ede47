/*
 * Serves rows held in memory through the statement interface: a test adds columns and rows, and
 * the code under test then moves to a row and reads its cells. Rows count from 1 and columns from
 * 0. The current row is 0 before the first move and one past the last row after a failed one, and
 * both count as the end of the rows. The destructor is protected, so a command ends through its
 * reference count.
 */
#pragma once

// A statement stand-in over an in-memory row table, for the tests of the
// command base and of the logic object functions. Cells can be made to fail
// with any status of GetResultColumnValue.
#include "SqlColumnList.h"
#include "SqlCommandBase.h"
#include "SqlValue.h"
#include "SqlValueType.h"

#include <map>
#include <utility>
#include <vector>

class FakeSqlCommand : public SqlCommandBase {
public:
    // Counts destructions so that tests can see references balance.
    explicit FakeSqlCommand(int* destroyed = nullptr) : m_pDestroyed(destroyed) {}

    void AddColumn(char const* label, ElementaryType type)
    {
        m_Columns.AddColumn(CSqlValueType(type), true, label);
    }
    // The row needs a value for each column, because reading a cell checks the column number
    // against the column list and not against the row's length.
    void AddRow(std::vector<CSqlValue> row) { m_Rows.push_back(std::move(row)); }
    // GetResultColumnValue answers `status` for that cell (row from 1).
    void FailCell(uint32_t row, uint32_t column, int status) { m_Failures[{row, column}] = status; }
    void SetNoResultSet() { m_bNoResultSet = true; }
    uint32_t GetCurrentRow() const { return m_CurrentRow; }

    bool IsEndOfRows() override { return m_CurrentRow == 0 || m_CurrentRow > m_Rows.size(); }
    uint32_t GetResultColumnCount() override { return m_Columns.GetColumnCount(); }
    SqlColumn const* GetResultColumn(uint32_t column) override { return m_Columns.GetColumn(column); }
    uint32_t GetParameterCount() override { return 0; }
    bool GetParameter(uint32_t, std::string&, CSqlValueType&) override { return false; }
    uint32_t GetResultRowCount() override { return static_cast<uint32_t>(m_Rows.size()); }
    bool MoveToResultRow(uint32_t row) override
    {
        if (row == 0 || row > m_Rows.size()) {
            // With three rows, both row 0 and row 9 set the position to 4, so IsEndOfRows holds
            // after a failed move.
            m_CurrentRow = static_cast<uint32_t>(m_Rows.size()) + 1;
            return false;
        }
        m_CurrentRow = row;
        return true;
    }
    int GetResultColumnValue(uint32_t column, CSqlValue& value) override
    {
        // The order of the checks decides which status wins: a missing result set comes first,
        // then a bad row, then a bad column. A status set with FailCell shows only for a cell that
        // exists, and value is left untouched on failure.
        if (m_bNoResultSet)
            return SqlColumnValueNoResultSet;
        if (IsEndOfRows())
            return SqlColumnValueInvalidRow;
        if (column >= m_Columns.GetColumnCount())
            return SqlColumnValueInvalidColumn;
        auto const failure = m_Failures.find({m_CurrentRow, column});
        if (failure != m_Failures.end())
            return failure->second;
        value = m_Rows[m_CurrentRow - 1][column];
        return SqlColumnValueOk;
    }

protected:
    ~FakeSqlCommand() override
    {
        if (m_pDestroyed != nullptr)
            ++*m_pDestroyed;
    }

private:
    int* m_pDestroyed;
    CSqlColumnList m_Columns;
    std::vector<std::vector<CSqlValue>> m_Rows;
    std::map<std::pair<uint32_t, uint32_t>, int> m_Failures;
    bool m_bNoResultSet = false;
    uint32_t m_CurrentRow = 0;
};

// Holds the creator's reference for a test's scope.
class FakeSqlCommandRef {
public:
    explicit FakeSqlCommandRef(int* destroyed = nullptr) : m_pCommand(new FakeSqlCommand(destroyed))
    {
        m_pCommand->AddRef();
    }
    ~FakeSqlCommandRef() { m_pCommand->Release(); }
    // A copy would release the same single reference a second time, so copying is ruled out.
    FakeSqlCommandRef(FakeSqlCommandRef const&) = delete;
    FakeSqlCommandRef& operator=(FakeSqlCommandRef const&) = delete;
    FakeSqlCommand* operator->() const { return m_pCommand; }
    FakeSqlCommand* Get() const { return m_pCommand; }

private:
    FakeSqlCommand* m_pCommand;
};
