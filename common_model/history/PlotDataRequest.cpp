/*
 * Keeps the state that both kinds of plot request share: whether the data source is valid, the
 * error text, the SQL query and the running summary of samples. CreatePlotDataRequest turns a type
 * byte into the matching derived object, whose own loading code can use the checked readers here
 * for sample counts and times. The Report methods set the validity flag together with the error
 * text, and PrintValidity later picks its wording by that flag.
 */
#include "PlotDataRequest.h"

#include "BinaryInput.h"
#include "OutputLog.h"
#include "PlotDataRequestTrend.h"
#include "PlotDataRequestValueDuration.h"
#include "TextOutput.h"
#include "ZVModule.h"

#include <algorithm>
#include <cstdarg>
#include <climits>
#include <stdexcept>

void PlotDataRequest::PlotDataSummary::AddTrendDataPoint(int count, double minimum, double maximum)
{
    if (count == 0)
        return;
    // The first samples replace the initial zeros; otherwise values from 5 to 9 would leave the
    // minimum at 0.
    if (m_Count == 0) {
        m_Count = count;
        m_Minimum = minimum;
        m_Maximum = maximum;
        return;
    }
    // Counts come from peers' replies: saturate instead of overflowing.
    long long const total = static_cast<long long>(m_Count) + count;
    // For example, 2147483000 + 1000 is stored as 2147483647.
    m_Count = static_cast<int>(std::clamp<long long>(total, INT_MIN, INT_MAX));
    if (minimum < m_Minimum)
        m_Minimum = minimum;
    if (maximum > m_Maximum)
        m_Maximum = maximum;
}

void PlotDataRequest::PlotDataSummary::PrintTrendDataSummary(CTextOutput& out) const
{
    out.Print("%d Samples (Min ", m_Count);
    out.PrintDouble(m_Minimum);
    out.Print(", Max ");
    out.PrintDouble(m_Maximum);
    out.Print(")");
}

PlotDataRequest* PlotDataRequest::CreatePlotDataRequest(unsigned char type, unsigned int plotId)
{
    switch (type) {
    case RequestTrend:
        return new PlotDataRequestTrend(plotId);
    case RequestValueDuration:
        return new PlotDataRequestValueDuration(plotId);
    default:
        return nullptr;
    }
}

PlotDataRequest::~PlotDataRequest() = default;

void PlotDataRequest::ReportValidDataSource()
{
    m_DataSourceValid = true;
    // Drops the reason left by an earlier failure, since the object is kept between polls.
    m_ErrorText.clear();
}

void PlotDataRequest::ReportDataSourceError(CZVLocale const& locale, CZVModule const& module, unsigned int id, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, id);
    module.FormatResourceStringVA(locale, buffer, sizeof buffer, id, args);
    va_end(args);
    // Ends the text at 255 characters even if the formatter filled the whole buffer.
    buffer[sizeof buffer - 1] = '\0';
    m_DataSourceValid = false;
    m_ErrorText = buffer;
}

void PlotDataRequest::ReportDataSourceError(COutputLogToRawList const& log)
{
    m_DataSourceValid = false;
    COutputLogToRawList::LogEntry const* first = log.GetFirstEntry();
    m_ErrorText = first != nullptr ? first->m_Text : "Unknown reason";
}

void PlotDataRequest::SetDataSourceSQLQuery(char const* table, unsigned int length, std::string const& valueColumn)
{
    m_SQLQuery.SetFromTrendData(table, length, valueColumn);
}

void PlotDataRequest::SetDataSourceSQLQuery(std::string const& table, std::string const& timestampColumn,
                                            std::string const& valueColumn)
{
    m_SQLQuery.SetFromSQLTable(table, timestampColumn, valueColumn);
}

int PlotDataRequest::LoadSampleCount(CBinaryInput& in)
{
    int count = 0;
    in >> count;
    // A count of 1000000 passes, 1000001 throws.
    if (count > MaxSampleCount)
        throw std::length_error("too many samples");
    return count;
}

void PlotDataRequest::LoadRequestTimes(CBinaryInput& in, CZVTimestamp& start, CZVTimestamp& end)
{
    // Read into locals first, so a refused pair leaves the caller's times unchanged.
    CZVTimestamp s, e;
    in >> s >> e;
    if (s.GetValue() < 0 || e.GetValue() < 0)
        throw std::invalid_argument("invalid time");
    start = s;
    end = e;
}

bool PlotDataRequest::PrintValidity(CTextOutput& out) const
{
    if (!m_DataSourceValid) {
        out.Print("Invalid, Reason '%s'", m_ErrorText.c_str());
        return false;
    }
    out.Print("Valid, TagScale ");
    m_TagScale.PrintTagScale(out);
    return true;
}
