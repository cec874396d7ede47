#pragma once

// Aggregation of a time-ordered stream of historic records into equal time
// bins: per bin the figures from which trends and processed history reads
// are made (average, count, minimum, maximum, start, end, delta, range) and
// the trend's per-bin samples. Records are never kept, only their figures.
//
// Values are converted to LREAL; a value that does not convert, and a NaN,
// is not a number: it is only counted, never part of a minimum, maximum,
// sum or average. Times are CZVTimestamp values (100-ns units).
//
// The interval comes from clients unchecked: a negative interval, or one
// that would need more than MaxBinCount bins, leaves the aggregator without
// bins and marks the request refused (IsRefused), so a client cannot make it
// allocate without bound.
#include "ZVTagDatabaseExport.h"

#include <cstdint>
#include <memory>

class CValue;
class PlotDataRequestTrend;

class TAG_DATABASE_API CHisdataAggregator {
public:
    // History quality flags of an aggregate's result (its kind).
    enum Kind : unsigned short { KindRaw = 4, KindCalculated = 8, KindNoData = 32 };
    // Qualities of an aggregate's result.
    enum Quality : unsigned short { QualityBad = 0, QualityUncertain = 88, QualityGood = 192 };
    // The most bins one aggregator makes.
    static constexpr uint32_t MaxBinCount = 100000;

    // The figures of one set of numbers.
    struct TAG_DATABASE_API AggregateValue {
        uint32_t m_Count;
        double m_Minimum;
        int64_t m_MinimumTime;
        double m_Maximum;
        int64_t m_MaximumTime;
        double m_Sum;
        double m_First;
        int64_t m_FirstTime;
        uint8_t m_FirstFlag;
        double m_Last;
        int64_t m_LastTime;
        uint8_t m_LastFlag;

        // Equal minima or maxima keep the earlier time; equal first or last
        // times keep what is there.
        void AddValue(double value, int64_t time, uint8_t flag);
    };

    // The result of one aggregate: a value, its quality and its kind.
    // Without data the quality is 0, the kind 32 and the value untouched.
    struct AggregateResult {
        double m_Value = 0.0;
        unsigned short m_Quality = 0;
        unsigned short m_Kind = 0;
    };

    // One bin: values that are not numbers are only counted; every number
    // goes to the all accumulator, numbers of quality 192 or more also to
    // the good one.
    struct TAG_DATABASE_API Aggregate {
        uint32_t m_NotANumberCount;
        AggregateValue m_All;
        AggregateValue m_Good;

        void AddValue(double value, unsigned quality, int64_t time, uint8_t flag);

        // False (result: no data) when the bin has no good value.
        bool GetAverage(AggregateResult& result) const;
        // The good count as a DINT; never "no data".
        void GetCount(int32_t& count, unsigned short& quality, unsigned short& kind) const;
        bool GetMinimum(int64_t binStart, AggregateResult& result) const;
        bool GetMinimumActualTime(int64_t& time, AggregateResult& result) const;
        bool GetMaximum(int64_t binStart, AggregateResult& result) const;
        bool GetMaximumActualTime(int64_t& time, AggregateResult& result) const;
        bool GetStart(int64_t& time, AggregateResult& result) const;
        bool GetEnd(int64_t& time, AggregateResult& result) const;
        bool GetDelta(AggregateResult& result) const;
        bool GetRange(AggregateResult& result) const;
        // Trend sample index of the request from this bin's figures.
        void SetTrendDataPoint(PlotDataRequestTrend& trend, int index) const;
    };

    // Bins from start towards end (backwards when end is before start):
    // interval 0 makes one bin of the whole span, otherwise ceil(span /
    // interval) bins of the interval's width.
    CHisdataAggregator(int64_t start, int64_t end, int64_t interval);
    ~CHisdataAggregator();
    CHisdataAggregator(CHisdataAggregator const&) = delete;
    CHisdataAggregator& operator=(CHisdataAggregator const&) = delete;

    int64_t GetStart() const { return m_Start; }
    int64_t GetEnd() const { return m_End; }
    bool IsForwards() const { return m_bForwards; }
    uint32_t GetBinCount() const { return m_nBins; }
    int64_t GetBinWidth() const { return m_BinWidth; }
    // True when the interval was refused (negative, or too many bins).
    bool IsRefused() const { return m_bRefused; }

    // Converts value to LREAL in place and adds it to the bin holding time;
    // records outside every bin are dropped.
    void AddRecord(int64_t time, unsigned quality, CValue& value, uint8_t flag);
    // The same for a number already converted.
    void AddNumber(int64_t time, unsigned quality, double value, uint8_t flag);
    // The bin index holding time, or -1.
    int64_t GetBinIndex(int64_t time) const;

    // Bin i, or null beyond the last.
    Aggregate const* GetAggregateBin(uint32_t i) const;
    // start + i * width (forwards), start - i * width (backwards).
    int64_t GetAggregateBinTimestamp(uint32_t i) const;
    // Only the last of several bins can be partial: when the bins together
    // are longer than the span.
    bool IsAggregateBinPartial(uint32_t i) const;
    // Writes the trend's samples 0 .. sample read count - 1 from the bins.
    void CopyDataToTrendDataRequest(PlotDataRequestTrend& trend) const;

private:
    int64_t m_Start;
    int64_t m_End;
    int64_t m_Interval;
    bool m_bForwards;
    bool m_bRefused = false;
    uint64_t m_Span = 0;
    uint32_t m_nBins = 0;
    int64_t m_BinWidth = 0;
    std::unique_ptr<Aggregate[]> m_Bins;
};

// Converts a value to a number for aggregation: false for a value that does
// not convert to LREAL and for a NaN.
TAG_DATABASE_API bool HistoricValueToNumber(CValue& value, double& number);
