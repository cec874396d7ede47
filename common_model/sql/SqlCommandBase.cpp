/*
 * Steps through a statement's result rows and lays them out as a fixed-width text table. Derived
 * classes supply the access to rows, columns and values. LayoutResultset must run before the row
 * builders, because they take the column count and widths it stores and yield empty rows without
 * it. Laying out and printing move the same current row that callers read from, so a caller has to
 * reposition before reading values again.
 */
#include "SqlCommandBase.h"

#include "CommonModelModule.h"
#include "DataFormatSettings.h"
#include "ErrorLog.h"
#include "OutputLog.h"
#include "SqlColumn.h"
#include "SqlValue.h"
#include "TextOutputString.h"
#include "ZVUtf8.h"

namespace {

unsigned int CodePoints(std::string const& text)
{
    return zv_utf32len_of_utf8(reinterpret_cast<uint8_t const*>(text.data()), static_cast<unsigned>(text.size()),
                               0xFFFFFFFFu);
}

void AppendPadded(std::string& row, std::string const& text, unsigned int width)
{
    row += text;
    // Counted in code points, so a two-byte UTF-8 character fills one position.
    unsigned int const length = CodePoints(text);
    // The test also guards the unsigned subtraction: a text of 7 in a width of 5 gets no padding
    // instead of a wrapped count.
    if (length < width)
        row.append(width - length, ' ');
}

} // namespace

SqlCommandBase::SqlCommandBase() : m_bBeforeFirstRow(true), m_CurrentRow(0), m_ColumnWidthCount(0), m_LineWidth(0)
{
}

SqlCommandBase::~SqlCommandBase() = default;

void SqlCommandBase::AddRef()
{
    m_RefCount.Increment();
}

void SqlCommandBase::Release()
{
    // The object deletes itself, so it must have been created with new and must not be used after
    // the last Release.
    if (m_RefCount.Decrement() == 0)
        delete this;
}

bool SqlCommandBase::FetchRecord()
{
    // The flag stays set when row 1 is missing, so an empty result answers false each time. With
    // two rows the calls give true, true, false, and the next one starts again at row 1.
    if (m_bBeforeFirstRow) {
        m_CurrentRow = 1;
        if (!MoveToResultRow(1))
            return false;
        m_bBeforeFirstRow = false;
        return true;
    }
    ++m_CurrentRow;
    if (!MoveToResultRow(m_CurrentRow)) {
        m_bBeforeFirstRow = true;
        return false;
    }
    return true;
}

bool SqlCommandBase::GetColumnValueLoggingAnyError(ErrorLocation const& location, unsigned int column,
                                                   CSqlValue& value, CErrorLog& log)
{
    switch (GetResultColumnValue(column, value)) {
    case SqlColumnValueOk:
        return true;
    case SqlColumnValueNoResultSet:
        log.LogError(location, g_CommonModelModule, CM_MSG_SQL_NO_RESULTSET);
        return false;
    case SqlColumnValueInvalidRow:
        log.LogError(location, g_CommonModelModule, CM_MSG_SQL_INVALID_ROW_POSITION);
        return false;
    case SqlColumnValueInvalidColumn:
        log.LogError(location, g_CommonModelModule, CM_MSG_SQL_INVALID_COLUMN_INDEX, static_cast<int>(column));
        return false;
    case SqlColumnValueUnsupportedType:
        log.LogError(location, g_CommonModelModule, CM_MSG_SQL_COLUMN_TYPE_NOT_SUPPORTED);
        return false;
    default:
        return false;
    }
}

void SqlCommandBase::LayoutResultset(int maxRows)
{
    uint32_t const count = GetResultColumnCount();
    m_pColumnWidths = std::make_unique<uint32_t[]>(count);
    m_ColumnWidthCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        SqlColumn const* column = GetResultColumn(i);
        m_pColumnWidths[i] = column != nullptr ? static_cast<uint32_t>(column->GetHeading().size()) : 0;
    }
    // maxRows is tested before the cast, since a negative one would turn into a huge unsigned
    // limit. With 0 or less, the headings alone set the widths.
    for (uint32_t row = 1; maxRows > 0 && row <= static_cast<uint32_t>(maxRows) && MoveToResultRow(row); ++row) {
        for (uint32_t i = 0; i < count; ++i) {
            CSqlValue value;
            // The 5 is the length of Error, the text GetDataRow prints for such a value.
            uint32_t const width = GetResultColumnValue(i, value) == SqlColumnValueOk ? value.GetDisplayTextWidth() : 5;
            if (width > m_pColumnWidths[i])
                m_pColumnWidths[i] = width;
        }
    }
    m_LineWidth = 0;
    // One separator is counted per column, the last included: widths 4 and 6 give 12.
    for (uint32_t i = 0; i < count; ++i)
        m_LineWidth += m_pColumnWidths[i] + 1;
}

unsigned int SqlCommandBase::GetActualColumnWidth(unsigned int column) const
{
    return column < m_ColumnWidthCount ? m_pColumnWidths[column] : 0;
}

void SqlCommandBase::GetColumnHeadingRow(std::string& row)
{
    row.clear();
    for (uint32_t i = 0; i < m_ColumnWidthCount; ++i) {
        if (i > 0)
            row += '|';
        SqlColumn const* column = GetResultColumn(i);
        AppendPadded(row, column != nullptr ? column->GetHeading() : std::string(), m_pColumnWidths[i]);
    }
}

void SqlCommandBase::GetHeaderSeparatorRow(std::string& row)
{
    row.clear();
    for (uint32_t i = 0; i < m_ColumnWidthCount; ++i) {
        if (i > 0)
            row += '+';
        row.append(m_pColumnWidths[i], '=');
    }
}

void SqlCommandBase::GetDataRow(CDataFormatSettings const* settings, std::string& row)
{
    row.clear();
    for (uint32_t i = 0; i < m_ColumnWidthCount; ++i) {
        if (i > 0)
            row += '|';
        CSqlValue value;
        if (GetResultColumnValue(i, value) == SqlColumnValueOk) {
            CTextOutputString text;
            value.GetDisplayText(settings, text);
            AppendPadded(row, text.GetString(), m_pColumnWidths[i]);
        } else {
            AppendPadded(row, "Error", m_pColumnWidths[i]);
        }
    }
}

void SqlCommandBase::GetElipsisRow(std::string& row)
{
    row.clear();
    for (uint32_t i = 0; i < m_ColumnWidthCount; ++i) {
        if (i > 0)
            row += '|';
        uint32_t const width = m_pColumnWidths[i];
        // A width of 2 gives two dots, a width of 0 nothing.
        AppendPadded(row, std::string(width < 3 ? width : 3, '.'), width);
    }
}

void SqlCommandBase::PrintResultSet(COutputLog& log, int maxRows)
{
    CDataFormatSettings settings;
    settings.InitialiseForCurrentUser();
    LayoutResultset(maxRows);
    std::string row;
    GetColumnHeadingRow(row);
    log.PrintString(row);
    std::string separator;
    GetHeaderSeparatorRow(separator);
    log.PrintString(separator);
    uint32_t number = 1;
    bool more = false;
    // Starts over from row 1, as the layout pass has moved the current row.
    while (MoveToResultRow(number)) {
        // Reaching a row beyond the limit only proves that it exists: with maxRows 2 and three
        // rows, row 3 sets more and is not printed.
        if (maxRows <= 0 || number > static_cast<uint32_t>(maxRows)) {
            more = true;
            break;
        }
        GetDataRow(&settings, row);
        log.PrintString(row);
        ++number;
    }
    if (more) {
        GetElipsisRow(row);
        log.PrintString(row);
    }
    log.PrintString(separator);
}
