#pragma once

// The data sources one SQL session sees (at most six), in slot order: finds
// the source and table for a name and serialises the whole catalogue for
// clients. The list holds one reference to each source; it has no lock of
// its own.
#include "CommonModelExport.h"
#include "ZVTimestamp.h"

#include <set>
#include <string>

class CBinaryInput;
class CBinaryOutput;
class COutputLog;
class CSqlColumnList;
class CSqlDataSource;
class CSqlIndexList;
class TableMetadata;

class COMMON_MODEL_API CSqlDataSourceList {
public:
    static constexpr unsigned int MaxDataSources = 6;

    CSqlDataSourceList();
    CSqlDataSourceList(CSqlDataSourceList const&) = delete;
    CSqlDataSourceList& operator=(CSqlDataSourceList const&) = delete;
    ~CSqlDataSourceList();

    // Takes a reference and appends the source; the change time becomes
    // now. False, nothing taken, when all six slots are in use.
    bool AddDataSource(CSqlDataSource* source);
    // Releases every source.
    void Clear();
    unsigned int GetDataSourceCount() const { return m_Count; }
    // The source with one more reference for the caller, null past the end.
    CSqlDataSource* GetDataSourceAtIndex(unsigned int index) const;
    // The first source holding the schema, with one more reference, and its
    // slot; null (index = count) when none does.
    CSqlDataSource* FindDataSourceForSchema(std::string const& schema, bool caseSensitive, unsigned int& index) const;
    // Asks each source in order; the first answer other than 1 (2 or 3)
    // stands with its slot in index. 1 when no source has the schema.
    int FindTable(std::string const& schema, bool schemaCaseSensitive, std::string const& table,
                  bool tableCaseSensitive, unsigned int& index, TableMetadata& metadata, CSqlColumnList* columns,
                  CSqlIndexList* indexes) const;
    // The table without a schema in each source visible without schema (in
    // every source when anySource); 3 at the first find, else 2.
    int FindTable(bool anySource, std::string const& table, bool caseSensitive, unsigned int& index,
                  TableMetadata& metadata, CSqlColumnList* columns, CSqlIndexList* indexes) const;
    void QuerySchemaNames(std::set<std::string>& names) const;
    unsigned int GetTotalTableCount() const;
    void UpdateTimestamp();
    CZVTimestamp const& GetLastChangeTime() const { return m_LastChange; }
    // Validates every source, also after a failure; true when all pass.
    bool ValidateSchemaInformation(COutputLog& log) const;

    // u32 count, then each source's record.
    void Save(CBinaryOutput& out, unsigned short version) const;
    // Releases all sources, then reads new plain sources (visible without
    // schema). More than six sources throw std::length_error.
    void Load(CBinaryInput& in, unsigned short version);

private:
    CSqlDataSource* m_Sources[MaxDataSources];
    unsigned int m_Count;
    CZVTimestamp m_LastChange;
};
