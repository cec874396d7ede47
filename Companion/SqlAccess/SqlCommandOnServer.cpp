#include "SqlCommandOnServer.h"

#include "ErrorLog.h"
#include "SqlAccessModule.h"
#include "SqlExecuteContext.h"
#include "ZVTimeZone.h"
#include "SqlStatement.h"

SqlCommandOnServer::SqlCommandOnServer(CDataFormatSettings const* settings, std::string const& userName,
                                       int64_t rowLimit, int32_t typesMappedToVarChar, bool allowUnsigned)
    : m_pSettings(settings), m_UserName(userName), m_RowLimit(rowLimit), m_TypesMappedToVarChar(typesMappedToVarChar),
      m_bAllowUnsigned(allowUnsigned)
{
}

SqlCommandOnServer::~SqlCommandOnServer() = default;

bool SqlCommandOnServer::Prepare(CSqlDataSourceList const& sources, std::string const& sql, bool, COutputLog* log)
{
    m_ParseResult = 0;
    m_SemanticResult = 0;
    m_ExecuteResult = 0;
    m_Rows.clear();
    m_CurrentRow = 0;
    m_pStatement.reset();
    m_pTopLevelTable.reset();
    COutputLogNull quiet;
    CErrorLog errors(log != nullptr ? log : &quiet);
    auto statement = std::make_unique<SqlSelectStatement>();
    m_ParseResult = statement->Parse(sql, errors);
    if (m_ParseResult != SqlSelectStatement::Parsed)
        return false;
    bool const usable = statement->Check(sources, errors);
    m_SemanticResult = usable ? 1 : 2;
    if (usable) {
        TableMetadata const& table = statement->GetTable();
        m_pTopLevelTable = std::make_unique<SqlTable>(table.m_Schema, table.m_TableName);
        m_pStatement = std::move(statement);
    }
    return usable;
}

bool SqlCommandOnServer::Execute(CZVTimeZone const* zone, COutputLog* log, CTagCommandList* tagCommands, uint32_t,
                                 SqlParameterValue const*)
{
    m_ExecuteResult = 0;
    m_Rows.clear();
    m_CurrentRow = 0;
    COutputLogNull quiet;
    CSqlExecuteContextEx context(m_pSettings, zone != nullptr ? zone->GetIANATimeZoneName() : std::string("UTC"),
                                 log != nullptr ? log : &quiet, tagCommands, m_TypesMappedToVarChar,
                                 m_bAllowUnsigned);
    if (!m_pStatement) {
        context.LogError(g_SqlAccessModule, SQL_MSG_NOT_PREPARED);
        return false;
    }
    bool const done = m_pStatement->GetKind() == SqlSelectStatement::Select
                          ? m_pStatement->Execute(context, m_RowLimit, m_Rows)
                          : m_pStatement->ExecuteChange(context);
    if (!done) {
        m_ExecuteResult = 2;
        return false;
    }
    m_ExecuteResult = 1;
    return true;
}

bool SqlCommandOnServer::IsEndOfRows() { return m_CurrentRow == 0 || m_CurrentRow > m_Rows.size(); }

uint32_t SqlCommandOnServer::GetResultColumnCount()
{
    return m_pStatement ? m_pStatement->GetResultColumns().GetColumnCount() : 0;
}

SqlColumn const* SqlCommandOnServer::GetResultColumn(uint32_t column)
{
    return m_pStatement ? m_pStatement->GetResultColumns().GetColumn(column) : nullptr;
}

uint32_t SqlCommandOnServer::GetParameterCount() { return 0; }

bool SqlCommandOnServer::GetParameter(uint32_t, std::string&, CSqlValueType&) { return false; }

uint32_t SqlCommandOnServer::GetResultRowCount() { return static_cast<uint32_t>(m_Rows.size()); }

bool SqlCommandOnServer::MoveToResultRow(uint32_t row)
{
    if (row == 0 || row > m_Rows.size())
        return false;
    m_CurrentRow = row;
    return true;
}

int SqlCommandOnServer::GetResultColumnValue(uint32_t column, CSqlValue& value)
{
    if (m_ExecuteResult != 1)
        return SqlColumnValueNoResultSet;
    if (IsEndOfRows())
        return SqlColumnValueInvalidRow;
    SqlResultRow const& row = m_Rows[m_CurrentRow - 1];
    if (column >= row.size())
        return SqlColumnValueInvalidColumn;
    value = row[column];
    return SqlColumnValueOk;
}
