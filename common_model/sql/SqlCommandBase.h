#pragma once

// The abstract, reference-counted face of one SQL statement and its result
// set. The statement class of the SQL library derives from it; everything
// that only reads results works through this base: row fetching with
// restart, value reading with the standard error messages, and a
// fixed-width text layout of the result set.
//
// The count starts at 0: the creator takes the first reference; the holder
// whose Release brings it to 0 deletes the command. A command is read by
// one thread at a time.
#include "CommonModelExport.h"
#include "ZVRefCount.h"

#include <cstdint>
#include <memory>
#include <string>

class CDataFormatSettings;
class CErrorLog;
class COutputLog;
class CSqlValue;
class CSqlValueType;
class ErrorLocation;
class SqlColumn;

// Results of GetResultColumnValue.
enum SqlColumnValueStatus : int {
    SqlColumnValueOk = 0,
    SqlColumnValueNoResultSet = 1,
    SqlColumnValueInvalidRow = 2,
    SqlColumnValueInvalidColumn = 3,
    SqlColumnValueUnsupportedType = 4,
};

class COMMON_MODEL_API SqlCommandBase {
public:
    SqlCommandBase();
    SqlCommandBase(SqlCommandBase const&) = delete;
    SqlCommandBase& operator=(SqlCommandBase const&) = delete;

    void AddRef();
    void Release();

    // True when there is no current row to read.
    virtual bool IsEndOfRows() = 0;
    virtual uint32_t GetResultColumnCount() = 0;
    // The column's description; null for a position past the end.
    virtual SqlColumn const* GetResultColumn(uint32_t column) = 0;
    // The statement's parameters (positional or named) and their types.
    virtual uint32_t GetParameterCount() = 0;
    virtual bool GetParameter(uint32_t index, std::string& name, CSqlValueType& type) = 0;
    virtual uint32_t GetResultRowCount() = 0;
    // Makes row `row` (from 1) the current row; false when there is none.
    virtual bool MoveToResultRow(uint32_t row) = 0;
    // The current row's value of a column: a SqlColumnValueStatus.
    virtual int GetResultColumnValue(uint32_t column, CSqlValue& value) = 0;

    // Moves to the next row; true when there is one. After the last row it
    // answers false once and then starts again from row 1.
    bool FetchRecord();
    // Reads a value; a failure status logs 304-307 at the location (any
    // other failure status returns false without a message).
    bool GetColumnValueLoggingAnyError(ErrorLocation const& location, unsigned int column, CSqlValue& value,
                                       CErrorLog& log);

    // Column widths over the first maxRows rows: the heading's length, grown
    // to each value's display width (5 for a value that cannot be read).
    void LayoutResultset(int maxRows);
    // The width of a laid-out column, 0 past the end.
    unsigned int GetActualColumnWidth(unsigned int column) const;
    unsigned int GetLineWidth() const { return m_LineWidth; }
    // Headings padded to the widths, separated by "|".
    void GetColumnHeadingRow(std::string& row);
    // "=" across each width, columns joined by "+".
    void GetHeaderSeparatorRow(std::string& row);
    // The current row's display texts ("Error" for an unreadable value),
    // padded to the widths (never cut), separated by "|".
    void GetDataRow(CDataFormatSettings const* settings, std::string& row);
    // "..." per column padded to its width (cut to a narrower column).
    void GetElipsisRow(std::string& row);
    // Heading, separator, at most maxRows data rows, an ellipsis row when
    // more rows exist, separator: one string message per row.
    void PrintResultSet(COutputLog& log, int maxRows);

protected:
    virtual ~SqlCommandBase();

private:
    CZVRefCount m_RefCount;
    bool m_bBeforeFirstRow;
    uint32_t m_CurrentRow;
    std::unique_ptr<uint32_t[]> m_pColumnWidths;
    uint32_t m_ColumnWidthCount;
    uint32_t m_LineWidth;
};
