/*
 * Holds a trend pen's points for a time window and works out how little must be read when that
 * window moves. UpdateRequest compares the new window with the held one and picks a diagnostic
 * state, which gives the read mode, read count and shift that travel in the request. On the server
 * the sample interval must be calculated before the bounds are set or the read start is asked for,
 * since both divide or multiply by it. The reply's layout depends on the read mode, so both ends
 * must hold the same one; a front reply is merged into the held points, any other replaces them.
 */
#include "PlotDataRequestTrend.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ErrorLog.h"
#include "ErrorLocation.h"
#include "OutputLog.h"
#include "TextOutput.h"
#include "Value.h"
#include "InputBytesLeft.h"

#include <cmath>
#include <stdexcept>

namespace {

PlotDataRequest::RequestMetadata const TrendMetadata{PlotDataRequest::RequestTrend};

// The smallest point on the wire: its count alone.
constexpr unsigned MinPointBytes = 4;

// Reads a point count of a reply and checks it against the bytes left.
int LoadPointCount(CBinaryInput& in)
{
    int count = 0;
    in >> count;
    // A negative count is taken as no points, not as an error.
    if (count < 0)
        count = 0;
    // Must come before the callers size a vector from the count. The product is formed in 64 bits,
    // because 2000000000 points times 4 would wrap in 32.
    RequireInputBytes(in, static_cast<uint64_t>(count) * MinPointBytes);
    return count;
}

// The value as LREAL; false when it does not convert.
bool ToDouble(CValue& value, double& out)
{
    COutputLogNull sink;
    CErrorLog log(&sink);
    ErrorLocationNull at;
    // ChangeType converts in place, so it gets a copy and the caller's value keeps its type.
    CValue copy(value);
    if (!copy.ChangeType(log, at, ET_LREAL))
        return false;
    out = copy.GetLREAL();
    return true;
}

} // namespace

char const* TrendDiagnosticStateText(TrendDiagnosticState state)
{
    // The position of a text is the enum value, so a new state needs its text at the same place.
    // The enum is unsigned, which is why only the upper end is checked.
    static char const* const texts[] = {
        "InitialState", "NewTrend", "TagNameChange", "SampleCountChange", "NoDisplayWidth",
        "NoExistingData", "IntervalChange", "TimeChangeExceedsInterval", "TimeChangeNotMultipleOfSample",
        "TrendDataComplete", "NoDataAfterMoveForwards", "UpdateFront", "UpdateBack", "UpdateDisabled",
    };
    return state < sizeof texts / sizeof texts[0] ? texts[state] : "Unknown";
}

void PlotDataRequestTrend::TrendDataPoint::SetVQC(double value, int quality, unsigned char reason)
{
    m_Count = 1;
    m_Quality = quality;
    m_First = m_Last = m_Minimum = m_Maximum = value;
    m_FirstReason = m_LastReason = reason;
}

void PlotDataRequestTrend::TrendDataPoint::SavePoint(CBinaryOutput& out) const
{
    out << m_Count;
    // With a single value the last, minimum and maximum equal the first, so they stay off the wire
    // and LoadPoint fills them in again.
    if (m_Count >= 1)
        out << m_Quality << m_First << m_FirstReason;
    if (m_Count >= 2)
        out << m_Last << m_LastReason << m_Minimum << m_Maximum;
}

void PlotDataRequestTrend::TrendDataPoint::LoadPoint(CBinaryInput& in)
{
    *this = TrendDataPoint();
    in >> m_Count;
    if (m_Count >= 1) {
        in >> m_Quality >> m_First >> m_FirstReason;
        m_Last = m_Minimum = m_Maximum = m_First;
        m_LastReason = m_FirstReason;
    }
    if (m_Count >= 2)
        in >> m_Last >> m_LastReason >> m_Minimum >> m_Maximum;
}

void PlotDataRequestTrend::BoundaryValue::Print(CTextOutput& out) const
{
    if (IsDefined())
        out.Print("%g @ offset %d", m_First, m_Offset);
    else
        out.Print("None");
}

void PlotDataRequestTrend::BoundaryValue::SaveBound(CBinaryOutput& out) const
{
    out << m_Offset;
    SavePoint(out);
}

void PlotDataRequestTrend::BoundaryValue::LoadBound(CBinaryInput& in)
{
    in >> m_Offset;
    LoadPoint(in);
}

PlotDataRequestTrend::PlotDataRequestTrend(unsigned int plotId) : PlotDataRequest(&TrendMetadata, plotId) {}

PlotDataRequestTrend::~PlotDataRequestTrend() = default;

// Sets the read mode along with the state. A state without a case of its own, TrendUpdateBack
// among them, reads the whole window.
void PlotDataRequestTrend::SetState(TrendDiagnosticState state)
{
    m_DiagnosticState = state;
    switch (state) {
    case TrendUpdateFront:
        m_ReadMode = ReadFront;
        break;
    case TrendDataComplete:
    case TrendUpdateDisabled:
        m_ReadMode = ReadNothing;
        break;
    default:
        m_ReadMode = ReadAll;
        break;
    }
}

void PlotDataRequestTrend::SetNewRequest(std::string const& tagName, CZVTimestamp const& start,
                                         CZVTimestamp const& end, int sampleCount)
{
    m_TagName = tagName;
    m_Start = start;
    m_End = end;
    m_SampleCount = sampleCount;
    SetState(TrendNewTrend);
    m_ReadCount = sampleCount;
    m_Shift = 0;
}

// A result of 0 means data at index 0 alone or no data at all. UpdateRequest can treat both alike:
// a shift of 0 or more is not below 0, so no front update is chosen.
int PlotDataRequestTrend::LastDataIndex() const
{
    for (int i = GetPointCount() - 1; i >= 0; --i)
        if (m_Points[static_cast<unsigned>(i)].m_Count > 0)
            return i;
    return 0;
}

// The order of the tests matters. The sample count is known to be non-zero before anything is
// divided by it, and the old and new windows are known to be equally long before held points are
// reused, as otherwise their spacing would differ.
void PlotDataRequestTrend::UpdateRequest(std::string const& tagName, CZVTimestamp const& start,
                                         CZVTimestamp const& end, int sampleCount, bool updatesDisabled)
{
    m_ReadCount = 0;
    m_Shift = 0;
    // The differences need the old window, so the members are overwritten only at the end.
    long long const oldWindow = m_End.GetValue() - m_Start.GetValue();
    long long const newWindow = end.GetValue() - start.GetValue();
    long long const delta = start.GetValue() - m_Start.GetValue();
    long long const windowMs = newWindow / CZVTimeInterval::Millisecond;
    long long const deltaMs = delta / CZVTimeInterval::Millisecond;

    if (tagName != m_TagName)
        SetState(TrendTagNameChange);
    else if (sampleCount != m_SampleCount)
        SetState(TrendSampleCountChange);
    else if (sampleCount == 0)
        SetState(TrendNoDisplayWidth);
    else if (m_Summary.m_Count == 0)
        SetState(TrendNoExistingData);
    else if (newWindow != oldWindow)
        SetState(TrendIntervalChange);
    else if (delta >= newWindow || delta <= -newWindow)
        SetState(TrendTimeChangeExceedsInterval);
    else if (windowMs == 0 || newWindow < sampleCount) {
        // A window under 1 ms, or one too short to give every sample an
        // interval, cannot be moved by whole samples: read it all.
        SetState(TrendTimeChangeNotMultipleOfSample);
    } else {
        // Turns the move into samples and back again; only a move by whole samples survives the
        // round trip. With 600 samples over 60000 ms, a move of 500 ms gives shift 5 and back 500.
        // A move of 250 ms gives 2.5, rounded to 3, and back 300, so everything is read again.
        long long const shift = std::llround(static_cast<double>(deltaMs) * sampleCount / static_cast<double>(windowMs));
        long long const back = std::llround(static_cast<double>(shift) * static_cast<double>(windowMs) / sampleCount);
        int const lastData = LastDataIndex();
        if (back != deltaMs)
            SetState(TrendTimeChangeNotMultipleOfSample);
        else if (shift < 0)
            SetState(TrendUpdateBack);
        else if (shift == 0 && m_UpperBound.IsDefined())
            SetState(TrendDataComplete);
        else if (shift == 0 && updatesDisabled)
            SetState(TrendUpdateDisabled);
        else if (shift < lastData) {
            // The last point with data is read again together with what follows it. With 600
            // points, data up to index 589 and a shift of 5, that point moves to 584 and 600 - 589
            // + 5 = 16 points are read, which are 584 to 599.
            m_ReadCount = GetPointCount() - lastData + static_cast<int>(shift);
            m_Shift = static_cast<int>(shift);
            SetState(TrendUpdateFront);
        } else {
            SetState(TrendNoDataAfterMoveForwards);
        }
    }
    // Relies on SetState having run above. With ReadNothing the count keeps the 0 it got at the
    // start.
    if (m_ReadMode == ReadAll)
        m_ReadCount = sampleCount;
    m_TagName = tagName;
    m_Start = start;
    m_End = end;
    m_SampleCount = sampleCount;
}

// Without a sample count one point covers the whole window. Otherwise the interval comes from the
// full sample count, even for a front read, while only m_ReadCount points are allocated.
void PlotDataRequestTrend::CalculateResampleIntervalAndAllocateDataPoints()
{
    long long const window = m_End.GetValue() - m_Start.GetValue();
    int count = 1;
    if (m_SampleCount <= 0) {
        m_SampleInterval = CZVTimeInterval(window);
    } else {
        m_SampleInterval = CZVTimeInterval(window / m_SampleCount);
        count = m_ReadCount > 0 ? m_ReadCount : 0;
    }
    // When the size already fits, the points keep their present contents.
    if (static_cast<size_t>(count) != m_Points.size())
        m_Points.assign(static_cast<size_t>(count), TrendDataPoint());
}

int PlotDataRequestTrend::GetSampleReadCount() const
{
    switch (m_ReadMode) {
    case ReadAll:
        return GetPointCount();
    case ReadFront:
        return m_ReadCount;
    default:
        return 0;
    }
}

// A front read starts m_ReadCount intervals before the window end: 16 samples of 100 ms reach back
// 1.6 s.
CZVTimestamp PlotDataRequestTrend::GetReadStartTimestamp() const
{
    if (m_ReadMode == ReadFront) {
        // A read count beyond the sample count could reach before any time:
        // saturate at the earliest.
        long long span = 0, start = 0;
        if (__builtin_mul_overflow(m_SampleInterval.GetValue(), static_cast<long long>(m_ReadCount), &span) ||
            __builtin_sub_overflow(m_End.GetValue(), span, &start))
            return CZVTimestamp(0);
        return CZVTimestamp(start);
    }
    return m_Start;
}

// The offset counts intervals back from index 0, at least 1 for a value at or before the start.
// With 100 ms samples a value 250 ms before the start gets (250 + 100) / 100 = 3 and so lies at
// index -3. A value that does not convert leaves the bound as it was.
void PlotDataRequestTrend::SetLowerBound(long long time, int quality, CValue& value, unsigned char reason)
{
    double v = 0.0;
    if (!ToDouble(value, v))
        return;
    long long const interval = m_SampleInterval.GetValue();
    m_LowerBound.SetVQC(v, quality, reason);
    m_LowerBound.m_Offset =
        interval > 0 ? static_cast<int>((m_Start.GetValue() - time + interval) / interval) : 0;
}

// Counts whole intervals past the end without the extra one of the lower bound, because the index
// just after the last point already stands for the window end. A value 250 ms after it, with 100
// ms samples, gets offset 2.
void PlotDataRequestTrend::SetUpperBound(long long time, int quality, CValue& value, unsigned char reason)
{
    double v = 0.0;
    if (!ToDouble(value, v))
        return;
    long long const interval = m_SampleInterval.GetValue();
    m_UpperBound.SetVQC(v, quality, reason);
    m_UpperBound.m_Offset = interval > 0 ? static_cast<int>((time - m_End.GetValue()) / interval) : 0;
}

void PlotDataRequestTrend::CalculateDataSummary() { SummarisePoints(m_Points); }

PlotDataRequestTrend::TrendDataPoint const* PlotDataRequestTrend::FirstDataPoint(int& index) const
{
    // The search looks after the given index, so -1 makes it begin at point 0.
    index = -1;
    return NextDataPoint(index);
}

PlotDataRequestTrend::TrendDataPoint const* PlotDataRequestTrend::NextDataPoint(int& index) const
{
    return NextPointWithValues(m_Points, index);
}

void PlotDataRequestTrend::SaveRequest(unsigned short, CBinaryOutput& out) const
{
    out << m_TagName << m_Start << m_End << m_SampleCount << static_cast<unsigned char>(m_DiagnosticState)
        << static_cast<unsigned char>(m_ReadMode);
    // For a whole read the count equals the sample count and the shift is 0, so LoadRequest sets
    // them itself. Both methods must keep the same field order.
    if (m_ReadMode != ReadAll)
        out << m_ReadCount << m_Shift;
}

void PlotDataRequestTrend::LoadRequest(CBinaryInput& in)
{
    unsigned char state = 0, mode = 0;
    in >> m_TagName;
    LoadRequestTimes(in, m_Start, m_End);
    m_SampleCount = LoadSampleCount(in);
    in >> state >> mode;
    m_DiagnosticState = static_cast<TrendDiagnosticState>(state);
    m_ReadMode = mode;
    if (m_ReadMode != ReadAll) {
        m_ReadCount = LoadSampleCount(in);
        in >> m_Shift;
    } else {
        m_ReadCount = m_SampleCount;
        m_Shift = 0;
    }
}

void PlotDataRequestTrend::SaveReply(unsigned short version, CBinaryOutput& out) const
{
    out << m_DataSourceValid;
    if (!m_DataSourceValid) {
        if (version >= TrendErrorTextVersion)
            out << m_ErrorText;
        return;
    }
    m_TagScale.SaveTagScale(version, out);
    m_SQLQuery.SaveQuery(version, out);
    // A front reply leaves out the lower bound, as the client derives it from the points it shifts
    // out of the window. LoadReply has to branch in the same way or the stream gets out of step.
    if (m_ReadMode != ReadFront)
        m_LowerBound.SaveBound(out);
    m_UpperBound.SaveBound(out);
    out << GetPointCount();
    for (TrendDataPoint const& point : m_Points)
        point.SavePoint(out);
}

void PlotDataRequestTrend::LoadReply(unsigned short version, CBinaryInput& in)
{
    in >> m_DataSourceValid;
    if (!m_DataSourceValid) {
        if (version >= TrendErrorTextVersion)
            in >> m_ErrorText;
        else
            m_ErrorText = "Invalid data source";
        // The points, bounds and summary held so far stay untouched.
        return;
    }
    m_TagScale.LoadTagScale(version, in);
    m_SQLQuery.LoadQuery(version, in);
    if (m_ReadMode == ReadFront) {
        LoadPartialReply(in);
    } else {
        m_LowerBound.LoadBound(in);
        m_UpperBound.LoadBound(in);
        int const count = LoadPointCount(in);
        // Read aside and swapped in whole, so an exception on the way leaves the held points in
        // place.
        std::vector<TrendDataPoint> points(static_cast<size_t>(count));
        for (TrendDataPoint& point : points)
            point.LoadPoint(in);
        m_Points.swap(points);
    }
    // Needed after either kind of reply, as UpdateRequest looks at m_Summary to tell whether there
    // is existing data.
    CalculateDataSummary();
}

// Everything is read and checked before the first member changes. The order after that is fixed:
// the lower bound is taken from points that the move then overwrites, and the new points go in
// last.
void PlotDataRequestTrend::LoadPartialReply(CBinaryInput& in)
{
    BoundaryValue upper;
    upper.LoadBound(in);
    int const count = LoadPointCount(in);
    int const held = GetPointCount();
    if (count > held)
        throw std::length_error("too many points");
    std::vector<TrendDataPoint> fresh(static_cast<size_t>(count));
    for (TrendDataPoint& point : fresh)
        point.LoadPoint(in);

    // The shift came from elsewhere, so it is clamped to 0..held to keep the indexes below inside
    // the vector.
    int const shift = m_Shift < 0 ? 0 : (m_Shift > held ? held : m_Shift);
    // The newest point with data that leaves the window becomes the lower bound. With a shift of 5
    // and data at index 3, it ends up at index -2, hence offset 2.
    for (int i = shift - 1; i >= 0; --i) {
        TrendDataPoint const& point = m_Points[static_cast<unsigned>(i)];
        if (point.m_Count > 0) {
            static_cast<TrendDataPoint&>(m_LowerBound) = point;
            m_LowerBound.m_Offset = shift - i;
            break;
        }
    }
    // Going upwards is safe in place, because each source lies at or after its target. Slots with
    // no source become empty points.
    for (int i = 0; i < held; ++i)
        m_Points[static_cast<unsigned>(i)] = i + shift < held ? m_Points[static_cast<unsigned>(i + shift)] : TrendDataPoint();
    m_UpperBound = upper;
    // The new points fill the tail: 16 of 600 go to index 584 onwards, over the old copy of the
    // last point with data.
    for (int i = 0; i < count; ++i)
        m_Points[static_cast<unsigned>(held - count + i)] = fresh[static_cast<unsigned>(i)];
}

void PlotDataRequestTrend::PrintPlotDataRequest(bool withTimes, CTextOutput& out) const
{
    out.Print("Trend %u '%s' (%s) ", m_PlotId, m_TagName.c_str(), TrendDiagnosticStateText(m_DiagnosticState));
    if (!PrintValidity(out))
        return;
    if (withTimes) {
        char start[24], end[24];
        m_Start.ToText(start, ' ');
        m_End.ToText(end, ' ');
        out.Print(", Start %s, End %s", start, end);
    }
    // Prints the number of points held, which can differ from the m_SampleCount asked for.
    out.Print(", SampleCount %u", static_cast<unsigned>(m_Points.size()));
    out.Print(", LowerBound ");
    m_LowerBound.Print(out);
    out.Print(", UpperBound ");
    m_UpperBound.Print(out);
    out.Print(", DataSummary ");
    m_Summary.PrintTrendDataSummary(out);
}

// Gives a point's own value if it has one, else looks for the nearest neighbour with data on each
// side and falls back on the bounds. It fails when a needed neighbour is missing.
bool PlotDataRequestTrend::InterpolateValue(int index, double& value) const
{
    int const n = GetPointCount();
    if (index < 0 || index >= n)
        return false;
    TrendDataPoint const& here = m_Points[static_cast<unsigned>(index)];
    if (here.m_Count > 0) {
        value = here.GetValue();
        return true;
    }
    double previous = 0.0;
    // Positions are 64-bit, since an offset near the int limits would overflow when negated or
    // added to n.
    long long previousAt = 0;
    int i = index - 1;
    while (i >= 0 && m_Points[static_cast<unsigned>(i)].m_Count == 0)
        --i;
    if (i >= 0) {
        previous = m_Points[static_cast<unsigned>(i)].GetValue();
        previousAt = i;
    } else if (m_LowerBound.IsDefined()) {
        previous = m_LowerBound.GetValue();
        previousAt = -static_cast<long long>(m_LowerBound.m_Offset);
    } else {
        return false;
    }
    // A digital tag holds its last value until the next one, so no later neighbour is needed.
    if (m_TagScale.GetType() == CTagScale::TagScaleDigital) {
        value = previous;
        return true;
    }
    double next = 0.0;
    long long nextAt = 0;
    int j = index + 1;
    while (j < n && m_Points[static_cast<unsigned>(j)].m_Count == 0)
        ++j;
    if (j < n) {
        next = m_Points[static_cast<unsigned>(j)].GetValue();
        nextAt = j;
    } else if (m_UpperBound.IsDefined()) {
        next = m_UpperBound.GetValue();
        nextAt = static_cast<long long>(n) + m_UpperBound.m_Offset;
    } else {
        return false;
    }
    // Offsets loaded from a reply are not range-checked, so the two positions can coincide; this
    // avoids dividing by zero.
    if (nextAt == previousAt) {
        value = previous;
        return true;
    }
    // With 10 at index 2 and 30 at index 6, index 3 gives 10 + 1 * 20 / 4 = 15.
    value = previous + static_cast<double>(index - previousAt) * (next - previous) / static_cast<double>(nextAt - previousAt);
    return true;
}
