#pragma once

// The ordered indexes of a table.
#include "CommonModelExport.h"
#include "SqlIndex.h"

#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class COutputLog;
class TableMetadata;

class COMMON_MODEL_API CSqlIndexList {
public:
    CSqlIndexList() = default;
    CSqlIndexList(CSqlIndexList const&) = default;
    CSqlIndexList& operator=(CSqlIndexList const&) = default;
    ~CSqlIndexList() = default;

    // An index over one, two or three columns.
    void AddIndex(char const* name, bool unique, unsigned short column);
    void AddIndex(char const* name, bool unique, unsigned short column1, unsigned short column2);
    void AddIndex(char const* name, bool unique, unsigned short column1, unsigned short column2,
                  unsigned short column3);

    // Null past the end.
    SqlIndex const* GetIndex(unsigned int position) const;
    unsigned int GetIndexCount() const { return static_cast<unsigned int>(m_Indexes.size()); }
    void Clear() { m_Indexes.clear(); }

    // The first index that has exactly one column, that column being
    // `column`; false with position 0xFFFFFFFF when there is none.
    bool FindBestIndexForColumn(unsigned int column, unsigned int& position) const;
    // Logs repeated index names and, for the others, column positions at or
    // beyond the column count; false when anything was logged.
    bool ValidateSchemaInformation(std::string const& tableName, unsigned int columnCount, COutputLog& log) const;

    // u16 count; per index the name, the unique flag, u8 n and n u16 columns.
    void SaveIndexList(CBinaryOutput& out, unsigned short version) const;
    // Clears the list and reads it. A count that cannot fit in the bytes
    // left, or an index of more than four columns, throws std::length_error.
    void LoadIndexList(CBinaryInput& in, TableMetadata const* table, unsigned short version);

private:
    void Add(char const* name, bool unique, uint8_t count, unsigned short const* columns);

    std::vector<SqlIndex> m_Indexes;
};
