/*
 * Sorts historic records into equal time bins and keeps, per bin, the running figures behind
 * aggregates and trend samples. The constructor fixes the number and width of the bins; a record
 * then goes through GetBinIndex to its bin, which updates one set of figures for all numbers and a
 * second for those of good quality. The result methods compare the two sets to tell whether a
 * value of lesser quality had a part in the bin. Records must all be added before results are
 * read, because a result reflects just what the bin holds at that moment.
 */
#include "HisdataAggregator.h"

#include <cmath>

#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "OutputLog.h"
#include "PlotDataRequestTrend.h"
#include "Value.h"

// Converts in place, so the caller's value is an LREAL afterwards. Conversion messages go to a
// null sink: a text among the records is an expected case, not an error to log. Infinity passes as
// a number; NaN does not.
bool HistoricValueToNumber(CValue& value, double& number)
{
    if (value.GetType() != ET_LREAL) {
        COutputLogNull sink;
        CErrorLog log(&sink);
        ErrorLocationNull at;
        if (!value.ChangeTypeToLREAL(log, at))
            return false;
    }
    number = value.GetLREAL();
    return !std::isnan(number);
}

// --- AggregateValue ---------------------------------------------------------------------

void CHisdataAggregator::AggregateValue::AddValue(double value, int64_t time, uint8_t flag)
{
    // The first value becomes every figure at once. Comparing it with the zeroes of an empty set
    // would give a minimum of 0 for values that are all positive.
    if (m_Count == 0) {
        m_Count = 1;
        m_Sum = value;
        m_Minimum = m_Maximum = value;
        m_MinimumTime = m_MaximumTime = time;
        m_First = m_Last = value;
        m_FirstTime = m_LastTime = time;
        m_FirstFlag = m_LastFlag = flag;
        return;
    }
    m_Sum += value;
    // The earlier time on a tie makes the times of the good and all sets comparable: an uncertain
    // 5 at time 10 and a good 5 at time 20 give minimum times 10 and 20, so the good minimum is
    // reported as uncertain.
    if (value < m_Minimum || (value == m_Minimum && time < m_MinimumTime)) {
        m_Minimum = value;
        m_MinimumTime = time;
    }
    if (value > m_Maximum || (value == m_Maximum && time < m_MaximumTime)) {
        m_Maximum = value;
        m_MaximumTime = time;
    }
    if (time < m_FirstTime) {
        m_First = value;
        m_FirstTime = time;
        m_FirstFlag = flag;
    }
    if (time > m_LastTime) {
        m_Last = value;
        m_LastTime = time;
        m_LastFlag = flag;
    }
    ++m_Count;
}

// --- Aggregate ----------------------------------------------------------------------------

namespace {

// Good when no value of the bin fell short of good quality.
unsigned short QualityOfCounts(CHisdataAggregator::Aggregate const& bin)
{
    // Values that are not numbers are in neither count, so they do not lower the quality. An empty
    // bin compares 0 with 0 and comes out good, which is what GetCount reports for a count of 0.
    return bin.m_Good.m_Count < bin.m_All.m_Count ? CHisdataAggregator::QualityUncertain
                                                   : CHisdataAggregator::QualityGood;
}

// A bin holding nothing but values below good quality is treated like an empty one.
bool NoData(CHisdataAggregator::Aggregate const& bin, CHisdataAggregator::AggregateResult& result)
{
    if (bin.m_Good.m_Count != 0)
        return false;
    result.m_Quality = CHisdataAggregator::QualityBad;
    result.m_Kind = CHisdataAggregator::KindNoData;
    return true;
}

void Set(CHisdataAggregator::AggregateResult& result, double value, bool good, unsigned short kind)
{
    result.m_Value = value;
    result.m_Quality = good ? CHisdataAggregator::QualityGood : CHisdataAggregator::QualityUncertain;
    result.m_Kind = kind;
}

} // namespace

// The good set is a subset of the all set; the quality tests of the result methods depend on that.
void CHisdataAggregator::Aggregate::AddValue(double value, unsigned quality, int64_t time, uint8_t flag)
{
    // A NaN must stay out of the figures: it would turn the sum into NaN for good, and as the
    // first value it would stay minimum and maximum, since every comparison with it is false.
    if (std::isnan(value)) {
        ++m_NotANumberCount;
        return;
    }
    m_All.AddValue(value, time, flag);
    if (quality >= QualityGood)
        m_Good.AddValue(value, time, flag);
}

// The plain mean of the good values, not weighted by time: 10, 20 and 60 give 90 / 3 = 30. NoData
// has already ruled out a division by zero.
bool CHisdataAggregator::Aggregate::GetAverage(AggregateResult& result) const
{
    if (NoData(*this, result))
        return false;
    result.m_Value = m_Good.m_Sum / m_Good.m_Count;
    result.m_Quality = QualityOfCounts(*this);
    result.m_Kind = KindCalculated;
    return true;
}

void CHisdataAggregator::Aggregate::GetCount(int32_t& count, unsigned short& quality, unsigned short& kind) const
{
    count = static_cast<int32_t>(m_Good.m_Count);
    quality = QualityOfCounts(*this);
    kind = KindCalculated;
}

// The caller reports this value at the start of the bin, so it counts as raw when the minimum was
// recorded exactly there and as calculated otherwise. With a good 5 and an uncertain 3 the result
// is 5, marked uncertain because the two minimum times differ.
bool CHisdataAggregator::Aggregate::GetMinimum(int64_t binStart, AggregateResult& result) const
{
    if (NoData(*this, result))
        return false;
    Set(result, m_Good.m_Minimum, m_Good.m_MinimumTime == m_All.m_MinimumTime,
        m_Good.m_MinimumTime == binStart ? KindRaw : KindCalculated);
    return true;
}

// Hands back the record's own time along with its value, which is why the kind is raw wherever in
// the bin it lies.
bool CHisdataAggregator::Aggregate::GetMinimumActualTime(int64_t& time, AggregateResult& result) const
{
    if (NoData(*this, result))
        return false;
    Set(result, m_Good.m_Minimum, m_Good.m_MinimumTime == m_All.m_MinimumTime, KindRaw);
    time = m_Good.m_MinimumTime;
    return true;
}

bool CHisdataAggregator::Aggregate::GetMaximum(int64_t binStart, AggregateResult& result) const
{
    if (NoData(*this, result))
        return false;
    Set(result, m_Good.m_Maximum, m_Good.m_MaximumTime == m_All.m_MaximumTime,
        m_Good.m_MaximumTime == binStart ? KindRaw : KindCalculated);
    return true;
}

bool CHisdataAggregator::Aggregate::GetMaximumActualTime(int64_t& time, AggregateResult& result) const
{
    if (NoData(*this, result))
        return false;
    Set(result, m_Good.m_Maximum, m_Good.m_MaximumTime == m_All.m_MaximumTime, KindRaw);
    time = m_Good.m_MaximumTime;
    return true;
}

bool CHisdataAggregator::Aggregate::GetStart(int64_t& time, AggregateResult& result) const
{
    if (NoData(*this, result))
        return false;
    Set(result, m_All.m_First, m_Good.m_FirstTime == m_All.m_FirstTime, KindRaw);
    time = m_All.m_FirstTime;
    return true;
}

// The last good value; a later value of lesser quality does not replace it but makes the result
// uncertain.
bool CHisdataAggregator::Aggregate::GetEnd(int64_t& time, AggregateResult& result) const
{
    if (NoData(*this, result))
        return false;
    Set(result, m_Good.m_Last, m_Good.m_LastTime == m_All.m_LastTime, KindRaw);
    time = m_Good.m_LastTime;
    return true;
}

// Signed, last good minus first good: 10 falling to 4 gives -6, and a single good value gives 0.
// The result is good when no lesser value lies before the first or after the last good one; those
// in between do not matter.
bool CHisdataAggregator::Aggregate::GetDelta(AggregateResult& result) const
{
    if (NoData(*this, result))
        return false;
    Set(result, m_Good.m_Last - m_Good.m_First,
        m_All.m_FirstTime >= m_Good.m_FirstTime && m_Good.m_LastTime >= m_All.m_LastTime, KindCalculated);
    return true;
}

bool CHisdataAggregator::Aggregate::GetRange(AggregateResult& result) const
{
    if (NoData(*this, result))
        return false;
    result.m_Value = std::fabs(m_Good.m_Maximum - m_Good.m_Minimum);
    result.m_Quality = QualityOfCounts(*this);
    result.m_Kind = KindCalculated;
    return true;
}

// Draws on all numbers, so a bin of uncertain values still shows in a trend although its average
// has no data. The point is reset first, and a bin without numbers leaves it in that state.
void CHisdataAggregator::Aggregate::SetTrendDataPoint(PlotDataRequestTrend& trend, int index) const
{
    PlotDataRequestTrend::TrendDataPoint& point = trend.GetPoint(index);
    point = PlotDataRequestTrend::TrendDataPoint();
    if (m_All.m_Count == 0)
        return;
    point.m_Count = static_cast<int>(m_All.m_Count);
    point.m_Quality = m_All.m_Count == m_Good.m_Count ? QualityGood : QualityUncertain;
    point.m_First = m_All.m_First;
    point.m_Last = m_All.m_Last;
    point.m_Minimum = m_All.m_Minimum;
    point.m_Maximum = m_All.m_Maximum;
    point.m_FirstReason = m_All.m_FirstFlag;
    point.m_LastReason = m_All.m_LastFlag;
}

// --- CHisdataAggregator -----------------------------------------------------------------------

CHisdataAggregator::CHisdataAggregator(int64_t start, int64_t end, int64_t interval)
    : m_Start(start), m_End(end), m_Interval(interval), m_bForwards(start < end)
{
    // The span in unsigned arithmetic: any two 64-bit times are at most
    // 2^64 - 1 apart.
    m_Span = m_bForwards ? static_cast<uint64_t>(end) - static_cast<uint64_t>(start)
                         : static_cast<uint64_t>(start) - static_cast<uint64_t>(end);
    // A refused request keeps zero bins, so GetBinIndex answers -1 for every time and adding
    // records has no effect.
    if (interval < 0) {
        m_bRefused = true;
        return;
    }
    uint64_t bins = 1;
    uint64_t width = m_Span;
    // Rounding up covers a remainder: 0 to 100 by 30 gives 3 + 1 = 4 bins. Start equal to end
    // gives no bin with a positive interval, but one bin with interval 0.
    if (interval > 0) {
        width = static_cast<uint64_t>(interval);
        bins = m_Span / width + (m_Span % width != 0 ? 1 : 0);
    }
    // A width beyond the signed range could not be used in the placement
    // division; such a span is refused like too many bins.
    if (bins > MaxBinCount || width > static_cast<uint64_t>(INT64_MAX)) {
        m_bRefused = true;
        return;
    }
    m_nBins = static_cast<uint32_t>(bins);
    m_BinWidth = static_cast<int64_t>(width);
    if (m_nBins != 0) {
        // AddValue recognises an empty set by its zero count, so the bins must start zeroed.
        m_Bins.reset(new Aggregate[m_nBins]());   // zero-filled
    }
}

CHisdataAggregator::~CHisdataAggregator() = default;

int64_t CHisdataAggregator::GetBinIndex(int64_t time) const
{
    if (m_nBins == 0)
        return -1;
    int64_t offset = 0;
    // A difference that does not fit 64 bits counts as outside; wrapped around, it could land in a
    // bin.
    if (m_bForwards ? __builtin_sub_overflow(time, m_Start, &offset) : __builtin_sub_overflow(m_Start, time, &offset))
        return -1;
    // A zero width (start equal to end, interval 0): the one bin holds the
    // records at the start only.
    if (m_BinWidth == 0)
        return offset == 0 ? 0 : -1;
    // Truncation towards zero puts a record less than one width before the
    // start into bin 0.
    int64_t const index = offset / m_BinWidth;
    // The end of a bin belongs to the next one: with start 0 and 4 bins of width 25, time 99 gives
    // index 3 and time 100 gives 4, which is outside.
    if (index < 0 || index >= static_cast<int64_t>(m_nBins))
        return -1;
    return index;
}

// The bin is looked up first, so a record outside the bins is left unconverted. A value that does
// not convert goes on as NaN, which the bin merely counts.
void CHisdataAggregator::AddRecord(int64_t time, unsigned quality, CValue& value, uint8_t flag)
{
    int64_t const index = GetBinIndex(time);
    if (index < 0)
        return;
    double number = 0.0;
    if (!HistoricValueToNumber(value, number))
        number = NAN;
    m_Bins[static_cast<size_t>(index)].AddValue(number, quality, time, flag);
}

void CHisdataAggregator::AddNumber(int64_t time, unsigned quality, double value, uint8_t flag)
{
    int64_t const index = GetBinIndex(time);
    if (index >= 0)
        m_Bins[static_cast<size_t>(index)].AddValue(value, quality, time, flag);
}

CHisdataAggregator::Aggregate const* CHisdataAggregator::GetAggregateBin(uint32_t i) const
{
    return i < m_nBins ? &m_Bins[i] : nullptr;
}

int64_t CHisdataAggregator::GetAggregateBinTimestamp(uint32_t i) const
{
    // Index times width can exceed 64 bits, as the last bin may reach well past the end; the
    // result is clamped to the 64-bit range.
    __int128 const offset = static_cast<__int128>(i) * m_BinWidth;
    __int128 const t = m_bForwards ? m_Start + offset : m_Start - offset;
    if (t > INT64_MAX)
        return INT64_MAX;
    if (t < INT64_MIN)
        return INT64_MIN;
    return static_cast<int64_t>(t);
}

bool CHisdataAggregator::IsAggregateBinPartial(uint32_t i) const
{
    if (m_nBins <= 1 || i + 1 < m_nBins || i >= m_nBins)
        return false;
    // Four bins of 30 cover 120 of a span of 100, so the last is partial; four bins of 25 fit
    // exactly and it is not.
    return static_cast<unsigned __int128>(m_nBins) * static_cast<uint64_t>(m_BinWidth) > m_Span;
}

void CHisdataAggregator::CopyDataToTrendDataRequest(PlotDataRequestTrend& trend) const
{
    int const count = trend.GetSampleReadCount();
    // Stops at the shortest of the three counts; points beyond it keep what they held.
    for (int i = 0; i < count && static_cast<uint32_t>(i) < m_nBins && i < trend.GetPointCount(); ++i)
        m_Bins[static_cast<size_t>(i)].SetTrendDataPoint(trend, i);
}
