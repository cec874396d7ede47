/*
 * Keeps table descriptions grouped by schema and answers lookups, listings, checks and binary
 * transfer from them. The methods that touch the maps take m_Lock; lookups hand out copies, while
 * AddSqlTable returns a reference into the map that outlives the lock. Some of them call others
 * that lock again, so the lock must be re-entrant on one thread. Columns point to the metadata of
 * the table entry that holds them, which is why copying an entry redirects those pointers.
 */
#include "SqlDataSource.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "OutputLog.h"
#include "ZVScopedLock.h"
#include "InputBytesLeft.h"

#include <strings.h>
#include <utility>

namespace {

void CopyTable(CSqlDataSource::TableInformation const& info, TableMetadata& metadata, CSqlColumnList* columns,
               CSqlIndexList* indexes)
{
    metadata = info.m_Metadata;
    if (columns != nullptr)
        *columns = info.m_Columns;
    if (indexes != nullptr)
        *indexes = info.m_Indexes;
}

unsigned int CountVisible(CSqlDataSource::TableMap const& tables)
{
    unsigned int count = 0;
    for (auto const& entry : tables) {
        // Hidden tables are left out of the counts, though FindTable still returns them.
        if (!entry.second.m_Metadata.m_bHidden)
            ++count;
    }
    return count;
}

} // namespace

CSqlDataSource::TableInformation::TableInformation() : m_Type(SqlTableTypeTable)
{
}

// A plain member copy would leave the columns pointing into the other object's metadata, which
// dangles once that object is gone.
CSqlDataSource::TableInformation::TableInformation(TableInformation const& other)
    : m_Metadata(other.m_Metadata), m_Type(other.m_Type), m_Columns(other.m_Columns), m_Indexes(other.m_Indexes)
{
    for (unsigned int i = 0; i < m_Columns.GetColumnCount(); ++i) {
        SqlColumn* column = m_Columns.GetColumn(i);
        if (column->m_pTable == &other.m_Metadata)
            column->m_pTable = &m_Metadata;
    }
}

CSqlDataSource::TableInformation& CSqlDataSource::TableInformation::operator=(TableInformation const& other)
{
    if (this != &other) {
        m_Metadata = other.m_Metadata;
        m_Type = other.m_Type;
        m_Columns = other.m_Columns;
        m_Indexes = other.m_Indexes;
        for (unsigned int i = 0; i < m_Columns.GetColumnCount(); ++i) {
            SqlColumn* column = m_Columns.GetColumn(i);
            if (column->m_pTable == &other.m_Metadata)
                column->m_pTable = &m_Metadata;
        }
    }
    return *this;
}

CSqlDataSource::TableInformation::~TableInformation() = default;

bool CSqlDataSource::CompareStringNoCase::operator()(std::string const& a, std::string const& b) const
{
    // Ignores case, so Tags and TAGS are the same key, and the spelling stored first stays as the
    // key.
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

CSqlDataSource::CSqlDataSource(bool visibleWithoutSchema) : m_bVisibleWithoutSchema(visibleWithoutSchema)
{
}

CSqlDataSource::~CSqlDataSource() = default;

// Takes over the schemas only; the reference count and the visibility flag stay as they were.
CSqlDataSource& CSqlDataSource::operator=(CSqlDataSource const& other)
{
    if (this == &other)
        return *this;
    // Copy under the other source's lock, then install under this one's: no
    // two source locks are ever held together.
    SchemaMap copy;
    {
        CZVScopedLock lock(other.m_Lock);
        copy = other.m_Schemas;
    }
    CZVScopedLock lock(m_Lock);
    // Swapping moves no entries, so the column pointers set during the copy remain right. The old
    // content ends up in copy, which is destroyed after the lock is released.
    m_Schemas.swap(copy);
    return *this;
}

void CSqlDataSource::AddRef()
{
    m_RefCount.Increment();
}

void CSqlDataSource::Release()
{
    if (m_RefCount.Decrement() == 0)
        delete this;
}

DataTable* CSqlDataSource::CreateDataTable(CSqlExecuteContextEx& /*context*/, int /*id*/,
                                           std::string const& /*schema*/, std::string const& /*table*/) const
{
    return nullptr;
}

// Passes without a check; ValidateSchemaInformation starts from this answer and asks for it with
// the lock held.
bool CSqlDataSource::ValidateSqlDataSource(COutputLog& /*log*/) const
{
    return true;
}

// Registers a table or resets an existing one: a repeat call sets names, flags and type anew but
// keeps the description, columns and indexes already there. The reference stays valid while other
// tables are added, since map entries do not move, and ends when the entry is removed or the
// source is assigned to.
CSqlDataSource::TableInformation& CSqlDataSource::AddSqlTable(std::string const& schema, std::string const& table,
                                                              SqlTableType type)
{
    CZVScopedLock lock(m_Lock);
    TableMap& tables = m_Schemas[schema];
    TableInformation* info = CreateTableInSchema(tables, table);
    if (info == nullptr)
        info = &tables.find(table)->second;
    TableMetadata& metadata = info->m_Metadata;
    metadata.m_Catalog = "TagDB";
    metadata.m_Schema = schema;
    metadata.m_TableName = table;
    metadata.m_bUpdateAllowed = false;
    metadata.m_bInsertAndDeleteAllowed = false;
    metadata.m_bHidden = false;
    info->m_Type = type;
    return *info;
}

CSqlDataSource::TableInformation* CSqlDataSource::CreateTableInSchema(TableMap& tables, std::string const& table)
{
    CZVScopedLock lock(m_Lock);
    // An existing table is left untouched, and null tells the caller that nothing was created.
    auto const inserted = tables.emplace(table, TableInformation());
    return inserted.second ? &inserted.first->second : nullptr;
}

void CSqlDataSource::AddSqlSchema(std::string const& schema)
{
    CZVScopedLock lock(m_Lock);
    m_Schemas[schema];
}

void CSqlDataSource::PutSqlTable(std::string const& schema, std::string const& table, TableInformation const& info)
{
    CZVScopedLock lock(m_Lock);
    // Creates the schema if needed and replaces the whole entry; the assignment points the columns
    // at the stored metadata.
    m_Schemas[schema][table] = info;
}

bool CSqlDataSource::RemoveSqlTable(std::string const& schema, std::string const& table)
{
    CZVScopedLock lock(m_Lock);
    auto const found = m_Schemas.find(schema);
    // The schema itself stays, even when its last table goes.
    return found != m_Schemas.end() && found->second.erase(table) > 0;
}

bool CSqlDataSource::ContainsSchema(std::string const& schema, bool caseSensitive) const
{
    CZVScopedLock lock(m_Lock);
    auto const found = m_Schemas.find(schema);
    // The lookup ignores case, so an exact match needs this second comparison with the stored
    // spelling.
    return found != m_Schemas.end() && (!caseSensitive || found->first == schema);
}

// Returns 1 for a missing schema, 2 for a missing table and 3 when found; the outputs are written
// only for 3. With a stored table Tags, asking for TAGS gives 3, or 2 when tableCaseSensitive is
// set.
int CSqlDataSource::FindTable(std::string const& schema, bool schemaCaseSensitive, std::string const& table,
                              bool tableCaseSensitive, TableMetadata& metadata, CSqlColumnList* columns,
                              CSqlIndexList* indexes) const
{
    CZVScopedLock lock(m_Lock);
    auto const foundSchema = m_Schemas.find(schema);
    if (foundSchema == m_Schemas.end() || (schemaCaseSensitive && foundSchema->first != schema))
        return 1;
    auto const foundTable = foundSchema->second.find(table);
    if (foundTable == foundSchema->second.end() || (tableCaseSensitive && foundTable->first != table))
        return 2;
    CopyTable(foundTable->second, metadata, columns, indexes);
    return 3;
}

// With no schema given, every schema is searched; 0 means that none holds the name in any
// spelling.
int CSqlDataSource::FindTable(std::string const& table, bool caseSensitive, TableMetadata& metadata,
                              CSqlColumnList* columns, CSqlIndexList* indexes) const
{
    CZVScopedLock lock(m_Lock);
    int result = 0;
    for (auto const& schema : m_Schemas) {
        auto const found = schema.second.find(table);
        if (found == schema.second.end())
            continue;
        if (caseSensitive && found->first != table) {
            result = 2;
            continue;
        }
        CopyTable(found->second, metadata, columns, indexes);
        result = 3;
    }
    return result;
}

unsigned int CSqlDataSource::GetTableCount() const
{
    CZVScopedLock lock(m_Lock);
    unsigned int count = 0;
    for (auto const& schema : m_Schemas)
        count += CountVisible(schema.second);
    return count;
}

unsigned int CSqlDataSource::GetCountOfTablesInSchema(std::string const& schema) const
{
    CZVScopedLock lock(m_Lock);
    auto const found = m_Schemas.find(schema);
    return found != m_Schemas.end() ? CountVisible(found->second) : 0;
}

// Adds to the caller's set without clearing it, so names from several sources can be gathered.
// Schemas with no visible table are included.
void CSqlDataSource::QuerySchemaNames(std::set<std::string>& names) const
{
    CZVScopedLock lock(m_Lock);
    for (auto const& schema : m_Schemas)
        names.insert(schema.first);
}

// Appends to the vector without clearing it. The columns of each copy point to that copy's own
// metadata, because the copy constructor redirects them.
void CSqlDataSource::QueryTables(std::vector<TableInformation>& tables) const
{
    CZVScopedLock lock(m_Lock);
    for (auto const& schema : m_Schemas)
        for (auto const& table : schema.second)
            if (!table.second.m_Metadata.m_bHidden)
                tables.push_back(table.second);
}

bool CSqlDataSource::ValidateSchemaInformation(COutputLog& log) const
{
    CZVScopedLock lock(m_Lock);
    bool valid = ValidateSqlDataSource(log);
    // Goes on after a failure so that the log gets the problems of all tables, hidden ones too.
    for (auto const& schema : m_Schemas) {
        for (auto const& table : schema.second) {
            TableInformation const& info = table.second;
            if (!info.m_Columns.ValidateSchemaInformation(table.first, log))
                valid = false;
            if (!info.m_Indexes.ValidateSchemaInformation(table.first, info.m_Columns.GetColumnCount(), log))
                valid = false;
        }
    }
    return valid;
}

void CSqlDataSource::Save(CBinaryOutput& out, unsigned short version) const
{
    CZVScopedLock lock(m_Lock);
    // Counts hidden tables as well, since they are written below; GetTableCount would give too
    // few. Schemas without tables leave no trace in the output.
    unsigned int count = 0;
    for (auto const& schema : m_Schemas)
        count += static_cast<unsigned int>(schema.second.size());
    out << count;
    for (auto const& schema : m_Schemas) {
        for (auto const& table : schema.second) {
            TableInformation const& info = table.second;
            TableMetadata const& metadata = info.m_Metadata;
            if (version >= TableTypeVersion)
                out << static_cast<unsigned char>(info.m_Type);
            out << metadata.m_Catalog << metadata.m_Schema << metadata.m_TableName << metadata.m_Description;
            // Older formats carry a single read-only flag, the inverse of the update flag, and no
            // insert and delete right.
            if (version >= InsertDeleteVersion)
                out << metadata.m_bUpdateAllowed << metadata.m_bInsertAndDeleteAllowed;
            else
                out << !metadata.m_bUpdateAllowed;
            if (version >= HiddenVersion)
                out << metadata.m_bHidden;
            info.m_Columns.SaveColumnList(out, version);
            if (version >= IndexListVersion)
                info.m_Indexes.SaveIndexList(out, version);
        }
    }
}

// Merges into the current content instead of replacing it: a table read under an existing name is
// reset, the others stay.
void CSqlDataSource::Load(CBinaryInput& in, unsigned short version)
{
    CZVScopedLock lock(m_Lock);
    unsigned int count = 0;
    in >> count;
    // Four strings, one flag and a column count at the least.
    RequireInputEntries(in, count, 4 + 1 + 4, "too many tables");
    for (unsigned int i = 0; i < count; ++i) {
        unsigned char type = SqlTableTypeTable;
        if (version >= TableTypeVersion)
            in >> type;
        std::string catalog;
        std::string schema;
        std::string table;
        std::string description;
        in >> catalog >> schema >> table >> description;
        bool updateAllowed = false;
        bool insertAndDeleteAllowed = false;
        if (version >= InsertDeleteVersion) {
            in >> updateAllowed >> insertAndDeleteAllowed;
        } else {
            bool readOnly = false;
            in >> readOnly;
            // Insert and delete stay disallowed here, as the old flag says nothing about them.
            updateAllowed = !readOnly;
        }
        bool hidden = false;
        if (version >= HiddenVersion)
            in >> hidden;

        // Added before its columns are read, because they need the address of the metadata in the
        // map. AddSqlTable also resets the flags, so the values read must be set after it.
        TableInformation& info = AddSqlTable(schema, table, static_cast<SqlTableType>(type));
        info.m_Metadata.m_Description = description;
        info.m_Metadata.m_bUpdateAllowed = updateAllowed;
        info.m_Metadata.m_bInsertAndDeleteAllowed = insertAndDeleteAllowed;
        info.m_Metadata.m_bHidden = hidden;
        info.m_Columns.LoadColumnList(in, &info.m_Metadata, version);
        if (version >= IndexListVersion)
            info.m_Indexes.LoadIndexList(in, &info.m_Metadata, version);
    }
}
