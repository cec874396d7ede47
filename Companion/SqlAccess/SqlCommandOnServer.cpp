#include "SqlCommandOnServer.h"

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>

#include "DataFormatSettings.h"
#include "ErrorLog.h"
#include "SqlParameterValue.h"
#include "SqlAccessModule.h"
#include "SqlExecuteContext.h"
#include "ZVTimeZone.h"
#include "SqlStatement.h"

namespace {

// A whole number as a sign and a magnitude, so that any 64-bit value of
// either signedness compares with any bound.
struct WholeNumber {
    bool m_bNegative = false;
    uint64_t m_Magnitude = 0;
};

// The integer, bit-string and real types: a text given for one of them is
// read as a number.
bool IsNumberType(ElementaryType type)
{
    return (type >= ET_SINT && type <= ET_LWORD) || type == ET_REAL || type == ET_LREAL;
}

bool IsTimePoint(ElementaryType type)
{
    return type == ET_TIME_OF_DAY || type == ET_DATE || type == ET_DATE_AND_TIME;
}

// The number a value of an integer, bit-string, BOOL or date and time type
// stores; false for the other types.
bool StoredNumber(CValue const& value, WholeNumber& number)
{
    int64_t signedValue = 0;
    switch (value.GetType()) {
    case ET_SINT: signedValue = value.GetSINT(); break;
    case ET_INT: signedValue = value.GetINT(); break;
    case ET_DINT: signedValue = value.GetDINT(); break;
    case ET_LINT:
    case ET_TIME: signedValue = value.GetLINT(); break;
    case ET_BOOL: number.m_Magnitude = value.GetBool() ? 1 : 0; return true;
    case ET_USINT:
    case ET_BYTE: number.m_Magnitude = value.GetUSINT(); return true;
    case ET_UINT:
    case ET_WORD: number.m_Magnitude = value.GetUINT(); return true;
    case ET_UDINT:
    case ET_DWORD:
    case ET_TIME_OF_DAY:
    case ET_DATE: number.m_Magnitude = value.GetUDINT(); return true;
    case ET_ULINT:
    case ET_LWORD:
    case ET_DATE_AND_TIME: number.m_Magnitude = value.GetULINT(); return true;
    default: return false;
    }
    number.m_bNegative = signedValue < 0;
    number.m_Magnitude = number.m_bNegative ? 0 - static_cast<uint64_t>(signedValue) : uint64_t(signedValue);
    return true;
}

// The range of a type stored as a whole number: the magnitude of its least
// value (0 for the unsigned types) and its greatest value. False for the
// other types.
bool WholeRange(ElementaryType type, uint64_t& leastMagnitude, uint64_t& greatest)
{
    leastMagnitude = 0;
    switch (type) {
    case ET_BOOL: greatest = 1; return true;
    case ET_SINT: leastMagnitude = 128; greatest = 127; return true;
    case ET_USINT:
    case ET_BYTE: greatest = UINT8_MAX; return true;
    case ET_INT: leastMagnitude = 32768; greatest = INT16_MAX; return true;
    case ET_UINT:
    case ET_WORD: greatest = UINT16_MAX; return true;
    case ET_DINT: leastMagnitude = 2147483648u; greatest = INT32_MAX; return true;
    case ET_UDINT:
    case ET_DWORD:
    case ET_DATE: greatest = UINT32_MAX; return true;
    case ET_LINT:
    case ET_TIME: leastMagnitude = uint64_t(INT64_MAX) + 1; greatest = INT64_MAX; return true;
    case ET_ULINT:
    case ET_LWORD:
    case ET_DATE_AND_TIME: greatest = UINT64_MAX; return true;
    case ET_TIME_OF_DAY: greatest = 86399999; return true;
    default: return false;
    }
}

// Whether a bound value converts to the parameter's type without losing
// it, as a text holding the same number would: within the bounds of a type
// stored as a whole number (and, from REAL or LREAL, whole and finite), or
// within REAL's range; a whole number to REAL or LREAL only when held
// exactly, and so does a whole LREAL to REAL. The date and time-of-day
// types convert among themselves by meaning (a timestamp's date, a date's midnight); only a
// timestamp's day can lie beyond the dates a DATE counts. Texts are checked
// by their own conversion.
bool FitsParameterType(CValue const& value, ElementaryType target)
{
    ElementaryType const own = value.GetType();
    if (own == target)
        return own != ET_TIME_OF_DAY || value.GetUDINT() < 86400000;
    if (IsTimePoint(own) && IsTimePoint(target))
        return own != ET_DATE_AND_TIME || target != ET_DATE || value.GetULINT() / 86400000 <= UINT32_MAX;
    bool const real = own == ET_REAL || own == ET_LREAL;
    double const x = own == ET_REAL ? double(value.GetREAL()) : own == ET_LREAL ? value.GetLREAL() : 0.0;
    WholeNumber number;
    if ((target == ET_REAL || target == ET_LREAL) && own >= ET_SINT && own <= ET_LWORD && StoredNumber(value, number)) {
        // A whole number reaches a floating-point type only when it holds
        // it exactly, as a tag command has it: Int64 2^53 + 1 is no Double,
        // 2^24 + 1 no single (either would become its even neighbour).
        int const significand = target == ET_REAL ? 24 : 53;
        return number.m_Magnitude == 0 ||
               (number.m_Magnitude >> std::countr_zero(number.m_Magnitude)) >> significand == 0;
    }
    if (target == ET_REAL) {
        if (!real || !std::isfinite(x))
            return true;
        if (!std::isfinite(float(x)))
            return false;
        // A whole number within the 64-bit integers' reach goes to REAL
        // only when a single holds it exactly, as it does when it comes as
        // an integer (an LREAL 16777217 is refused like a DINT 16777217); a
        // fraction, or a number beyond 2^64, becomes the nearest single.
        return x != std::trunc(x) || std::fabs(x) >= 18446744073709551616.0 || double(float(x)) == x;
    }
    uint64_t leastMagnitude = 0, greatest = 0;
    if (!WholeRange(target, leastMagnitude, greatest))
        return true;
    if (real) {
        // 2^64 and beyond fit no 64-bit magnitude.
        if (!std::isfinite(x) || std::trunc(x) != x || std::fabs(x) >= 18446744073709551616.0)
            return false;
        number.m_bNegative = x < 0;
        number.m_Magnitude = uint64_t(std::fabs(x));
    } else if (!StoredNumber(value, number)) {
        return true;
    }
    return number.m_bNegative ? number.m_Magnitude <= leastMagnitude : number.m_Magnitude <= greatest;
}

} // namespace

bool SqlValueFitsType(CValue const& value, ElementaryType type) { return FitsParameterType(value, type); }

bool ConvertSqlValueToFit(CSqlValue& value, ElementaryType type, CErrorLog& log)
{
    if (value.IsNull())
        return true;
    CErrorLogToNull quiet;
    return (!IsNumberType(type) || value.ChangeTextToNumber(log, ErrorLocationNull())) &&
           FitsParameterType(value, type) && value.ChangeType(quiet, ErrorLocationNull(), type);
}

SqlCommandOnServer::SqlCommandOnServer(CDataFormatSettings const* settings, std::string const& userName,
                                       int64_t rowLimit, int32_t typesMappedToVarChar, bool allowUnsigned)
    : m_pSettings(settings), m_UserName(userName), m_RowLimit(rowLimit), m_TypesMappedToVarChar(typesMappedToVarChar),
      m_bAllowUnsigned(allowUnsigned)
{
}

SqlCommandOnServer::SqlCommandOnServer(CDataFormatSettings const& settings, std::string const& userName,
                                       int64_t rowLimit, int32_t typesMappedToVarChar, bool allowUnsigned)
    : SqlCommandOnServer(nullptr, userName, rowLimit, typesMappedToVarChar, allowUnsigned)
{
    m_pOwnSettings = std::make_unique<CDataFormatSettings const>(settings);
    m_pSettings = m_pOwnSettings.get();
}

SqlCommandOnServer::~SqlCommandOnServer() = default;

void SqlCommandOnServer::ResetState()
{
    m_ParseResult = 0;
    m_SemanticResult = 0;
    m_ExecuteResult = 0;
    m_Rows.clear();
    m_CurrentRow = 0;
    m_ModifiedRowCount = 0;
    m_Plan = ExecutionPlan();
    m_pParsed.reset();
    m_pStatement.reset();
    m_pTopLevelTable.reset();
}

bool SqlCommandOnServer::Prepare(CSqlDataSourceList const& sources, std::string const& sql, bool, COutputLog* log)
{
    ResetState();
    COutputLogNull quiet;
    CErrorLog errors(log != nullptr ? log : &quiet);
    auto statement = std::make_unique<SqlSelectStatement>();
    m_ParseResult = statement->Parse(sql, errors);
    if (m_ParseResult != SqlSelectStatement::Parsed)
        return false;
    m_pParsed = std::move(statement);
    return BuildExecutionPlan(sources, log);
}

bool SqlCommandOnServer::ParseSQLCommand(CSqlParseContext& context, COutputLog* log)
{
    ResetState();
    COutputLogNull quiet;
    CErrorLog errors(log != nullptr ? log : &quiet);
    auto statement = std::make_unique<SqlSelectStatement>();
    m_ParseResult = statement->ParseShared(context, errors);
    if (m_ParseResult != SqlSelectStatement::Parsed)
        return false;
    m_pParsed = std::move(statement);
    return true;
}

bool SqlCommandOnServer::IsDataManipulationStatement() const
{
    SqlSelectStatement const* statement = m_pParsed ? m_pParsed.get() : m_pStatement.get();
    return statement != nullptr && statement->GetKind() != SqlSelectStatement::Select;
}

bool SqlCommandOnServer::BuildExecutionPlan(CSqlDataSourceList const& sources, COutputLog* log)
{
    if (!m_pParsed)
        return false;
    COutputLogNull quiet;
    CErrorLog errors(log != nullptr ? log : &quiet);
    std::unique_ptr<SqlSelectStatement> statement = std::move(m_pParsed);
    bool const usable = statement->Check(sources, errors);
    m_SemanticResult = usable ? 1 : 2;
    if (usable) {
        TableMetadata const& table = statement->GetTable();
        m_pTopLevelTable = std::make_unique<SqlTable>(table.m_Schema, table.m_TableName);
        m_pStatement = std::move(statement);
    }
    return usable;
}

bool SqlCommandOnServer::Execute(CZVTimeZone const* zone, COutputLog* log, CTagCommandList* tagCommands,
                                 uint32_t parameterCount, SqlParameterValue const* parameters)
{
    m_ExecuteResult = 0;
    m_ModifiedRowCount = 0;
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
    std::vector<CSqlValue> values;
    if (!BindParameters(context, parameterCount, parameters, values)) {
        m_ExecuteResult = 2;
        return false;
    }
    context.SetParameterValues(&values);
    uint64_t const maxRows = m_ClientMaxRows == 0 ? SqlSelectStatement::NoFetchLimit : m_ClientMaxRows;
    bool const done = m_pStatement->GetKind() == SqlSelectStatement::Select
                          ? m_pStatement->Execute(context, m_RowLimit, m_Rows, maxRows)
                          : m_pStatement->ExecuteChange(context, m_ModifiedRowCount);
    if (!done) {
        m_ExecuteResult = 2;
        return false;
    }
    m_ExecuteResult = 1;
    return true;
}

bool SqlCommandOnServer::BindParameters(CSqlExecuteContext& context, uint32_t count,
                                        SqlParameterValue const* parameters, std::vector<CSqlValue>& values) const
{
    auto const& declared = m_pStatement->GetParameters();
    values.assign(declared.size(), CSqlValue());
    // Named parameters by their name in lower case, built on the first
    // value given by name.
    std::unordered_map<std::string, size_t> byName;
    auto const lower = [](char const* text) {
        std::string key(text);
        for (char& c : key)
            c = char(tolower(static_cast<unsigned char>(c)));
        return key;
    };
    for (uint32_t i = 0; i < count; ++i) {
        SqlParameterValue const& given = parameters[i];
        size_t index = i;
        if (!given.m_Name.empty()) {
            if (byName.empty())
                for (size_t p = 0; p < declared.size(); ++p)
                    if (!declared[p].m_Name.empty())
                        byName.emplace(lower(declared[p].m_Name.c_str()), p);
            // ":name" in the text; a client may send the name with or
            // without its colon.
            char const* name = given.m_Name.c_str() + (given.m_Name[0] == ':' ? 1 : 0);
            auto const found = byName.find(lower(name));
            index = found == byName.end() ? declared.size() : found->second;
            if (index == declared.size()) {
                context.LogError(g_SqlAccessModule, SQL_MSG_PARAMETER_NOT_FOUND, name);
                return false;
            }
        } else if (index >= declared.size()) {
            continue;   // more values than parameters: the rest bind nothing
        }
        CSqlValue value = given.m_Value;
        ElementaryType const type = declared[index].m_Type.GetType();
        // A text for a number is read whole ('2abc' and '0x10' are refused,
        // never cut to their leading digits); the number then has to fit
        // as if it had been sent as one ('2.5' does not fit a whole-number
        // type). A text that is no number says so ("Could not convert
        // '2abc' to 'a number'") before the parameter's own message.
        if (!ConvertSqlValueToFit(value, type, context)) {
            context.LogError(g_SqlAccessModule, SQL_MSG_BAD_PARAMETER, unsigned(index + 1),
                             CValueType::GetTypeName(declared[index].m_Type.GetType(), false));
            return false;
        }
        values[index] = value;
    }
    return true;
}

ExecutionPlan const* SqlCommandOnServer::GetExecutionPlan()
{
    if (m_pStatement && m_Plan.GetLines().empty()) {
        std::vector<std::string> lines;
        m_pStatement->DescribePlan(lines);
        m_Plan = ExecutionPlan(std::move(lines));
    }
    return &m_Plan;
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

uint32_t SqlCommandOnServer::GetParameterCount()
{
    return m_pStatement ? uint32_t(m_pStatement->GetParameters().size()) : 0;
}

bool SqlCommandOnServer::GetParameter(uint32_t index, std::string& name, CSqlValueType& type)
{
    if (!m_pStatement || index >= m_pStatement->GetParameters().size())
        return false;
    name = m_pStatement->GetParameters()[index].m_Name;
    type = m_pStatement->GetParameters()[index].m_Type;
    return true;
}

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
