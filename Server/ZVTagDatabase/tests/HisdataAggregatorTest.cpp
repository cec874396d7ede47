/*
 * Exercises the sorting of timed records into time bins, the statistics taken from a bin, and the
 * ranking of values by how long they lasted. An aggregator is built from a start, an end and an
 * interval, is fed through AddRecord, and is then read back bin by bin. Times are counts of 100-ns
 * units, and quality 192 passes as good where 64 does not. One test compares the bins with the
 * same grouping done by SQLite in a Python process. The duration tests need the request's points
 * allocated before the calculator writes into them.
 */
#include "HisdataAggregator.h"
#include "PlotDataRequestTrend.h"
#include "PlotDataRequestValueDuration.h"
#include "Value.h"
#include "ValueDurationCalculator.h"
#include "ZVTestProcess.h"
#include "ZVTestPythonPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

constexpr int64_t S = 10000000;   // one second in 100-ns units

using Agg = CHisdataAggregator;

// The expected bins follow from dividing the distance to the start by the width and cutting
// towards zero. Forwards from 100 s, a record one tick early gives -1 / 3 s = 0 and lands in bin
// 0, while one at 97 s gives -1 and is dropped. Backwards the distance is start minus time, so
// from 9 s a record at 6 s is in bin 1 and one a tick later is still in bin 0.
TEST(HisdataAggregator, BinsAndPlacement)
{
    struct Case {
        char const* name;
        int64_t start, end, interval;
        uint32_t bins;
        // True when the end cuts the last bin short: 10 s in steps of 3 s needs 4 bins, and bin 3
        // has just 9 s to 10 s of the span. 9 s divides evenly, so nothing is partial.
        bool lastPartial;
        int64_t time;
        int64_t bin;   // -1: dropped
    } const cases[] = {
        {"10 s at 3 s, a record at the end", 0, 10 * S, 3 * S, 4, true, 10 * S, 3},
        {"10 s at 3 s, beyond the last bin", 0, 10 * S, 3 * S, 4, true, 12 * S, -1},
        {"9 s at 3 s, whole bins", 0, 9 * S, 3 * S, 3, false, 6 * S, 2},
        {"9 s at 3 s, the end is outside", 0, 9 * S, 3 * S, 3, false, 9 * S, -1},
        {"less than a width before the start", 100 * S, 109 * S, 3 * S, 3, false, 100 * S - 1, 0},
        {"a full width before the start", 100 * S, 109 * S, 3 * S, 3, false, 97 * S, -1},
        {"backwards, the start is in bin 0", 9 * S, 0, 3 * S, 3, false, 9 * S, 0},
        {"backwards, a width back is bin 1", 9 * S, 0, 3 * S, 3, false, 6 * S, 1},
        {"backwards, less than a width back is bin 0", 9 * S, 0, 3 * S, 3, false, 6 * S + 1, 0},
        {"backwards, just below a width is bin 1", 9 * S, 0, 3 * S, 3, false, 6 * S - 1, 1},
        {"backwards, after the start", 9 * S, 0, 3 * S, 3, false, 9 * S + 1, 0},
        {"backwards, the end is outside", 9 * S, 0, 3 * S, 3, false, 0, -1},
        {"backwards, just after the end", 9 * S, 0, 3 * S, 3, false, 1, 2},
        {"interval 0 is one bin", 0, 10 * S, 0, 1, false, 10 * S - 1, 0},
        {"interval 0, the end is outside", 0, 10 * S, 0, 1, false, 10 * S, -1},
        {"interval 0 backwards", 10 * S, 0, 0, 1, false, 1, 0},
        {"start equal to end, interval 0: only the start", 5 * S, 5 * S, 0, 1, false, 5 * S, 0},
        {"start equal to end, interval 0: later", 5 * S, 5 * S, 0, 1, false, 5 * S + 1, -1},
        {"start equal to end with an interval: no bins", 5 * S, 5 * S, S, 0, false, 5 * S, -1},
        {"a time far from the start does not overflow", INT64_MAX - 10, INT64_MAX, 1, 10, false, INT64_MIN, -1},
        {"the widest span is refused", INT64_MIN, INT64_MAX, 0, 0, false, 0, -1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Interval 0 makes one bin of the whole span. If start and end are equal, that bin still
        // exists and takes a record at exactly that time, whereas a non-zero interval over an
        // empty span gives no bins.
        Agg aggregator(c.start, c.end, c.interval);
        EXPECT_EQ(aggregator.GetBinCount(), c.bins);
        // With no bins, the unsigned c.bins - 1 would wrap round to the largest index.
        if (c.bins > 0)
            EXPECT_EQ(aggregator.IsAggregateBinPartial(c.bins - 1), c.lastPartial);
        // Where there are several bins, the short one must be at the end, so bin 0 has to be
        // whole.
        EXPECT_FALSE(aggregator.IsAggregateBinPartial(0) && c.bins > 1);
        // The index is checked on its own first, then AddRecord with the same time has to agree
        // with it.
        EXPECT_EQ(aggregator.GetBinIndex(c.time), c.bin);
        CValue value(1.5);
        aggregator.AddRecord(c.time, 192, value, 0);
        // For an expected bin of -1 no index matches, so the loop demands that every bin stayed
        // empty and the record was not put into a neighbour.
        for (uint32_t i = 0; i < aggregator.GetBinCount(); ++i)
            EXPECT_EQ(aggregator.GetAggregateBin(i)->m_All.m_Count, static_cast<int64_t>(i) == c.bin ? 1u : 0u);
        // The bin count is one past the last valid index and must give null. For an aggregator
        // without bins this is index 0.
        EXPECT_EQ(aggregator.GetAggregateBin(aggregator.GetBinCount()), nullptr);
    }
}

// A bin is stamped with the edge nearest the start. Forwards that is its earliest time (0, 3, 6
// s), backwards its latest (9, 6, 3 s).
TEST(HisdataAggregator, BinTimestamps)
{
    Agg forwards(0, 10 * S, 3 * S);
    Agg backwards(9 * S, 0, 3 * S);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(forwards.GetAggregateBinTimestamp(i), static_cast<int64_t>(i) * 3 * S);
        EXPECT_EQ(backwards.GetAggregateBinTimestamp(i), 9 * S - static_cast<int64_t>(i) * 3 * S);
    }
    EXPECT_TRUE(forwards.IsForwards());
    EXPECT_FALSE(backwards.IsForwards());
}

// An aggregator takes at most 100,000 bins. 100,000 s in steps of 1 s just fits, and one more tick
// starts a partial bin number 100,001. Steps of one tick over a year would need about 315 trillion
// bins.
TEST(HisdataAggregator, UnboundedIntervalsAreRefused)
{
    struct Case {
        char const* name;
        int64_t start, end, interval;
        bool refused;
    } const cases[] = {
        {"negative interval", 0, 10 * S, -S, true},
        {"100,000 bins", 0, 100000 * S, S, false},
        {"100,001 bins", 0, 100000 * S + 1, S, true},
        {"one tick over a year", 0, 365LL * 86400 * S, 1, true},
        {"a span beyond the signed range", INT64_MIN, INT64_MAX, 0, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Agg aggregator(c.start, c.end, c.interval);
        // A refused aggregator stays usable as an object: it reports no bins and ignores records,
        // so a caller can test IsRefused after construction.
        EXPECT_EQ(aggregator.IsRefused(), c.refused);
        if (c.refused) {
            EXPECT_EQ(aggregator.GetBinCount(), 0u);
            CValue value(1.0);
            aggregator.AddRecord(c.start, 192, value, 0);   // dropped, nothing to crash on
        }
    }
}

// One record of a bin: time in seconds, quality and value.
struct Rec {
    // Whole seconds keep the rows short; the tests multiply by S before passing the time on.
    int64_t seconds;
    // The duration tests leave this at 0, because their calculator is given a time and a value but
    // no quality.
    unsigned quality;
    CValue value;
};

// Average, minimum, maximum, end, delta and range use good numbers, while start takes the first
// number of whatever quality. With 1.0 (quality 64), 3.0 and 5.0 the start is 1.0, yet delta is
// 5.0 - 3.0 = 2.0, from the first good value to the last.
TEST(HisdataAggregator, AggregatesOfOneBin)
{
    double const nan = std::nan("");
    struct Expect {
        double value;
        // A result's quality falls from 192 to 88 when a record that is not good could have
        // changed it. A 1.0 of quality 64 below the good values 3.0 and 5.0 makes the minimum 3.0
        // uncertain, but the maximum 5.0 keeps 192. A 9.0 of quality 64 above them does the
        // reverse. Kind 4 is a value as recorded, and a minimum gets it when it lies at the bin's
        // start; elsewhere it has kind 8.
        unsigned short quality, kind;
    };
    // Without a good number these getters report quality 0 and no-data. This holds for start as
    // well, even if the bin has numbers of quality 64.
    constexpr Expect NoData {0.0, 0, Agg::KindNoData};
    struct Case {
        char const* name;
        std::vector<Rec> records;
        int32_t count;
        // The count has a quality even when it is 0: 192 for an empty bin, 88 if the bin held
        // nothing but records of quality 64.
        unsigned short countQuality;
        Expect average, minimum, maximum, start, end, delta, range;
        // Rows without data have 0 here as a filler, since the times are compared only when a
        // minimum is expected.
        int64_t minimumTime, maximumTime;   // seconds; for the actual-time forms
        // Text that reads as a number is a number: "0.5" and the integer 8 join 2.0 in the average
        // (10.5 / 3 = 3.5), while NaN and "pump" land in this count and do not lower the quality.
        uint32_t notNumbers;
    } const cases[] = {
        {"good values only",
         {{1, 192, CValue(4.0)}, {2, 192, CValue(2.0)}, {3, 192, CValue(6.0)}},
         3, 192,
         {4.0, 192, 8}, {2.0, 192, 8}, {6.0, 192, 8}, {4.0, 192, 4}, {6.0, 192, 4}, {2.0, 192, 8}, {4.0, 192, 8},
         2, 3, 0},
        {"quality 64 only: no data, count 0 uncertain",
         {{1, 64, CValue(4.0)}, {2, 64, CValue(5.0)}},
         0, 88, NoData, NoData, NoData, NoData, NoData, NoData, NoData, 0, 0, 0},
        {"a bad value outside the good range makes minimum and start uncertain",
         {{0, 64, CValue(1.0)}, {1, 192, CValue(3.0)}, {2, 192, CValue(5.0)}},
         2, 88,
         {4.0, 88, 8}, {3.0, 88, 8}, {5.0, 192, 8}, {1.0, 88, 4}, {5.0, 192, 4}, {2.0, 88, 8}, {2.0, 88, 8},
         1, 2, 0},
        {"the minimum at the bin start is raw",
         {{0, 192, CValue(1.0)}, {2, 192, CValue(5.0)}, {3, 64, CValue(9.0)}},
         2, 88,
         {3.0, 88, 8}, {1.0, 192, 4}, {5.0, 88, 8}, {1.0, 192, 4}, {5.0, 88, 4}, {4.0, 88, 8}, {4.0, 88, 8},
         0, 2, 0},
        {"equal maxima keep the earlier time",
         {{3, 192, CValue(7.0)}, {1, 192, CValue(7.0)}, {2, 192, CValue(1.0)}},
         3, 192,
         {5.0, 192, 8}, {1.0, 192, 8}, {7.0, 192, 8}, {7.0, 192, 4}, {7.0, 192, 4}, {0.0, 192, 8}, {6.0, 192, 8},
         2, 1, 0},
        {"NaN and unconvertible values are counted apart",
         {{1, 192, CValue(nan)}, {2, 192, CValue("pump", ET_WSTRING)}, {3, 192, CValue(2.0)},
          {4, 192, CValue(static_cast<int>(8))}, {5, 192, CValue("0.5", ET_WSTRING)}},
         3, 192,
         {3.5, 192, 8}, {0.5, 192, 8}, {8.0, 192, 8}, {2.0, 192, 4}, {0.5, 192, 4}, {-1.5, 192, 8}, {7.5, 192, 8},
         5, 4, 2},
        {"an empty bin",
         {}, 0, 192, NoData, NoData, NoData, NoData, NoData, NoData, NoData, 0, 0, 0},
    };
    // Checks one getter's result. Quality and kind must be set on failure too, whereas the value
    // must then still be the 12345.0 that the caller stored beforehand.
    auto check = [](char const* what, bool had, Agg::AggregateResult const& r, Expect const& e) {
        SCOPED_TRACE(what);
        EXPECT_EQ(had, e.kind != Agg::KindNoData);
        EXPECT_EQ(r.m_Quality, e.quality);
        EXPECT_EQ(r.m_Kind, e.kind);
        if (had)
            EXPECT_DOUBLE_EQ(r.m_Value, e.value);
        else
            EXPECT_EQ(r.m_Value, 12345.0);   // left untouched
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Interval 0 puts the whole span of 0 to 10 s into bin 0, so every record of a row meets
        // in one aggregate.
        Agg aggregator(0, 10 * S, 0);
        for (auto const& r : c.records) {
            CValue value = r.value;
            aggregator.AddRecord(r.seconds * S, r.quality, value, 0);
        }
        Agg::Aggregate const& bin = *aggregator.GetAggregateBin(0);
        EXPECT_EQ(bin.m_NotANumberCount, c.notNumbers);
        // The start values differ from the expected ones, so an output that GetCount failed to set
        // shows up, even where the right count is 0.
        int32_t count = -1;
        unsigned short quality = 0, kind = 0;
        bin.GetCount(count, quality, kind);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(quality, c.countQuality);
        EXPECT_EQ(kind, Agg::KindCalculated);

        Agg::AggregateResult r;
        int64_t time = -1;
        // Set again before each getter, because a getter that succeeds overwrites it and the next
        // check needs the marker back.
        r.m_Value = 12345.0;
        check("average", bin.GetAverage(r), r, c.average);
        r.m_Value = 12345.0;
        check("minimum", bin.GetMinimum(0, r), r, c.minimum);
        r.m_Value = 12345.0;
        check("maximum", bin.GetMaximum(0, r), r, c.maximum);
        r.m_Value = 12345.0;
        check("start", bin.GetStart(time, r), r, c.start);
        r.m_Value = 12345.0;
        check("end", bin.GetEnd(time, r), r, c.end);
        r.m_Value = 12345.0;
        check("delta", bin.GetDelta(r), r, c.delta);
        r.m_Value = 12345.0;
        check("range", bin.GetRange(r), r, c.range);
        // The actual-time forms return the moment of the extreme record, so their kind is raw
        // wherever it lies in the bin, with the same quality as the plain form. Of two equal
        // maxima at 3 s and 1 s the one at 1 s is reported, although it was added second.
        if (c.minimum.kind != Agg::KindNoData) {
            EXPECT_TRUE(bin.GetMinimumActualTime(time, r));
            EXPECT_EQ(time, c.minimumTime * S);
            EXPECT_EQ(r.m_Kind, Agg::KindRaw);
            EXPECT_EQ(r.m_Quality, c.minimum.quality);
            EXPECT_TRUE(bin.GetMaximumActualTime(time, r));
            EXPECT_EQ(time, c.maximumTime * S);
            EXPECT_EQ(r.m_Kind, Agg::KindRaw);
        }
    }
}

TEST(HisdataAggregator, TrendSamples)
{
    PlotDataRequestTrend trend(1);
    trend.SetNewRequest("Plant.Flow", CZVTimestamp(0), CZVTimestamp(30 * S), 3);
    // This has to come before the interval is read: it divides the 30 s by 3 samples, giving 10 s
    // each, and makes the points that are filled later.
    trend.CalculateResampleIntervalAndAllocateDataPoints();
    ASSERT_EQ(trend.GetSampleReadCount(), 3);
    // Taking the interval from the request makes the bins line up one to one with its points.
    Agg aggregator(0, 30 * S, trend.GetSampleInterval().GetValue());
    struct {
        int64_t seconds;
        unsigned quality;
        double value;
        // Comes back as the reason of the first or last record in a point: the records at 1, 4 and
        // 8 s give point 0 the reasons 1 and 3.
        uint8_t flag;
    } const records[] = {{1, 192, 5.0, 1}, {4, 192, 2.0, 2}, {8, 192, 9.0, 3}, {21, 64, 4.0, 4}, {25, 192, 6.0, 5}};
    for (auto const& r : records) {
        CValue value(r.value);
        aggregator.AddRecord(r.seconds * S, r.quality, value, r.flag);
    }
    aggregator.CopyDataToTrendDataRequest(trend);
    // Unlike the bin getters, a point also uses values that are not good. Point 2 holds 4.0 of
    // quality 64 and 6.0 of quality 192, counts both, has 4.0 as first and minimum, and gets
    // quality 88. A point without records is all zeros.
    struct {
        int count, quality;
        double first, last, minimum, maximum;
        int firstReason, lastReason;
    } const expected[] = {{3, 192, 5.0, 9.0, 2.0, 9.0, 1, 3}, {0, 0, 0, 0, 0, 0, 0, 0}, {2, 88, 4.0, 6.0, 4.0, 6.0, 4, 5}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto const& p = trend.GetPoint(i);
        EXPECT_EQ(p.m_Count, expected[i].count);
        EXPECT_EQ(p.m_Quality, expected[i].quality);
        EXPECT_EQ(p.m_First, expected[i].first);
        EXPECT_EQ(p.m_Last, expected[i].last);
        EXPECT_EQ(p.m_Minimum, expected[i].minimum);
        EXPECT_EQ(p.m_Maximum, expected[i].maximum);
        EXPECT_EQ(p.m_FirstReason, expected[i].firstReason);
        EXPECT_EQ(p.m_LastReason, expected[i].lastReason);
    }
}

// Many records over many bins, grouped by Python's sqlite3 from the same
// rows: numbers only (NaN and texts that do not convert are not numbers).
TEST(HisdataAggregator, AgreesWithSqliteGrouping)
{
    if (!ZVTestPythonPeer::HasModules({"sqlite3"}))
        GTEST_SKIP() << "no sqlite3 in " << ZVTestPythonPeer::Python;
    constexpr int64_t start = 1000 * S;
    constexpr int64_t width = 7 * S;
    constexpr int bins = 20;
    // The end is 3 s short of 20 full widths: 137 s / 7 s rounds up to 20 bins, the last one
    // partial. The query limits rows by bin number alone, so records between the end and the full
    // width of bin 19 must count on both sides.
    Agg aggregator(start, start + bins * width - 3 * S, width);
    ASSERT_EQ(aggregator.GetBinCount(), static_cast<uint32_t>(bins));

    std::ostringstream rows;
    // 17 significant digits are enough for any double to survive the trip through text unchanged.
    rows.precision(17);
    uint32_t state = 12345;
    // A fixed seed gives the same rows on each run. The low bits of such a generator repeat
    // quickly, so 16 bits from higher up are used.
    auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 8) & 0xFFFF; };
    int64_t time = start;
    for (int i = 0; i < 400; ++i) {
        // A step is at least one tick, so no two records share a time and first and last are
        // unambiguous. It is just under 1 s at most and about half that on average, so 400 records
        // run past the 140 s of bins and the late ones have to be dropped.
        time += 1 + static_cast<int64_t>(next()) * 150;
        unsigned const quality = next() % 4 == 0 ? 64 : 192;
        unsigned const kind = next() % 20;
        // Eighths from -125 to 124.875 are exact in binary, so minimum, maximum, first and last
        // can be compared for equality.
        double const number = (static_cast<int>(next() % 2000) - 1000) / 8.0;
        CValue value = kind == 0 ? CValue(std::nan("")) : kind == 1 ? CValue("off", ET_WSTRING) : CValue(number);
        aggregator.AddRecord(time, quality, value, 0);
        // NaN and "off" go to the aggregator alone. If they changed anything but its separate
        // count, the results would no longer match the rows.
        if (kind > 1)
            rows << "(" << time << "," << quality << "," << number << "),\n";
    }
    // SQLite divides integers by cutting towards zero, as the bins do. The first value is picked
    // without a look at quality, the last one among quality 192 and up. A missing value is printed
    // as x, so a line always splits into seven fields.
    std::string script =
        "import sqlite3\n"
        "db = sqlite3.connect(':memory:')\n"
        "db.execute('CREATE TABLE r (t INTEGER, q INTEGER, v REAL)')\n"
        "db.executemany('INSERT INTO r VALUES (?,?,?)', [\n" +
        rows.str() +
        "])\n"
        "q = '''SELECT (t - " + std::to_string(start) + ") / " + std::to_string(width) + " AS b,\n"
        "  SUM(q >= 192), AVG(CASE WHEN q >= 192 THEN v END),\n"
        "  MIN(CASE WHEN q >= 192 THEN v END), MAX(CASE WHEN q >= 192 THEN v END),\n"
        "  (SELECT v FROM r r2 WHERE (r2.t - " + std::to_string(start) + ") / " + std::to_string(width) +
        " = (r.t - " + std::to_string(start) + ") / " + std::to_string(width) + " ORDER BY t LIMIT 1),\n"
        "  (SELECT v FROM r r2 WHERE r2.q >= 192 AND (r2.t - " + std::to_string(start) + ") / " +
        std::to_string(width) + " = (r.t - " + std::to_string(start) + ") / " + std::to_string(width) +
        " ORDER BY t DESC LIMIT 1)\n"
        "  FROM r WHERE b < " + std::to_string(bins) + " GROUP BY b ORDER BY b'''\n"
        "for row in db.execute(q):\n"
        "    print(' '.join('x' if v is None else format(v, '.17g') for v in row))\n";
    std::string out;
    ASSERT_EQ(ZVTestProcess::Run({ZVTestPythonPeer::Python, "-c", script}, out, 60000), 0) << out;

    std::istringstream lines(out);
    int groups = 0;
    // The count goes up in the loop header, so groups left early by continue are included.
    for (std::string line; std::getline(lines, line); ++groups) {
        std::istringstream fields(line);
        std::string b, count, average, minimum, maximum, first, last;
        fields >> b >> count >> average >> minimum >> maximum >> first >> last;
        SCOPED_TRACE(line);
        Agg::Aggregate const* bin = aggregator.GetAggregateBin(static_cast<uint32_t>(std::stoi(b)));
        ASSERT_NE(bin, nullptr);
        int32_t n = 0;
        unsigned short quality = 0, kind = 0;
        bin->GetCount(n, quality, kind);
        EXPECT_EQ(n, std::stoi(count));
        Agg::AggregateResult r;
        int64_t at = 0;
        // No average means that the bin has no good number, so minimum, maximum and last are
        // missing too and there is nothing more to compare.
        if (average == "x") {
            EXPECT_FALSE(bin->GetAverage(r));
            continue;
        }
        ASSERT_TRUE(bin->GetAverage(r));
        // A sum may be rounded differently on the two sides, hence the relative margin; the small
        // constant covers an average of 0.
        EXPECT_NEAR(r.m_Value, std::stod(average), 1e-9 * std::fabs(std::stod(average)) + 1e-12);
        ASSERT_TRUE(bin->GetMinimum(0, r));
        EXPECT_EQ(r.m_Value, std::stod(minimum));
        ASSERT_TRUE(bin->GetMaximum(0, r));
        EXPECT_EQ(r.m_Value, std::stod(maximum));
        ASSERT_TRUE(bin->GetStart(at, r));
        EXPECT_EQ(r.m_Value, std::stod(first));
        ASSERT_TRUE(bin->GetEnd(at, r));
        EXPECT_EQ(r.m_Value, std::stod(last));
    }
    // Every bin must have produced a line; otherwise a short output would pass with bins left
    // unchecked.
    EXPECT_EQ(groups, bins);
}

// A record lasts until the next usable one, and the durations are laid end to end from the highest
// value down. With samples of 10 s, 5.0 for 10 s, 5.0 for 20 s and 1.0 for 10 s fill points 0, 2
// and 3, the longer 5.0 coming first as the later insertion. The final record has no successor and
// so gets no duration.
TEST(ValueDurationCalculator, DurationsFromTheHighestValueDown)
{
    double const nan = std::nan("");
    struct Point {
        int index;
        double value;
    };
    struct Case {
        char const* name;
        std::vector<Rec> records;
        int64_t start, end;
        int samples;
        std::vector<Point> points;   // the points that receive a value, with it
    } const cases[] = {
        {"7 for 10 s above 5 for 10 s", {{0, 0, CValue(5.0)}, {10, 0, CValue(7.0)}, {20, 0, CValue(5.0)}},
         0, 20 * S, 2, {{0, 7.0}, {1, 5.0}}},
        {"a start between two records interpolates", {{0, 0, CValue(0.0)}, {10, 0, CValue(10.0)}, {20, 0, CValue(3.0)}},
         5 * S, 25 * S, 4, {{0, 10.0}, {2, 5.0}}},
        {"equal values: the last inserted first",
         {{0, 0, CValue(5.0)}, {10, 0, CValue(5.0)}, {30, 0, CValue(1.0)}, {40, 0, CValue(0.0)}},
         0, 40 * S, 4, {{0, 5.0}, {2, 5.0}, {3, 1.0}}},
        {"NaN and unconvertible values are skipped",
         {{0, 0, CValue(2.0)}, {5, 0, CValue(nan)}, {6, 0, CValue("off", ET_WSTRING)}, {10, 0, CValue(1.0)},
          {20, 0, CValue(0.0)}},
         0, 20 * S, 2, {{0, 2.0}, {1, 1.0}}},
        {"records before the previous one's period are not counted",
         {{0, 0, CValue(9.0)}, {2, 0, CValue(8.0)}, {10, 0, CValue(4.0)}, {20, 0, CValue(0.0)}},
         10 * S, 20 * S, 1, {{0, 4.0}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PlotDataRequestValueDuration request(1);
        request.ConfigureRequest("Plant.Level", CZVTimestamp(c.start), CZVTimestamp(c.end), c.samples);
        // Makes the points that the calculator fills, so it must run before
        // CalculateValueDuration.
        request.CalculateResampleIntervalAndAllocateDataPoints();
        ValueDurationCalculator calculator;
        for (auto const& r : c.records) {
            CValue value = r.value;
            calculator.AddHistoricDataRecord(r.seconds * S, value);
        }
        calculator.CalculateValueDuration(request);
        size_t p = 0;
        for (int i = 0; i < request.GetPointCount(); ++i) {
            SCOPED_TRACE(i);
            auto const& point = request.GetPoint(i);
            // Walks the expected points in step with the request, so a row must list them by
            // rising index. A value sets the point where its duration begins; the other points it
            // spans keep count 0.
            if (p < c.points.size() && c.points[p].index == i) {
                EXPECT_EQ(point.m_Count, 1);
                EXPECT_DOUBLE_EQ(point.m_First, c.points[p].value);
                ++p;
            } else {
                EXPECT_EQ(point.m_Count, 0);
            }
        }
    }
}

// At 5 s the line from 0.0 to 10.0 gives 5.0, which lasts the 5 s up to the next record. Had the
// 99.0 replaced the first record, the value would be 54.5.
TEST(ValueDurationCalculator, InterpolatedFirstDuration)
{
    ValueDurationCalculator calculator;
    calculator.AddHistoricDataNumber(0, 0.0);
    calculator.AddHistoricDataNumber(10 * S, 10.0);
    calculator.AddHistoricDataNumber(0, 99.0);   // the first record of a time wins
    PlotDataRequestValueDuration request(1);
    request.ConfigureRequest("Plant.Level", CZVTimestamp(5 * S), CZVTimestamp(10 * S), 1);
    request.CalculateResampleIntervalAndAllocateDataPoints();
    calculator.CalculateValueDuration(request);
    // The record at 10 s has nothing after it, so the interpolated piece is the sole entry: the
    // value first, then its length in 100-ns units.
    ASSERT_EQ(calculator.GetDurations().size(), 1u);
    EXPECT_EQ(calculator.GetDurations().begin()->first, 5.0);
    EXPECT_EQ(calculator.GetDurations().begin()->second, 5 * S);
}

} // namespace ZV_TEST_FILE_ID
