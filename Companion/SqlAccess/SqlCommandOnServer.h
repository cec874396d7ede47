#pragma once

// One SQL statement run on the server over the data sources it is prepared
// against, with its result set. Reference counted through SqlCommandBase:
// the creator takes the first reference; the Release that brings the count
// to 0 deletes the statement. One thread uses a statement at a time.
//
// The statement is built with what every execution needs: the data-format
// settings of the user (not owned; it must outlive the statement), the
// user's name, the most rows a statement may materialise, the mask of
// elementary types shown as VarChar and whether unsigned SQL types may be
// shown.
//
// Prepare reads and checks a statement; its result columns and parameters
// are known from then on. Execute reads the rows into the result set; more
// rows than the row limit fail the execution (INT64_MAX: no limit), while
// the client's maximum rows (SetClientAPIMaxRows) only cut the result.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ExecutionPlan.h"
#include "SqlAccessExport.h"
#include "SqlColumnList.h"
#include "SqlCommandBase.h"
#include "SqlTable.h"
#include "SqlValue.h"

class CSqlDataSourceList;
class CSqlExecuteContext;
class CSqlParseContext;
class CTagCommandList;
class CZVTimeZone;
class SqlSelectStatement;
struct SqlParameterValue;

class CErrorLog;
class CValue;

// Converts the value to the type as a bound parameter's value is converted:
// a text for a number is read whole, as a text written to a tag is ('1e1'
// is 10, '2abc' refused, its message in log), and the value has to fit the
// type without loss: within the range of a whole-number type (from REAL or
// LREAL also whole and finite), within REAL's range, a whole number to REAL
// or LREAL only when held exactly. A NULL stays NULL. False, the value
// left unusable, when it does not fit or convert. Lengths of texts are not
// the type's to check.
SQL_ACCESS_API bool ConvertSqlValueToFit(CSqlValue& value, ElementaryType type, CErrorLog& log);
// Whether ConvertSqlValueToFit's rule lets the value (not a text) go to the
// type: the one check of what a type holds, shared by CAST and function
// results (SqlExactValue.h).
SQL_ACCESS_API bool SqlValueFitsType(CValue const& value, ElementaryType type);

class SQL_ACCESS_API SqlCommandOnServer : public SqlCommandBase {
public:
    SqlCommandOnServer(CDataFormatSettings const* settings, std::string const& userName, int64_t rowLimit,
                       int32_t typesMappedToVarChar, bool allowUnsigned);
    // The same over a copy of the settings, kept by the statement: for a
    // statement that may outlive whoever made it (a client's prepared
    // statement outlives its link while an execution still runs).
    SqlCommandOnServer(CDataFormatSettings const& settings, std::string const& userName, int64_t rowLimit,
                       int32_t typesMappedToVarChar, bool allowUnsigned);

    // Parses the statement and checks it against the sources; errors go to
    // the log (which may be null), located in the text (source "SQL"). A
    // text that does not start with a statement keyword gives parse result
    // 0 and no message. The flag is kept for later use.
    bool Prepare(CSqlDataSourceList const& sources, std::string const& sql, bool flag, COutputLog* log);
    // Prepare in two steps, for a statement read from a tokenizer that
    // other statements share (a report template holding several):
    // ParseSQLCommand reads one statement (SqlSelectStatement::ParseShared),
    // BuildExecutionPlan checks it against the sources and makes it ready to
    // execute. Errors go to the log (which may be null), located where the
    // tokenizer's input places them.
    bool ParseSQLCommand(CSqlParseContext& context, COutputLog* log);
    // True for a parsed statement that changes data (INSERT, UPDATE,
    // DELETE): only SELECT reads without writing.
    bool IsDataManipulationStatement() const;
    bool BuildExecutionPlan(CSqlDataSourceList const& sources, COutputLog* log);

    // 0: the text is not a statement.
    int GetParseResult() const { return m_ParseResult; }
    // 1: usable.
    int GetSemanticResult() const { return m_SemanticResult; }
    int GetExecuteResult() const { return m_ExecuteResult; }

    // Runs the prepared statement; an UPDATE of a tag table adds tag
    // commands to the list. Parameters are bound as values: one with a name
    // binds the parameter of that name, one without the parameter at its
    // position; each value is converted to its parameter's type and
    // parameters left unbound are NULL. The time zone (UTC when null) only
    // formats text.
    bool Execute(CZVTimeZone const* zone, COutputLog* log, CTagCommandList* tagCommands, uint32_t parameterCount,
                 SqlParameterValue const* parameters);
    // The single table the prepared statement reads from or changes; null
    // when the statement is not prepared or reads no single table.
    SqlTable const* GetTopLevelSqlTable() const { return m_pTopLevelTable.get(); }
    // At most this many rows are returned by later executions; 0 lifts
    // the cut.
    void SetClientAPIMaxRows(uint32_t rows) { m_ClientMaxRows = rows; }
    // Rows the last execution changed, added or deleted.
    uint32_t GetModifiedRowCount() const { return m_ModifiedRowCount; }
    // The prepared statement's plan (no lines when not prepared); valid
    // until the next Prepare.
    ExecutionPlan const* GetExecutionPlan();

    CDataFormatSettings const* GetDataFormatSettings() const { return m_pSettings; }
    std::string const& GetUserName() const { return m_UserName; }
    int64_t GetRowLimit() const { return m_RowLimit; }
    int32_t GetTypesMappedToVarChar() const { return m_TypesMappedToVarChar; }
    bool GetAllowUnsigned() const { return m_bAllowUnsigned; }

    bool IsEndOfRows() override;
    uint32_t GetResultColumnCount() override;
    SqlColumn const* GetResultColumn(uint32_t column) override;
    uint32_t GetParameterCount() override;
    bool GetParameter(uint32_t index, std::string& name, CSqlValueType& type) override;
    uint32_t GetResultRowCount() override;
    bool MoveToResultRow(uint32_t row) override;
    int GetResultColumnValue(uint32_t column, CSqlValue& value) override;

protected:
    ~SqlCommandOnServer() override;

private:
    bool BindParameters(CSqlExecuteContext& context, uint32_t count, SqlParameterValue const* parameters,
                        std::vector<CSqlValue>& values) const;

private:
    std::unique_ptr<CDataFormatSettings const> m_pOwnSettings;
    CDataFormatSettings const* m_pSettings;
    std::string m_UserName;
    int64_t m_RowLimit;
    int32_t m_TypesMappedToVarChar;
    bool m_bAllowUnsigned;
    int m_ParseResult = 0;
    int m_SemanticResult = 0;
    int m_ExecuteResult = 0;
    void ResetState();

    std::unique_ptr<SqlSelectStatement> m_pParsed;   // parsed, not yet checked
    std::unique_ptr<SqlSelectStatement> m_pStatement;
    std::unique_ptr<SqlTable> m_pTopLevelTable;
    std::vector<std::vector<CSqlValue>> m_Rows;   // the result set, materialised by Execute
    uint32_t m_CurrentRow = 0;                    // from 1; 0 before the first row
    uint32_t m_ClientMaxRows = 0;                 // 0: no cut
    uint32_t m_ModifiedRowCount = 0;
    ExecutionPlan m_Plan;
};
