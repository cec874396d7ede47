#pragma once

// A column of a table or result set, with the table it belongs to (not
// owned; null for columns computed by an expression).
#include "CommonModelExport.h"
#include "SqlColumnBase.h"

class TableMetadata;

class COMMON_MODEL_API SqlColumn : public SqlColumnBase {
public:
    SqlColumn() : m_pTable(nullptr) {}
    SqlColumn(TableMetadata const* table, CSqlValueType const& type, int32_t flags, std::string const& label,
              std::string const& name, std::string const& description)
        : SqlColumnBase(type, flags, label, name, description), m_pTable(table)
    {
    }
    SqlColumn(SqlColumn const&) = default;
    SqlColumn& operator=(SqlColumn const&) = default;
    ~SqlColumn() override;

    TableMetadata const* m_pTable;
};
