#pragma once

// The cursor of one statement over one user-defined data table. The
// statement holds the table's lock throughout (RequiresLock), scans the
// records in slot order and may change, add and delete records. After a
// delete the cursor already stands on the following record, so the next
// NextRecord stays there once and no record is skipped. A change statement
// that fails changes no record.
#include "DataTable.h"
#include "DriverCoreExport.h"
#include "UserDefinedDataTable.h"

class DRIVER_CORE_API SqlDataTableCoreDataTable : public DataTable {
public:
    // Holds a reference to the table.
    SqlDataTableCoreDataTable(int instance, UserDefinedDataTable* table);
    ~SqlDataTableCoreDataTable() override;

    // Prints nothing.
    void GetOneLineSummary(CTextOutput& out) override;
    bool RequiresLock() override;
    void LockDataTable() override;
    void UnlockDataTable() override;
    bool FirstRecord() override;
    bool NextRecord() override;
    bool GetValue(CDataFormatSettings const* settings, int instance, uint32_t column, CSqlValue& value) override;
    // Every pair is tried; true only when all were stored.
    bool UpdateValues(CDataFormatSettings const* settings, std::vector<SqlColumnValue> const& values,
                      CErrorLog& log) override;
    bool InsertRecord(CSqlExecuteContext& context, uint32_t count, uint32_t const* columns,
                      CSqlValue const* values) override;
    bool DeleteRecord(CErrorLog& log) override;
    // A statement's changes are the table's one statement: a statement that
    // failed is taken back whole (rows changed, added and deleted, the
    // generated value), so that a client told it failed finds no row
    // changed and may send it again.
    void BeginChanges() override;
    void EndChanges(bool keep) override;

private:
    int m_Instance;
    UserDefinedDataTable* m_pTable;
    UserDefinedDataTable::RecordMap::iterator m_Current;
    bool m_bJustDeleted = false;
};
