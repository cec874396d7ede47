#pragma once

// The SQL requests a client of the host sends, for the host's own tests:
// Prepare (type 15) of one statement and Execute (type 16) of the prepared
// statement, its rows as text.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ServerReqTag.h"
#include "TextOutputString.h"
#include "Value.h"

namespace host_process {

// SQL Prepare of one statement: its id.
class SqlPrepare : public ServerReqTag {
public:
    explicit SqlPrepare(std::string sql) : ServerReqTag(0, ""), m_Sql(std::move(sql)) {}
    uint16_t GetType() const override { return 15; }
    char const* GetTypeName() const override { return "SQL Prepare"; }
    bool SaveRequest(uint16_t, CBinaryOutput& out) override
    {
        out << m_Sql << int32_t(0) << true;
        return true;
    }
    bool LoadReply(uint16_t, uint32_t, CBinaryInput& in) override
    {
        ReadSuccessFlagAndErrorLog(in);
        in >> m_Id;
        m_bComplete = true;
        return true;
    }
    uint32_t m_Id = 0;

private:
    std::string m_Sql;
};

// SQL Execute of a prepared statement: its rows, each as the texts of its
// columns (as literals) joined by "|".
class SqlExecute : public ServerReqTag {
public:
    explicit SqlExecute(uint32_t id) : ServerReqTag(0, ""), m_Id(id) {}
    uint16_t GetType() const override { return 16; }
    char const* GetTypeName() const override { return "SQL Execute"; }
    bool SaveRequest(uint16_t, CBinaryOutput& out) override
    {
        out << m_Id << uint32_t(0) << uint32_t(0);
        return true;
    }
    bool LoadReply(uint16_t version, uint32_t, CBinaryInput& in) override
    {
        ReadSuccessFlagAndErrorLog(in);
        if (m_bSuccess) {
            uint32_t modified = 0, rows = 0, columns = 0;
            in >> modified >> rows >> columns;
            for (uint32_t r = 0; r < rows; ++r) {
                std::string row;
                for (uint32_t c = 0; c < columns; ++c) {
                    CValue value;
                    value.LoadValue(version, in);
                    CTextOutputString text;
                    value.GetAsText(nullptr, text);
                    row += (c > 0 ? "|" : "") + text.GetString();
                }
                m_Rows.push_back(row);
            }
        }
        m_bComplete = true;
        return true;
    }
    std::vector<std::string> m_Rows;

private:
    uint32_t m_Id;
};

}  // namespace host_process
