#pragma once

// The ordered columns of a table or result set; positions are column
// indexes from 0.
#include "CommonModelExport.h"
#include "SqlColumn.h"

#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class COutputLog;
class CSqlIdentifier;

class COMMON_MODEL_API CSqlColumnList {
public:
    // Link version from which the column record no longer carries the
    // catalog, table and schema of the column's table.
    static constexpr unsigned short NoTableNamesVersion = 10;

    CSqlColumnList() = default;
    CSqlColumnList(CSqlColumnList const&) = default;
    CSqlColumnList& operator=(CSqlColumnList const&) = default;
    ~CSqlColumnList() = default;

    // Copies of a column, optionally with a new label.
    void AddColumn(SqlColumn const* column);
    void AddColumn(SqlColumn const* column, std::string const& label);
    // A computed column: the type, flags 1 or 0, the label, no table.
    void AddColumn(CSqlValueType const& type, bool flag, std::string const& label);
    // A column of a table.
    void AddColumn(TableMetadata const* table, char const* name, CSqlValueType const& type, int flags);
    void AddColumn(TableMetadata const* table, std::string const& name, CSqlValueType const& type, int flags);
    // The same with a description of `length` bytes, or as a string.
    void AddColumn(TableMetadata const* table, std::string const& name, char const* description, unsigned int length,
                   CSqlValueType const& type, int flags);
    void AddColumn(TableMetadata const* table, std::string const& name, std::string const& description,
                   CSqlValueType const& type, int flags);
    void AddColumnList(CSqlColumnList const& other);

    unsigned int GetColumnCount() const { return static_cast<unsigned int>(m_Columns.size()); }
    // Null past the end.
    SqlColumn const* GetColumn(unsigned int index) const;
    SqlColumn* GetColumn(unsigned int index);
    void Clear() { m_Columns.clear(); }

    // The first column whose name, else whose label, matches (a regular
    // identifier ignores ASCII case, a delimited one is exact); name and
    // label are tested together per column. Sets its position and whether
    // the label matched.
    bool FindColumn(CSqlIdentifier const& name, unsigned int& index, bool& byLabel) const;
    // Logs every column whose name repeats an earlier one exactly; false
    // when any did.
    bool ValidateSchemaInformation(std::string const& tableName, COutputLog& log) const;

    void SaveColumnList(CBinaryOutput& out, unsigned short version) const;
    // Clears the list and reads it; every column gets `table` as its table.
    // A count that cannot fit in the bytes left throws std::length_error.
    void LoadColumnList(CBinaryInput& in, TableMetadata const* table, unsigned short version);

private:
    std::vector<SqlColumn> m_Columns;
};
