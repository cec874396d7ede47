/*
 * Builds, transfers and reads out a value-duration curve, whose points stand for equal steps of
 * duration instead of moments in time. The server first calculates the interval and allocates the
 * points, then files each value by its duration, and the summary is taken once they are filled. A
 * reply always carries the whole curve and replaces the held points, so there is no shifting or
 * bound as in a trend.
 */
#include "PlotDataRequestValueDuration.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"
#include "InputBytesLeft.h"

namespace {

PlotDataRequest::RequestMetadata const ValueDurationMetadata{PlotDataRequest::RequestValueDuration};

constexpr unsigned DurationMinPointBytes = 4;

} // namespace

void PlotDataRequestValueDuration::DataPoint::AddValue(double value)
{
    // The first value must set the range, or the initial zeros would count as a minimum or
    // maximum.
    if (m_Count == 0) {
        m_First = m_Last = m_Minimum = m_Maximum = value;
    } else {
        m_Last = value;
        if (value < m_Minimum)
            m_Minimum = value;
        if (value > m_Maximum)
            m_Maximum = value;
    }
    ++m_Count;
}

void PlotDataRequestValueDuration::DataPoint::SavePoint(CBinaryOutput& out) const
{
    out << m_Count;
    // A single value is sent once; LoadPoint copies it to the last, minimum and maximum.
    if (m_Count >= 1)
        out << m_First;
    if (m_Count >= 2)
        out << m_Last << m_Minimum << m_Maximum;
}

void PlotDataRequestValueDuration::DataPoint::LoadPoint(CBinaryInput& in)
{
    *this = DataPoint();
    in >> m_Count;
    if (m_Count >= 1) {
        in >> m_First;
        m_Last = m_Minimum = m_Maximum = m_First;
    }
    if (m_Count >= 2)
        in >> m_Last >> m_Minimum >> m_Maximum;
}

PlotDataRequestValueDuration::PlotDataRequestValueDuration(unsigned int plotId)
    : PlotDataRequest(&ValueDurationMetadata, plotId)
{
}

PlotDataRequestValueDuration::~PlotDataRequestValueDuration() = default;

bool PlotDataRequestValueDuration::ConfigureRequest(std::string const& tagName, CZVTimestamp const& start,
                                                    CZVTimestamp const& end, int sampleCount)
{
    // An identical request changes nothing, and the answer false tells the caller so.
    if (tagName == m_TagName && start == m_Start && end == m_End && sampleCount == m_SampleCount)
        return false;
    m_TagName = tagName;
    m_Start = start;
    m_End = end;
    m_SampleCount = sampleCount;
    return true;
}

void PlotDataRequestValueDuration::CalculateResampleIntervalAndAllocateDataPoints()
{
    long long const window = m_End.GetValue() - m_Start.GetValue();
    int count = 1;
    if (m_SampleCount <= 0) {
        m_SampleInterval = CZVTimeInterval(window);
    } else {
        // The division drops the remainder, and a window shorter than the sample count gives 0: 50
        // units over 100 samples. AddValueDuration handles that interval separately.
        m_SampleInterval = CZVTimeInterval(window / m_SampleCount);
        count = m_SampleCount;
    }
    // Points are reset only when their number changes; otherwise their contents stay.
    if (static_cast<size_t>(count) != m_Points.size())
        m_Points.assign(static_cast<size_t>(count), DataPoint());
}

// Needs the interval and the points to be set up first. With an interval of 10, a duration of 37
// goes to point 3. A duration whose index falls outside the points is dropped silently.
void PlotDataRequestValueDuration::AddValueDuration(double value, long long duration)
{
    long long const interval = m_SampleInterval.GetValue();
    long long index = 0;
    if (interval > 0)
        index = duration / interval;
    else if (duration != 0)
        return;
    if (index >= 0 && index < GetPointCount())
        m_Points[static_cast<size_t>(index)].AddValue(value);
}

void PlotDataRequestValueDuration::CalculateDataSummary() { SummarisePoints(m_Points); }

PlotDataRequestValueDuration::DataPoint const* PlotDataRequestValueDuration::FirstDataPoint(int& index) const
{
    index = -1;
    return NextDataPoint(index);
}

PlotDataRequestValueDuration::DataPoint const* PlotDataRequestValueDuration::NextDataPoint(int& index) const
{
    return NextPointWithValues(m_Points, index);
}

void PlotDataRequestValueDuration::SaveRequest(unsigned short, CBinaryOutput& out) const
{
    out << m_TagName << m_Start << m_End << m_SampleCount;
}

void PlotDataRequestValueDuration::LoadRequest(CBinaryInput& in)
{
    in >> m_TagName;
    LoadRequestTimes(in, m_Start, m_End);
    m_SampleCount = LoadSampleCount(in);
}

void PlotDataRequestValueDuration::SaveReply(unsigned short version, CBinaryOutput& out) const
{
    out << m_DataSourceValid;
    if (!m_DataSourceValid) {
        // Written for every version, unlike the trend's error text, so LoadReply reads it without
        // a version check.
        out << m_ErrorText;
        return;
    }
    m_TagScale.SaveTagScale(version, out);
    m_SQLQuery.SaveQuery(version, out);
    out << GetPointCount();
    for (DataPoint const& point : m_Points)
        point.SavePoint(out);
}

void PlotDataRequestValueDuration::LoadReply(unsigned short version, CBinaryInput& in)
{
    in >> m_DataSourceValid;
    if (!m_DataSourceValid) {
        in >> m_ErrorText;
        return;
    }
    m_TagScale.LoadTagScale(version, in);
    m_SQLQuery.LoadQuery(version, in);
    int count = 0;
    in >> count;
    if (count < 0)
        count = 0;
    // Checked before the vector is sized from the count, and in 64 bits so that the product cannot
    // wrap.
    RequireInputBytes(in, static_cast<uint64_t>(count) * DurationMinPointBytes);
    std::vector<DataPoint> points(static_cast<size_t>(count));
    for (DataPoint& point : points)
        point.LoadPoint(in);
    // The old points are given up only after all new ones have been read.
    m_Points.swap(points);
    CalculateDataSummary();
}

void PlotDataRequestValueDuration::PrintPlotDataRequest(bool withTimes, CTextOutput& out) const
{
    out.Print("ValueDuration %u '%s' ", m_PlotId, m_TagName.c_str());
    if (!PrintValidity(out))
        return;
    if (withTimes) {
        char start[24], end[24];
        m_Start.ToText(start, ' ');
        m_End.ToText(end, ' ');
        out.Print(", Start %s, End %s", start, end);
    }
    out.Print(", SampleCount %u", static_cast<unsigned>(m_Points.size()));
    out.Print(", DataSummary ");
    m_Summary.PrintTrendDataSummary(out);
}

// Only points within the curve serve as neighbours, so a gap at the start has no value, and
// neither has a gap at the end unless the tag is digital.
bool PlotDataRequestValueDuration::InterpolateValue(int index, double& value) const
{
    int const n = GetPointCount();
    if (index < 0 || index >= n)
        return false;
    if (m_Points[static_cast<unsigned>(index)].m_Count > 0) {
        value = m_Points[static_cast<unsigned>(index)].GetValue();
        return true;
    }
    int i = index - 1;
    while (i >= 0 && m_Points[static_cast<unsigned>(i)].m_Count == 0)
        --i;
    if (i < 0)
        return false;
    double const previous = m_Points[static_cast<unsigned>(i)].GetValue();
    // A digital tag takes the earlier value unchanged, before any later point is looked for.
    if (m_TagScale.GetType() == CTagScale::TagScaleDigital) {
        value = previous;
        return true;
    }
    int j = index + 1;
    while (j < n && m_Points[static_cast<unsigned>(j)].m_Count == 0)
        ++j;
    if (j >= n)
        return false;
    double const next = m_Points[static_cast<unsigned>(j)].GetValue();
    // With 80 at index 2 and 50 at index 5, index 3 gives 80 + 1 * -30 / 3 = 70. The divisor is at
    // least 2, as i < index < j.
    value = previous + static_cast<double>(index - i) * (next - previous) / static_cast<double>(j - i);
    return true;
}
