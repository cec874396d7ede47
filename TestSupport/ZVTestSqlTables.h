#pragma once

// A data source of in-memory tables for the SQL executor's tests, fuzz
// target and benchmarks. Each table is a list of rows of SQL values; the
// cursors it hands out count every call, so tests can tell what the
// executor asked of a table.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DataTable.h"
#include "ErrorLog.h"
#include "SqlColumnRange.h"
#include "SqlExecuteContext.h"
#include "TagCommandList.h"
#include "SqlDataSource.h"
#include "SqlDataSourceList.h"
#include "SqlValue.h"

namespace FakeSqlTables {

struct Calls {
    unsigned m_Created = 0;
    unsigned m_First = 0;
    unsigned m_Next = 0;
    unsigned m_GetValue = 0;
    unsigned m_Lock = 0;
    unsigned m_Unlock = 0;
    unsigned m_LookupFirst = 0;
    unsigned m_LookupNext = 0;
    unsigned m_RangeFilter = 0;
    unsigned m_Update = 0;
    unsigned m_Insert = 0;
    unsigned m_Delete = 0;
};

struct Table {
    std::vector<std::vector<CSqlValue>> m_Rows;
    bool m_bRequiresLock = false;
    Calls m_Calls;
    int m_Locked = 0;          // current lock depth
    int m_MostLocked = 0;      // deepest it has been
    // The columns of each index, in the order of the table's index list.
    std::vector<std::vector<uint32_t>> m_IndexColumns;
    // Looked-up index, key count and keys; the range offered by the executor.
    uint32_t m_LookupIndex = 0;
    uint32_t m_LookupKeyCount = 0;
    std::vector<CSqlValue> m_LookupKeys;
    CSqlColumnRange m_Range;
    // What SetDirectColumnRangeFilter answers (the rows are never filtered).
    bool m_bAppliesRange = false;
    // When set, the column a range offered to the table applies to: the
    // cursor then answers only the rows whose value of it lies within the
    // range (compared as the values' own operators compare), as a table
    // with an ordered time column does, and SetDirectColumnRangeFilter
    // answers true.
    int m_FilterColumn = -1;
    // UpdateValues refuses the row whose first value is this DINT.
    int32_t m_RefusedRow = -1;
};

class Cursor : public DataTable {
public:
    Cursor(Table& table, CTagCommandList* tagCommands) : m_Table(table), m_pTagCommands(tagCommands) {}
    void GetOneLineSummary(CTextOutput&) override {}
    bool RequiresLock() override { return m_Table.m_bRequiresLock; }
    void LockDataTable() override
    {
        ++m_Table.m_Calls.m_Lock;
        if (++m_Table.m_Locked > m_Table.m_MostLocked)
            m_Table.m_MostLocked = m_Table.m_Locked;
    }
    void UnlockDataTable() override
    {
        ++m_Table.m_Calls.m_Unlock;
        --m_Table.m_Locked;
    }
    bool FirstRecord() override
    {
        ++m_Table.m_Calls.m_First;
        m_Row = 0;
        return SkipOutOfRange();
    }
    bool NextRecord() override
    {
        ++m_Table.m_Calls.m_Next;
        if (m_bStay)
            m_bStay = false;
        else if (m_Row < m_Table.m_Rows.size())
            ++m_Row;
        return SkipOutOfRange();
    }
    bool SetDirectColumnRangeFilter(CSqlExecuteContext&, CSqlColumnRange* range) override
    {
        ++m_Table.m_Calls.m_RangeFilter;
        m_Table.m_Range = *range;
        if (m_Table.m_FilterColumn >= 0) {
            m_Range = *range;
            m_bFiltered = true;
            return true;
        }
        return m_Table.m_bAppliesRange;
    }
    bool LookupFirstRecord(uint32_t index, uint32_t keyCount, CSqlValue* keys) override
    {
        ++m_Table.m_Calls.m_LookupFirst;
        m_Table.m_LookupIndex = index;
        m_Table.m_LookupKeyCount = keyCount;
        m_Keys.assign(keys, keys + keyCount);
        m_Table.m_LookupKeys = m_Keys;
        m_Index = index;
        m_Row = 0;
        return SkipToKey();
    }
    bool LookupNextRecord(uint32_t) override
    {
        ++m_Table.m_Calls.m_LookupNext;
        if (m_bStay)
            m_bStay = false;
        else if (m_Row < m_Table.m_Rows.size())
            ++m_Row;
        return SkipToKey();
    }
    bool GetValue(CDataFormatSettings const*, int, uint32_t column, CSqlValue& value) override
    {
        ++m_Table.m_Calls.m_GetValue;
        if (m_Row >= m_Table.m_Rows.size() || column >= m_Table.m_Rows[m_Row].size())
            value.SetNull();
        else
            value = m_Table.m_Rows[m_Row][column];
        return true;
    }

    // Sets the values and, when the statement takes tag commands, adds one
    // "WriteValue" per changed value for tag "row<first value>".
    bool UpdateValues(CDataFormatSettings const*, std::vector<SqlColumnValue> const& values, CErrorLog& log) override
    {
        ++m_Table.m_Calls.m_Update;
        auto& row = m_Table.m_Rows.at(m_Row);
        if (!row[0].IsNull() && row[0].GetDINT() == m_Table.m_RefusedRow)
            return DataTable::UpdateValues(nullptr, values, log);
        for (SqlColumnValue const& value : values) {
            row.at(value.m_Column) = value.m_Value;
            if (m_pTagCommands != nullptr)
                m_pTagCommands->AddTagCommand("row" + std::to_string(row[0].IsNull() ? -1 : row[0].GetDINT()),
                                              "WriteValue", &value.m_Value);
        }
        return true;
    }
    bool InsertRecord(CSqlExecuteContext&, uint32_t count, uint32_t const* columns, CSqlValue const* values) override
    {
        ++m_Table.m_Calls.m_Insert;
        std::vector<CSqlValue> row(m_Table.m_Rows.empty() ? count : m_Table.m_Rows[0].size());
        for (uint32_t i = 0; i < count; ++i) {
            if (columns[i] >= row.size())
                row.resize(columns[i] + 1);
            row[columns[i]] = values[i];
        }
        m_Table.m_Rows.push_back(row);
        return true;
    }
    // Removes the current row; the cursor then stands on the next one,
    // which the following NextRecord answers without moving.
    bool DeleteRecord(CErrorLog&) override
    {
        ++m_Table.m_Calls.m_Delete;
        m_Table.m_Rows.erase(m_Table.m_Rows.begin() + long(m_Row));
        m_bStay = true;
        return true;
    }

private:
    // Moves to the first row from the current one within the range (every
    // row when no range filters); false at the end.
    bool SkipOutOfRange()
    {
        for (; m_Row < m_Table.m_Rows.size(); ++m_Row)
            if (!m_bFiltered || InRange(m_Table.m_Rows[m_Row].at(size_t(m_Table.m_FilterColumn))))
                return true;
        return false;
    }
    bool InRange(CSqlValue const& value) const
    {
        if (value.IsNull())
            return false;
        CErrorLogToNull log;
        CSqlValue bound;
        bool exclusive = false;
        if (m_Range.GetMinimum(bound, exclusive)) {
            CValue a(value);
            CValue b(bound);
            int const order = a.CompareValue(log, ErrorLocationNull(), b);
            if (order == CValue::COMPARE_LESS || order == CValue::COMPARE_UNORDERED || (exclusive && order == CValue::COMPARE_EQUAL))
                return false;
        }
        if (m_Range.GetMaximum(bound, exclusive)) {
            CValue a(value);
            CValue b(bound);
            int const order = a.CompareValue(log, ErrorLocationNull(), b);
            if (order == CValue::COMPARE_GREATER || order == CValue::COMPARE_UNORDERED || (exclusive && order == CValue::COMPARE_EQUAL))
                return false;
        }
        return true;
    }

    bool SkipToKey()
    {
        for (; m_Row < m_Table.m_Rows.size(); ++m_Row) {
            bool match = true;
            for (size_t k = 0; k < m_Keys.size() && match; ++k) {
                CValue a(m_Table.m_Rows[m_Row][m_Table.m_IndexColumns.at(m_Index).at(k)]);
                CValue b(m_Keys[k]);
                CErrorLogToNull log;
                match = !a.IsUndefined() && a.CompareValue(log, ErrorLocationNull(), b) == CValue::COMPARE_EQUAL;
            }
            if (match)
                return true;
        }
        return false;
    }

    Table& m_Table;
    CTagCommandList* m_pTagCommands;
    size_t m_Row = 0;
    bool m_bStay = false;
    uint32_t m_Index = 0;
    std::vector<CSqlValue> m_Keys;
    CSqlColumnRange m_Range;
    bool m_bFiltered = false;
};

// Tables are added through AddSqlTable with their columns; rows go into
// Rows(schema, table).
class Source : public CSqlDataSource {
public:
    Source() : CSqlDataSource(true) {}

    Table& Rows(std::string const& schema, std::string const& table) { return m_Tables[schema + "." + table]; }

    DataTable* CreateDataTable(CSqlExecuteContextEx& context, int, std::string const& schema,
                               std::string const& table) const override
    {
        auto found = m_Tables.find(schema + "." + table);
        if (found == m_Tables.end())
            return nullptr;
        ++found->second.m_Calls.m_Created;
        return new Cursor(found->second, context.GetTagCommandList());
    }

private:
    ~Source() override = default;

    mutable std::map<std::string, Table> m_Tables;
};

// A list holding one source; the list keeps the only reference.
struct SourceList {
    SourceList() : m_pSource(new Source)
    {
        m_pSource->AddRef();
        m_List.AddDataSource(m_pSource);
        m_pSource->Release();
    }

    Source* m_pSource;
    CSqlDataSourceList m_List;
};

} // namespace FakeSqlTables
