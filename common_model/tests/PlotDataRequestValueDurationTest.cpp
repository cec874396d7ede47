/*
 * Exercises a plot request that sorts values into points by their duration, from configuring it to
 * reading its reply. A client request is configured and saved, a second instance acting as server
 * loads those bytes, allocates its points, takes the values and saves a reply, which the client
 * loads back. Points have to be allocated before values are added, and a reply is read with the
 * version it was written with. Separate cases cover a window too short for its point count, an
 * error reply and negative start times.
 */
#include "EventAlarmTestSupport.h"
#include "PlotDataRequestValueDuration.h"
#include "OutputLog.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <stdexcept>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

constexpr long long T0 = 132000000000000000LL;
constexpr long long Minute = CZVTimeInterval::Minute;

} // namespace

TEST(PlotDataRequestValueDuration, ConfigureReportsChanges)
{
    PlotDataRequestValueDuration request(3);
    EXPECT_TRUE(request.ConfigureRequest("A", CZVTimestamp(T0), CZVTimestamp(T0 + 10 * Minute), 10));
    // Repeating the same name, window and point count reports no change, while altering just the
    // count, from 10 to 11, does.
    EXPECT_FALSE(request.ConfigureRequest("A", CZVTimestamp(T0), CZVTimestamp(T0 + 10 * Minute), 10));
    EXPECT_TRUE(request.ConfigureRequest("A", CZVTimestamp(T0), CZVTimestamp(T0 + 10 * Minute), 11));
}

TEST(PlotDataRequestValueDuration, DurationCurveAndReply)
{
    PlotDataRequestValueDuration client(3);
    client.ConfigureRequest("Tank.Level", CZVTimestamp(T0), CZVTimestamp(T0 + 10 * Minute), 10);
    PlotDataRequestValueDuration server(3);
    server.LoadRequest(*ReaderOf(Written([&](auto& out) { client.SaveRequest(62, out); })));
    server.CalculateResampleIntervalAndAllocateDataPoints();
    ASSERT_EQ(server.GetPointCount(), 10);
    // Ten minutes over ten points gives one minute per point, so 0 and half a minute share point 0
    // and 3 minutes lands in point 3.
    server.AddValueDuration(9.0, 0);
    server.AddValueDuration(8.0, Minute / 2);
    server.AddValueDuration(5.0, 3 * Minute);
    server.AddValueDuration(1.0, 10 * Minute);   // past the last point
    // A negative duration is dropped as well: the summary below counts 3 of the 5 values.
    server.AddValueDuration(0.0, -2 * Minute);
    server.ReportValidDataSource();

    client.LoadReply(62, *ReaderOf(Written([&](auto& out) { server.SaveReply(62, out); })));
    ASSERT_EQ(client.GetPointCount(), 10);
    EXPECT_EQ(client.GetPoint(0).m_Count, 2);
    EXPECT_EQ(client.GetPoint(0).GetValue(), 8.5);
    EXPECT_EQ(client.GetPoint(3).GetValue(), 5.0);
    EXPECT_EQ(client.GetDataSummary().m_Count, 3);
    double v = 0;
    // Point 1 is empty, so its value is taken from the line between point 0 (8.5) and point 3
    // (5.0), a third of the way along: about 7.33.
    ASSERT_TRUE(client.InterpolateValue(1, v));
    EXPECT_DOUBLE_EQ(v, 8.5 + (5.0 - 8.5) / 3);
    // No filled point follows point 4, so there is nothing to interpolate towards.
    EXPECT_FALSE(client.InterpolateValue(4, v));
    int index = 0;
    ASSERT_NE(client.FirstDataPoint(index), nullptr);
    EXPECT_EQ(index, 0);
    // Steps over the empty points 1 and 2.
    ASSERT_NE(client.NextDataPoint(index), nullptr);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(client.NextDataPoint(index), nullptr);
}

TEST(PlotDataRequestValueDuration, ZeroIntervalTakesOnlyZeroDurations)
{
    PlotDataRequestValueDuration server(3);
    server.ConfigureRequest("A", CZVTimestamp(T0), CZVTimestamp(T0 + 5), 10);
    server.CalculateResampleIntervalAndAllocateDataPoints();
    // A window of 5 over 10 points truncates to an interval of 0. A duration of 2 then belongs to
    // no point, so point 0 keeps a count of 1.
    ASSERT_EQ(server.GetSampleInterval().GetValue(), 0);
    server.AddValueDuration(4.0, 0);
    server.AddValueDuration(3.0, 2);
    EXPECT_EQ(server.GetPoint(0).m_Count, 1);
    EXPECT_EQ(server.GetPoint(0).m_First, 4.0);
}

TEST(PlotDataRequestValueDuration, InvalidReplyCarriesTheTextAtEveryVersion)
{
    PlotDataRequestValueDuration server(3);
    COutputLogToRawList log;
    log.PrintError("No history for '%s'", "A");
    server.ReportDataSourceError(log);
    Bytes const bytes = Written([&](auto& out) { server.SaveReply(59, out); });
    EXPECT_GT(bytes.size(), 1u);
    // An invalid reply starts with a 0 byte and still carries the error text.
    EXPECT_EQ(bytes[0], 0);
    PlotDataRequestValueDuration client(3);
    client.LoadReply(59, *ReaderOf(bytes));
    EXPECT_EQ(client.GetErrorText(), "No history for 'A'");
    EXPECT_EQ(Printed([&](auto& out) { client.PrintPlotDataRequest(false, out); }),
              "ValueDuration 3 '' Invalid, Reason 'No history for 'A''");
}

// A request's times come from a client: a time before 1601 is refused on
// load, so the window arithmetic cannot overflow.
TEST(PlotDataRequestValueDuration, RequestWithATimeBefore1601IsRefused)
{
    // -1 is the refused value nearest to the limit; with the minimum, end minus start would exceed
    // 64 bits.
    for (long long start : {-1LL, std::numeric_limits<long long>::min()}) {
        PlotDataRequestValueDuration client(3);
        client.ConfigureRequest("Tank.Level", CZVTimestamp(start), CZVTimestamp(T0), 10);
        PlotDataRequestValueDuration server(3);
        EXPECT_THROW(server.LoadRequest(*ReaderOf(Written([&](auto& out) { client.SaveRequest(62, out); }))),
                     std::invalid_argument)
            << start;
    }
}

}  // namespace ZV_TEST_FILE_ID
