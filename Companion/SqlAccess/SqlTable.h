#pragma once

// The table a prepared statement reads or changes, as its caller sees it:
// the table's schema and name as the data source spells them.
#include <string>
#include <utility>

class SqlTable {
public:
    SqlTable(std::string schema, std::string name) : m_Schema(std::move(schema)), m_Name(std::move(name)) {}

    std::string const& GetSchemaName() const { return m_Schema; }
    std::string const& GetName() const { return m_Name; }

private:
    std::string m_Schema;
    std::string m_Name;
};
