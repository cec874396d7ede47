/*
 * Lets a SQL statement walk and change the records of one user-defined table through a single
 * iterator. The calls are forwarded to the table, and the end iterator means that there is no
 * current record. Reads, updates and deletes return false in that position. LockDataTable must be
 * held while the iterator is in use, and BeginChanges and EndChanges bracket the changes.
 */
#include "SqlDataTableCoreDataTable.h"

#include "SqlValue.h"

// The cursor starts at the end, so nothing can be read before FirstRecord.
SqlDataTableCoreDataTable::SqlDataTableCoreDataTable(int instance, UserDefinedDataTable* table)
    : m_Instance(instance), m_pTable(table), m_Current(table->GetDataRecords().end())
{
    m_pTable->AddRef();
}

SqlDataTableCoreDataTable::~SqlDataTableCoreDataTable()
{
    m_pTable->Release();
}

void SqlDataTableCoreDataTable::GetOneLineSummary(CTextOutput&)
{
}

bool SqlDataTableCoreDataTable::RequiresLock()
{
    return true;
}

void SqlDataTableCoreDataTable::LockDataTable()
{
    m_pTable->LockUserDefinedTable();
}

void SqlDataTableCoreDataTable::UnlockDataTable()
{
    m_pTable->UnLockUserDefinedTable();
}

bool SqlDataTableCoreDataTable::FirstRecord()
{
    m_bJustDeleted = false;
    m_Current = m_pTable->GetDataRecords().begin();
    return m_Current != m_pTable->GetDataRecords().end();
}

bool SqlDataTableCoreDataTable::NextRecord()
{
    UserDefinedDataTable::RecordMap::iterator const end = m_pTable->GetDataRecords().end();
    // If records 1, 2 and 3 exist and 2 is deleted, the cursor is on 3 and this call stays there.
    // If 3 is deleted, the cursor is at the end and the call returns false.
    if (m_bJustDeleted)
        m_bJustDeleted = false;
    else if (m_Current != end)
        ++m_Current;
    return m_Current != end;
}

bool SqlDataTableCoreDataTable::GetValue(CDataFormatSettings const*, int instance, uint32_t column, CSqlValue& value)
{
    // Columns of another table instance in the same statement are not answered here.
    if (instance != m_Instance || m_Current == m_pTable->GetDataRecords().end())
        return false;
    return m_pTable->GetColumnValue(m_Current, column, value);
}

bool SqlDataTableCoreDataTable::UpdateValues(CDataFormatSettings const*, std::vector<SqlColumnValue> const& values,
                                             CErrorLog& log)
{
    if (m_Current == m_pTable->GetDataRecords().end())
        return false;
    bool ok = true;
    // The call stands left of the &&, so an earlier failure does not skip the later pairs.
    for (SqlColumnValue const& value : values)
        ok = m_pTable->SetColumnValue(m_Current, value.m_Column, value.m_Value, log) && ok;
    return ok;
}

bool SqlDataTableCoreDataTable::InsertRecord(CSqlExecuteContext& context, uint32_t count, uint32_t const* columns,
                                             CSqlValue const* values)
{
    return m_pTable->NewRecord(context, count, columns, values);
}

bool SqlDataTableCoreDataTable::DeleteRecord(CErrorLog&)
{
    if (m_Current == m_pTable->GetDataRecords().end())
        return false;
    // The iterator to the deleted record must not be used again; the returned one replaces it.
    m_Current = m_pTable->DeleteRecord(m_Current);
    m_bJustDeleted = true;
    return true;
}

void SqlDataTableCoreDataTable::BeginChanges()
{
    m_pTable->BeginStatement();
}

void SqlDataTableCoreDataTable::EndChanges(bool keep)
{
    m_pTable->EndStatement(keep);
    // The records taken back may no longer be where the cursor stood.
    m_Current = m_pTable->GetDataRecords().end();
    m_bJustDeleted = false;
}
