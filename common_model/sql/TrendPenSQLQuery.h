#pragma once

// The SQL source that can serve a trend pen: a table and the expressions of
// its time stamp, value, quality and log reason columns.
#include "CommonModelExport.h"

#include <string>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API TrendPenSQLQuery {
public:
    // Link versions from which the query carries everything, and from which
    // it carries the table and the value column.
    static constexpr unsigned short FullFormVersion = 60;
    static constexpr unsigned short TableFormVersion = 40;
    // Code points a reader accepts for each string.
    static constexpr unsigned MaxTextLength = 256;

    // The history store's trend-data table with the given value column.
    void SetFromTrendData(char const* table, unsigned length, std::string const& valueColumn);
    // Any table: its time stamp and value columns, good quality, a fixed reason.
    void SetFromSQLTable(std::string const& table, std::string const& timestampColumn,
                         std::string const& valueColumn);
    void SetNoSQLTable();

    // The four column expressions separated by ", ".
    void GenerateSelectColumns(CTextOutput& out) const;
    // The line "FROM <table>".
    void GenerateFrom(CTextOutput& out) const;

    void SaveQuery(unsigned short version, CBinaryOutput& out) const;
    void LoadQuery(unsigned short version, CBinaryInput& in);

    bool HasTable() const { return m_HasTable; }
    std::string const& GetTable() const { return m_Table; }
    std::string const& GetTimestampExpression() const { return m_TimestampExpression; }
    std::string const& GetValueExpression() const { return m_ValueExpression; }
    std::string const& GetQualityExpression() const { return m_QualityExpression; }
    std::string const& GetLogReasonExpression() const { return m_LogReasonExpression; }
    // The column name at the start of the time stamp expression.
    std::string const& GetTimestampColumn() const { return m_TimestampColumn; }

private:
    // The time stamp column: the leading letters and digits of its expression.
    void GenerateTimestampColumn();
    // The time stamp, quality and log reason columns of the trend-data table.
    void SetTrendDataColumns();

    bool m_HasTable = false;
    std::string m_Table;
    std::string m_TimestampExpression;
    std::string m_ValueExpression;
    std::string m_QualityExpression;
    std::string m_LogReasonExpression;
    std::string m_TimestampColumn;
};
