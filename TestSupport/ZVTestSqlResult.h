#pragma once

// The rows of an executed statement's result as text, one line per row with
// the columns' display texts joined by "|" and "NULL" for a NULL value.
#include <cstdint>
#include <string>
#include <vector>

#include "SqlCommandBase.h"
#include "SqlValue.h"
#include "TextOutputString.h"

inline std::vector<std::string> ZVTestSqlResultRows(SqlCommandBase& command)
{
    std::vector<std::string> rows;
    for (uint32_t r = 1; command.MoveToResultRow(r); ++r) {
        std::string line;
        for (uint32_t c = 0; c < command.GetResultColumnCount(); ++c) {
            CSqlValue value;
            command.GetResultColumnValue(c, value);
            CTextOutputString text;
            if (value.IsNull())
                text.Print("NULL");
            else
                value.GetDisplayText(nullptr, text);
            line += (c > 0 ? "|" : "") + text.GetString();
        }
        rows.push_back(line);
    }
    return rows;
}
