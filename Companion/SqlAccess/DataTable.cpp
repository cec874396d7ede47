/*
 * Supplies the behaviour a table cursor has unless its class overrides it: no lock, no narrowing
 * of scans, no index look-up and no changes to rows. The three change methods log their refusal
 * before returning false, so the caller gets a reason, while the look-ups return false silently
 * because finding no row is no error.
 */
#include "DataTable.h"

#include "SqlAccessModule.h"
#include "SqlExecuteContext.h"

DataTable::~DataTable() = default;

bool DataTable::RequiresLock() { return false; }

void DataTable::LockDataTable() {}

void DataTable::UnlockDataTable() {}

bool DataTable::SetDirectColumnRangeFilter(CSqlExecuteContext&, CSqlColumnRange*) { return false; }

bool DataTable::LookupFirstRecord(uint32_t, uint32_t, CSqlValue*) { return false; }

bool DataTable::LookupNextRecord(uint32_t) { return false; }

bool DataTable::UpdateValues(CDataFormatSettings const*, std::vector<SqlColumnValue> const&, CErrorLog& log)
{
    log.LogError(g_SqlAccessModule, SQL_MSG_UPDATE_REFUSED);
    return false;
}

bool DataTable::InsertRecord(CSqlExecuteContext& context, uint32_t, uint32_t const*, CSqlValue const*)
{
    // An insert has no separate log parameter, so the execution context takes the message.
    context.LogError(g_SqlAccessModule, SQL_MSG_INSERT_REFUSED);
    return false;
}

bool DataTable::DeleteRecord(CErrorLog& log)
{
    log.LogError(g_SqlAccessModule, SQL_MSG_DELETE_REFUSED);
    return false;
}

void DataTable::BeginChanges() {}

void DataTable::EndChanges(bool) {}
