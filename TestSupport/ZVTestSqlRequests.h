#pragma once

// The SQL requests a client of the host sends: Prepare (type 15) of one
// statement, Execute (type 16) of the prepared statement with its
// parameters, and Drop (type 17) of it. Prepare and Execute hold the
// reply's success flag and messages. A link keeps a bounded number of
// statements: a client that runs many drops each once it is done.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ServerReqTag.h"
#include "TextOutputString.h"
#include "Value.h"

// The reply's success flag and messages, as either request holds them.
class ZVTestSqlRequest : public ServerReqTag {
public:
    ZVTestSqlRequest() : ServerReqTag(0, "") {}
    // The messages as one text, each followed by "\n".
    std::string Messages() const
    {
        std::string text;
        GetErrorText(text);
        return text;
    }
};

// SQL Prepare of one statement: its id.
class ZVTestSqlPrepare : public ZVTestSqlRequest {
public:
    explicit ZVTestSqlPrepare(std::string sql) : m_Sql(std::move(sql)) {}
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

// SQL Execute of a prepared statement with its parameters (bound by
// position): the number of rows it modified and the rows it returned.
class ZVTestSqlExecute : public ZVTestSqlRequest {
public:
    explicit ZVTestSqlExecute(uint32_t id, std::vector<CValue> parameters = {})
        : m_Id(id), m_Parameters(std::move(parameters))
    {
    }
    uint16_t GetType() const override { return 16; }
    char const* GetTypeName() const override { return "SQL Execute"; }
    bool SaveRequest(uint16_t version, CBinaryOutput& out) override
    {
        out << m_Id << uint32_t(0) << static_cast<uint32_t>(m_Parameters.size());
        for (CValue const& parameter : m_Parameters) {
            out << std::string();
            parameter.SaveValue(version, out);
        }
        return true;
    }
    bool LoadReply(uint16_t version, uint32_t, CBinaryInput& in) override
    {
        ReadSuccessFlagAndErrorLog(in);
        if (m_bSuccess) {
            uint32_t rows = 0, columns = 0;
            in >> m_Modified >> rows >> columns;
            m_Rows.assign(rows, std::vector<CValue>(columns));
            for (auto& row : m_Rows)
                for (CValue& cell : row)
                    cell.LoadValue(version, in);
        }
        m_bComplete = true;
        return true;
    }
    // The rows, each as the texts of its columns (as literals) joined by "|".
    std::vector<std::string> TextRows() const
    {
        std::vector<std::string> lines;
        for (auto const& row : m_Rows) {
            std::string line;
            for (size_t c = 0; c < row.size(); ++c) {
                CTextOutputString text;
                row[c].GetAsText(nullptr, text);
                line += (c > 0 ? "|" : "") + text.GetString();
            }
            lines.push_back(line);
        }
        return lines;
    }

    uint32_t m_Modified = 0;
    std::vector<std::vector<CValue>> m_Rows;

private:
    uint32_t m_Id;
    std::vector<CValue> m_Parameters;
};

// SQL Drop of a prepared statement: whether the link held it.
class ZVTestSqlDrop : public ServerReqTag {
public:
    explicit ZVTestSqlDrop(uint32_t id) : ServerReqTag(0, ""), m_Id(id) {}
    uint16_t GetType() const override { return 17; }
    char const* GetTypeName() const override { return "SQL Drop"; }
    bool SaveRequest(uint16_t, CBinaryOutput& out) override
    {
        out << m_Id;
        return true;
    }
    bool LoadReply(uint16_t, uint32_t, CBinaryInput& in) override
    {
        in >> m_bDropped;
        m_bComplete = true;
        return true;
    }
    bool m_bDropped = false;

private:
    uint32_t m_Id;
};
