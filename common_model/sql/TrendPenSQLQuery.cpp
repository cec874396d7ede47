/*
 * Holds the pieces of a SELECT that delivers four columns for a trend pen, and writes them as SQL
 * or to a binary stream. The setters fill the pieces either for the trend-data table or for a
 * table of the caller's choice. The time stamp column name is derived from the time stamp
 * expression, so each path that sets that expression must recompute it afterwards.
 */
#include "TrendPenSQLQuery.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"

#include <cctype>

void TrendPenSQLQuery::SetTrendDataColumns()
{
    m_TimestampExpression = "ValueTime AS \"Time Stamp\"";
    m_QualityExpression = "QUALITY_TO_STRING( Quality, TRUE ) AS \"Quality\"";
    m_LogReasonExpression = "LOG_REASON_TO_STRING( LogReason ) AS \"Log Reason\"";
}

void TrendPenSQLQuery::SetFromTrendData(char const* table, unsigned length, std::string const& valueColumn)
{
    m_HasTable = true;
    // Copies exactly length characters, so the table name needs no terminating zero.
    m_Table.assign(table, length);
    m_ValueExpression = valueColumn;
    SetTrendDataColumns();
    GenerateTimestampColumn();
}

void TrendPenSQLQuery::SetFromSQLTable(std::string const& table, std::string const& timestampColumn,
                                       std::string const& valueColumn)
{
    m_HasTable = true;
    m_Table = table;
    m_TimestampExpression = timestampColumn;
    m_ValueExpression = valueColumn;
    // Such a table need not have quality or log reason columns. Constants fill their places, so
    // the SELECT keeps its four columns.
    m_QualityExpression = "QUALITY_TO_STRING( 192, TRUE ) AS \"Quality\"";
    m_LogReasonExpression = "LOG_REASON_TO_STRING( 5 ) AS \"Log Reason\"";
    GenerateTimestampColumn();
}

void TrendPenSQLQuery::SetNoSQLTable()
{
    *this = TrendPenSQLQuery();
}

void TrendPenSQLQuery::GenerateSelectColumns(CTextOutput& out) const
{
    out.Print("%s, %s, %s, %s", m_TimestampExpression.c_str(), m_ValueExpression.c_str(),
              m_QualityExpression.c_str(), m_LogReasonExpression.c_str());
}

void TrendPenSQLQuery::GenerateFrom(CTextOutput& out) const
{
    out.PrintLine("FROM %s", m_Table.c_str());
}

// "ValueTime AS ..." gives "ValueTime", as the scan stops at the blank. The cast is needed because
// isalnum is undefined for negative char values.
void TrendPenSQLQuery::GenerateTimestampColumn()
{
    std::string::size_type end = 0;
    while (end < m_TimestampExpression.size() && std::isalnum(static_cast<unsigned char>(m_TimestampExpression[end])))
        ++end;
    m_TimestampColumn = m_TimestampExpression.substr(0, end);
}

void TrendPenSQLQuery::SaveQuery(unsigned short version, CBinaryOutput& out) const
{
    if (version >= FullFormVersion) {
        out << m_HasTable;
        if (m_HasTable)
            out << m_Table << m_TimestampExpression << m_ValueExpression << m_QualityExpression
                << m_LogReasonExpression;
    } else if (version >= TableFormVersion) {
        // The short form has no flag, and the reader takes the table as present. Below this
        // version nothing is written.
        out << m_Table << m_ValueExpression;
    }
}

void TrendPenSQLQuery::LoadQuery(unsigned short version, CBinaryInput& in)
{
    if (version >= FullFormVersion) {
        in >> m_HasTable;
        if (m_HasTable) {
            for (std::string* text : {&m_Table, &m_TimestampExpression, &m_ValueExpression, &m_QualityExpression,
                                      &m_LogReasonExpression})
                in.ReadWString(MaxTextLength, *text);
        }
    } else if (version >= TableFormVersion) {
        in.ReadWString(MaxTextLength, m_Table);
        in.ReadWString(MaxTextLength, m_ValueExpression);
        m_HasTable = true;
        // The short form lacks these expressions, so the trend-data ones are filled in.
        SetTrendDataColumns();
    } else {
        // Only the flag changes; the strings keep their old content, so ask HasTable first.
        m_HasTable = false;
    }
    // The column name is not in the stream.
    GenerateTimestampColumn();
}
