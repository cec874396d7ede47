#pragma once

// The catalogue of one provider of SQL tables: its schemas and, per schema,
// its tables with their metadata, columns and indexes. Providers derive from
// it and hand the statement executor table objects through
// CreateDataTable; clients receive the catalogue serialised and rebuild it
// as plain data sources.
//
// Reference counted: the holder whose Release brings the count to 0 deletes
// the source. Every operation on the maps holds the source's own recursive
// lock for its whole run.
#include "CommonModelExport.h"
#include "SqlColumnList.h"
#include "SqlIndexList.h"
#include "TableMetadata.h"
#include "ZVCriticalSection.h"
#include "ZVRefCount.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class COutputLog;
class CSqlExecuteContextEx;
class DataTable;

// The kind of a table as sent to clients: a table, or a view that reads
// other tables.
enum SqlTableType : uint8_t {
    SqlTableTypeTable = 0,
    SqlTableTypeView = 1,
};

class COMMON_MODEL_API CSqlDataSource {
public:
    // Link versions from which the data-source record carries each field.
    static constexpr unsigned short TableTypeVersion = 11;
    static constexpr unsigned short HiddenVersion = 34;
    static constexpr unsigned short IndexListVersion = 39;
    static constexpr unsigned short InsertDeleteVersion = 43;

    struct COMMON_MODEL_API TableInformation {
        TableInformation();
        // Copies re-point the columns that belonged to the other entry's
        // metadata at their own metadata.
        TableInformation(TableInformation const& other);
        TableInformation& operator=(TableInformation const& other);
        ~TableInformation();

        TableMetadata m_Metadata;
        SqlTableType m_Type;
        CSqlColumnList m_Columns;
        CSqlIndexList m_Indexes;
    };

    // Orders names ignoring ASCII case.
    struct COMMON_MODEL_API CompareStringNoCase {
        bool operator()(std::string const& a, std::string const& b) const;
    };

    using TableMap = std::map<std::string, TableInformation, CompareStringNoCase>;
    using SchemaMap = std::map<std::string, TableMap, CompareStringNoCase>;

    // The count starts at 0: the creator takes the first reference.
    explicit CSqlDataSource(bool visibleWithoutSchema);
    CSqlDataSource(CSqlDataSource const&) = delete;
    // Copies the schema maps, holding the other source's lock while reading.
    CSqlDataSource& operator=(CSqlDataSource const& other);

    void AddRef();
    void Release();
    bool IsVisibleWithoutSchema() const { return m_bVisibleWithoutSchema; }

    // A new data table over the named table for one execution (owned by the
    // caller); the base has none.
    virtual DataTable* CreateDataTable(CSqlExecuteContextEx& context, int id, std::string const& schema,
                                       std::string const& table) const;
    // The provider's own checks; the base accepts.
    virtual bool ValidateSqlDataSource(COutputLog& log) const;

    // The table's entry, created with its schema when absent: catalog
    // "TagDB", the names and type set, the three flags cleared; the columns
    // and indexes of an existing table are kept.
    TableInformation& AddSqlTable(std::string const& schema, std::string const& table, SqlTableType type);
    // An empty entry under the name, or null when the name is taken.
    TableInformation* CreateTableInSchema(TableMap& tables, std::string const& table);

    bool ContainsSchema(std::string const& schema, bool caseSensitive) const;
    // 1 schema not found, 2 table not found, 3 found (metadata copied, and
    // columns and indexes when asked for). A case-sensitive search treats a
    // name stored with other case as not found.
    int FindTable(std::string const& schema, bool schemaCaseSensitive, std::string const& table,
                  bool tableCaseSensitive, TableMetadata& metadata, CSqlColumnList* columns,
                  CSqlIndexList* indexes) const;
    // The table in any schema: 0 when no schema holds the name, else the
    // answer (3, or 2 for other case when case-sensitive) and copies of the
    // last schema in order that holds it.
    int FindTable(std::string const& table, bool caseSensitive, TableMetadata& metadata, CSqlColumnList* columns,
                  CSqlIndexList* indexes) const;

    // Tables that are not hidden, in all schemas or in one (0 when absent).
    unsigned int GetTableCount() const;
    unsigned int GetCountOfTablesInSchema(std::string const& schema) const;
    void QuerySchemaNames(std::set<std::string>& names) const;
    // Appends copies of the tables that are not hidden, by schema and then
    // table name.
    void QueryTables(std::vector<TableInformation>& tables) const;
    // ValidateSqlDataSource, then the column and index checks of every
    // table; true when all pass.
    bool ValidateSchemaInformation(COutputLog& log) const;

    // Tables that come and go while the source is in use (user-defined data
    // tables), each change under the source's lock.
    // The schema, empty when it is new.
    void AddSqlSchema(std::string const& schema);
    // Adds the table, or replaces the one of that name, whole.
    void PutSqlTable(std::string const& schema, std::string const& table, TableInformation const& info);
    // False when the schema holds no such table.
    bool RemoveSqlTable(std::string const& schema, std::string const& table);

    void Save(CBinaryOutput& out, unsigned short version) const;
    // Adds or overwrites every table of the record. A table count that
    // cannot fit in the bytes left throws std::length_error.
    void Load(CBinaryInput& in, unsigned short version);

protected:
    virtual ~CSqlDataSource();

private:
    bool m_bVisibleWithoutSchema;
    SchemaMap m_Schemas;
    mutable CZVCriticalSection m_Lock;
    CZVRefCount m_RefCount;
};
