#pragma once

// The cursor over one SQL table for one execution of a statement. A data
// source creates it (CSqlDataSource::CreateDataTable) and the executor owns
// it: it brackets its use with LockDataTable / UnlockDataTable when
// RequiresLock says so, positions on rows by full scan or by index look-up,
// reads column values of the current row and, for tables that allow it,
// changes, adds and deletes rows. Tables that cannot be changed keep the
// base's refusals.
#include <cstdint>
#include <vector>

#include "SqlAccessExport.h"
#include "SqlValue.h"

class CDataFormatSettings;
class CErrorLog;
class CSqlColumnRange;
class CSqlExecuteContext;
class CTextOutput;

// One column's new value of an UPDATE.
struct SqlColumnValue {
    uint32_t m_Column;
    CSqlValue m_Value;
};

class SQL_ACCESS_API DataTable {
public:
    DataTable() = default;
    DataTable(DataTable const&) = delete;
    DataTable& operator=(DataTable const&) = delete;
    virtual ~DataTable();

    // One line naming the table, for execution plans.
    virtual void GetOneLineSummary(CTextOutput& out) = 0;
    // Whether the executor must lock the table around its use; false.
    virtual bool RequiresLock();
    virtual void LockDataTable();
    virtual void UnlockDataTable();
    // Whether the table itself applies the range of its time column to its
    // scans; false here, so the executor filters the rows.
    virtual bool SetDirectColumnRangeFilter(CSqlExecuteContext& context, CSqlColumnRange* range);
    // The first / next row of a full scan; false when there is none.
    virtual bool FirstRecord() = 0;
    virtual bool NextRecord() = 0;
    // The first / next row whose key in the index equals the values; false
    // when there is none (always, for a table without indexes).
    virtual bool LookupFirstRecord(uint32_t index, uint32_t keyCount, CSqlValue* keys);
    virtual bool LookupNextRecord(uint32_t index);
    // The column of the current row (undefined is NULL); false when instance
    // is not this table's instance number.
    virtual bool GetValue(CDataFormatSettings const* settings, int instance, uint32_t column, CSqlValue& value) = 0;
    // Changes the current row; refused here (error, false).
    virtual bool UpdateValues(CDataFormatSettings const* settings, std::vector<SqlColumnValue> const& values,
                              CErrorLog& log);
    // Adds a row; refused here (error in the context, false).
    virtual bool InsertRecord(CSqlExecuteContext& context, uint32_t count, uint32_t const* columns,
                              CSqlValue const* values);
    // Deletes the current row; refused here (error, false).
    virtual bool DeleteRecord(CErrorLog& log);
    // An UPDATE, INSERT or DELETE opens the table's changes before its first
    // change and ends them after its last, still under the table's lock:
    // keep is true only when the whole statement succeeded. A table that
    // can take changes back makes a refused statement change no row (whole
    // or nothing); here nothing is done, and what a refused statement
    // changed stays changed.
    virtual void BeginChanges();
    virtual void EndChanges(bool keep);
};
