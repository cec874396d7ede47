#pragma once

// How a prepared statement reaches its rows, one line per table it reads:
// "Lookup <schema>.<table> by index <name> (<columns>)", "Range
// <schema>.<table> on <column>" or "Scan <schema>.<table>".
#include <string>
#include <vector>

#include "SqlAccessExport.h"

class CTextOutput;

class SQL_ACCESS_API ExecutionPlan {
public:
    ExecutionPlan() = default;
    explicit ExecutionPlan(std::vector<std::string> lines) : m_Lines(std::move(lines)) {}

    // Writes the lines, each ended by a new line.
    void GetPlan(CTextOutput& out) const;
    std::vector<std::string> const& GetLines() const { return m_Lines; }

private:
    std::vector<std::string> m_Lines;
};
