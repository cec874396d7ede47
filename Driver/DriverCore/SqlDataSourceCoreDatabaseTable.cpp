/*
 * Publishes user-defined tables in one SQL schema and decides which table holds a contested name.
 * m_Tables maps a tag id to its entry and holds one reference per table; m_NameIndex maps each
 * name to the queue of ids that want it, the front one being exposed. Configuration changes and
 * deletions go through EnterInNameIndex and RemoveFromNameIndex, which call Expose and Unexpose
 * when the front of a queue changes. These four helpers take no lock themselves: their callers
 * hold m_SourceLock. CreateDataTable turns the front id of a name into a cursor.
 */
#include "SqlDataSourceCoreDatabaseTable.h"

#include "CoreModule.h"
#include "OutputLog.h"
#include "SqlDataTableCoreDataTable.h"
#include "UserDefinedDataTable.h"
#include "ZVLocale.h"
#include "ZVModule.h"
#include "ZVScopedLock.h"

namespace {

enum : unsigned {
    MsgNoName = 915,
    MsgNameInUse = 916,
    MsgKeyNameTooLong = 917,
};

} // namespace

SqlDataSourceCoreDatabaseTable::SqlDataSourceCoreDatabaseTable() : CSqlDataSource(false)
{
    AddSqlSchema(SchemaName);
}

SqlDataSourceCoreDatabaseTable::~SqlDataSourceCoreDatabaseTable()
{
    // Only the references are given back; the schema is left as it is and the hook is not called.
    for (auto& [id, entry] : m_Tables)
        entry.m_pTable->Release();
}

// Also called for a table that is already exposed, when its remarks or columns changed, so it
// builds the whole description afresh from the entry each time.
void SqlDataSourceCoreDatabaseTable::Expose(SqlDataTable& entry)
{
    TableInformation info;
    TableMetadata& metadata = info.m_Metadata;
    metadata.m_Catalog = "TagDB";
    metadata.m_Schema = SchemaName;
    metadata.m_TableName = entry.m_Identifier.GetValue();
    metadata.m_Description = entry.m_Remarks;
    metadata.m_bUpdateAllowed = true;
    metadata.m_bInsertAndDeleteAllowed = true;
    metadata.m_bHidden = false;
    entry.m_pTable->GetSqlSchemaColumnDefinitions(&metadata, info.m_Columns);
    entry.m_pTable->GetSqlSchameIndexDefinitions(info.m_Indexes);
    PutSqlTable(SchemaName, metadata.m_TableName, info);
    // Calling an empty std::function throws, hence the test.
    if (m_CatalogChanged)
        m_CatalogChanged();
}

// Finds the table by the parsed identifier, so it must run before EnterInNameIndex resets that
// identifier.
void SqlDataSourceCoreDatabaseTable::Unexpose(SqlDataTable const& entry)
{
    RemoveSqlTable(SchemaName, entry.m_Identifier.GetValue());
    if (m_CatalogChanged)
        m_CatalogChanged();
}

void SqlDataSourceCoreDatabaseTable::SetCatalogChangedHook(std::function<void()> hook)
{
    CZVScopedLock lock(m_SourceLock);
    m_CatalogChanged = std::move(hook);
}

// Precondition: the id is in no queue, or it would stand in line twice. An empty, unparsable or
// overlong name returns before the index is touched, so just StateExposed and StateNameInUse mean
// that the id is queued.
void SqlDataSourceCoreDatabaseTable::EnterInNameIndex(CZVLocale const& locale, uint32_t id, SqlDataTable& entry)
{
    entry.m_StateText.clear();
    entry.m_Identifier = CSqlIdentifier();
    if (entry.m_Name.empty()) {
        entry.m_State = StateNoName;
        g_CoreModule.FormatResourceString(locale, entry.m_StateText, MsgNoName);
        return;
    }
    COutputLogToRawList messages;
    if (!entry.m_Identifier.ParseIdentifierFromString(entry.m_Name, messages)) {
        entry.m_State = StateInvalidName;
        if (COutputLogToRawList::LogEntry const* first = messages.GetFirstEntry())
            entry.m_StateText = first->m_Text;
        return;
    }
    std::string const& key = entry.m_Identifier.GetValue();
    // The limit applies to the bytes of the parsed name, not to the text as configured: 128 bytes
    // pass, 129 are refused.
    if (key.size() > MaximumNameBytes) {
        entry.m_State = StateNameTooLong;
        g_CoreModule.FormatResourceString(locale, entry.m_StateText, MsgKeyNameTooLong, static_cast<int>(key.size()));
        return;
    }
    // The first request creates the queue. If ids 7 and 9 ask for the same name in that order, 7
    // makes the size 1 and is exposed, while 9 makes it 2 and waits.
    std::list<uint32_t>& tables = m_NameIndex[key];
    tables.push_back(id);
    if (tables.size() == 1) {
        entry.m_State = StateExposed;
        Expose(entry);
    } else {
        entry.m_State = StateNameInUse;
        g_CoreModule.FormatResourceString(locale, entry.m_StateText, MsgNameInUse, entry.m_Name.c_str());
    }
}

void SqlDataSourceCoreDatabaseTable::RemoveFromNameIndex(uint32_t id, SqlDataTable& entry)
{
    // In the other states the id was never queued, so there is nothing to take out.
    if (entry.m_State != StateExposed && entry.m_State != StateNameInUse)
        return;
    auto const found = m_NameIndex.find(entry.m_Identifier.GetValue());
    if (found == m_NameIndex.end())
        return;
    std::list<uint32_t>& tables = found->second;
    // With the queue 7, 9, removing 7 withdraws it and exposes 9; removing 9 just shortens the
    // queue and the schema stays unchanged.
    if (!tables.empty() && tables.front() == id) {
        Unexpose(entry);
        tables.pop_front();
        // The next in line takes the name, and its state says so.
        if (!tables.empty()) {
            // at() finds the entry because an id leaves its queue before its entry is erased from
            // m_Tables.
            SqlDataTable& next = m_Tables.at(tables.front());
            next.m_State = StateExposed;
            next.m_StateText.clear();
            Expose(next);
        }
    } else {
        tables.remove(id);
    }
    // No empty queue stays behind. The reference tables dies with the erase, so this comes last.
    if (tables.empty())
        m_NameIndex.erase(found);
}

void SqlDataSourceCoreDatabaseTable::ProcessDataTableConfigurationChange(CZVLocale const& locale, uint32_t id,
                                                                         std::string const& name,
                                                                         std::string const& remarks,
                                                                         uint32_t rowLimit,
                                                                         UserDefinedDataTable* table)
{
    if (table == nullptr)
        return;
    CZVScopedLock lock(m_SourceLock);
    auto found = m_Tables.find(id);
    if (found == m_Tables.end()) {
        SqlDataTable& entry = m_Tables[id];
        // The fields are filled before the name is entered, since Expose reads the remarks and the
        // table's columns.
        entry.m_Name = name;
        entry.m_Remarks = remarks;
        entry.m_pTable = table;
        table->AddRef();
        EnterInNameIndex(locale, id, entry);
    } else {
        SqlDataTable& entry = found->second;
        if (entry.m_pTable != table) {
            table->AddRef();
            entry.m_pTable->Release();
            entry.m_pTable = table;
        }
        if (entry.m_Name != name) {
            // The old name is left first: the removal relies on the identifier and state that
            // EnterInNameIndex overwrites. A renamed table joins the end of the queue for its new
            // name.
            RemoveFromNameIndex(id, entry);
            entry.m_Name = name;
            entry.m_Remarks = remarks;
            EnterInNameIndex(locale, id, entry);
        } else if (entry.m_Remarks != remarks) {
            entry.m_Remarks = remarks;
            // A waiting table just keeps the new remarks; Expose reads them when its turn comes.
            if (entry.m_State == StateExposed)
                Expose(entry);
        }
    }
    table->SetRecordLimit(rowLimit);
    // The table's log lines name its tag, which the tag database gives it;
    // a table made without a tag is named by its SQL name.
    if (table->GetTableNameForDiagnosticLog().empty())
        table->SetTableNameForDiagnosticLog(name);
}

void SqlDataSourceCoreDatabaseTable::ProcessDataTableNewMetadata(uint32_t id, UserDefinedDataTable* table)
{
    CZVScopedLock lock(m_SourceLock);
    auto const found = m_Tables.find(id);
    // A report from a table that the id no longer stands for is ignored. A table that is not
    // exposed needs nothing here, as its columns are read when it is exposed.
    if (found != m_Tables.end() && found->second.m_pTable == table && found->second.m_State == StateExposed)
        Expose(found->second);
}

void SqlDataSourceCoreDatabaseTable::ProcessDataTableDeletion(uint32_t id)
{
    CZVScopedLock lock(m_SourceLock);
    auto const found = m_Tables.find(id);
    if (found == m_Tables.end())
        return;
    // The name is given up while the entry and its table still exist, because Unexpose needs the
    // identifier.
    RemoveFromNameIndex(id, found->second);
    found->second.m_pTable->Release();
    m_Tables.erase(found);
}

uint16_t SqlDataSourceCoreDatabaseTable::LookupTableState(uint32_t id, std::string& text) const
{
    CZVScopedLock lock(m_SourceLock);
    auto const found = m_Tables.find(id);
    if (found == m_Tables.end()) {
        text = "Table not found in SQL Data Sources!";
        return StateNotFound;
    }
    text = found->second.m_StateText;
    return found->second.m_State;
}

bool SqlDataSourceCoreDatabaseTable::GetExposedIdentifier(uint32_t id, CSqlIdentifier& identifier) const
{
    CZVScopedLock lock(m_SourceLock);
    auto const found = m_Tables.find(id);
    // A waiting table has a parsed identifier too, but the name currently belongs to another
    // table.
    if (found == m_Tables.end() || found->second.m_State != StateExposed)
        return false;
    identifier = found->second.m_Identifier;
    return true;
}

UserDefinedDataTable* SqlDataSourceCoreDatabaseTable::FindUserDefinedDataTable(uint32_t id) const
{
    CZVScopedLock lock(m_SourceLock);
    auto const found = m_Tables.find(id);
    if (found == m_Tables.end())
        return nullptr;
    // The reference is added under the lock, so a deletion on another thread cannot release the
    // table in between. The caller must release it.
    found->second.m_pTable->AddRef();
    return found->second.m_pTable;
}

void SqlDataSourceCoreDatabaseTable::ProcessTagDatabaseShutdown()
{
    CZVScopedLock lock(m_SourceLock);
    for (auto& [id, entry] : m_Tables) {
        // Unexpose is called directly, not through RemoveFromNameIndex, which would expose each
        // waiting table just to withdraw it again.
        if (entry.m_State == StateExposed)
            Unexpose(entry);
        entry.m_pTable->Release();
    }
    m_Tables.clear();
    m_NameIndex.clear();
}

DataTable* SqlDataSourceCoreDatabaseTable::CreateDataTable(CSqlExecuteContextEx&, int id, std::string const& schema,
                                                           std::string const& table) const
{
    // The comparer is an ordering: two names are equal when neither sorts before the other.
    if (!CompareStringNoCase()(schema, SchemaName) && !CompareStringNoCase()(SchemaName, schema)) {
        CZVScopedLock lock(m_SourceLock);
        // The lock is held until the cursor's constructor has added its own reference to the
        // table.
        auto const found = m_NameIndex.find(table);
        if (found != m_NameIndex.end() && !found->second.empty())
            return new SqlDataTableCoreDataTable(id, m_Tables.at(found->second.front()).m_pTable);
    }
    return nullptr;
}

bool SqlDataSourceCoreDatabaseTable::ValidateSqlDataSource(COutputLog& log) const
{
    if (ContainsSchema(SchemaName, true))
        return true;
    log.PrintError("DatabaseTable schema missing from the SqlDataSourceCoreDatabaseTable");
    return false;
}
