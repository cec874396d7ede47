#include "SqlCommandOnServer.h"

#include "ErrorLog.h"
#include "SqlAccessModule.h"
#include "SqlStatement.h"

namespace {

bool ReportNoExecutor(COutputLog* log)
{
    if (log != nullptr) {
        CErrorLog errors(log);
        errors.LogError(g_SqlAccessModule, SQL_MSG_EXECUTOR_NOT_AVAILABLE);
    }
    return false;
}

} // namespace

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
    m_pStatement.reset();
    COutputLogNull quiet;
    CErrorLog errors(log != nullptr ? log : &quiet);
    auto statement = std::make_unique<SqlSelectStatement>();
    m_ParseResult = statement->Parse(sql, errors);
    if (m_ParseResult != SqlSelectStatement::Parsed)
        return false;
    bool const usable = statement->Check(sources, errors);
    m_SemanticResult = usable ? 1 : 2;
    if (usable)
        m_pStatement = std::move(statement);
    return usable;
}

bool SqlCommandOnServer::Execute(CZVTimeZone const*, COutputLog* log, CTagCommandList*, uint32_t,
                                 SqlParameterValue const*)
{
    return ReportNoExecutor(log);
}

bool SqlCommandOnServer::IsEndOfRows() { return true; }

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

uint32_t SqlCommandOnServer::GetResultRowCount() { return 0; }

bool SqlCommandOnServer::MoveToResultRow(uint32_t) { return false; }

int SqlCommandOnServer::GetResultColumnValue(uint32_t, CSqlValue&) { return SqlColumnValueNoResultSet; }
