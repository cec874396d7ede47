/*
 * Exercises a trend request from both ends: the client decides how much of a moved time window it
 * must read again, and the server fills the points and sends them back. HeldTrend builds a client
 * that already holds samples and ServerReply plays the server's part, so that data passes through
 * SaveRequest, LoadRequest, SaveReply and LoadReply as real bytes. A trend gets its request first,
 * then its points are allocated, then filled. Further tests cover very short windows, bounds
 * outside the window, interpolation, error replies, and counts that are too large.
 */
#include "EventAlarmTestSupport.h"
#include "CommonModelModule.h"
#include "OutputLog.h"
#include "ZVLocale.h"
#include "PlotDataRequestTrend.h"
#include "Value.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <stdexcept>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

constexpr long long Hour = CZVTimeInterval::Hour;
constexpr long long Second = CZVTimeInterval::Second;
constexpr long long T0 = 132000000000000000LL;
constexpr unsigned short Version = 62;

// A client trend of count samples over [T0, T0 + window] holding data at
// the indexes up to lastData (none when negative).
std::unique_ptr<PlotDataRequestTrend> HeldTrend(int count = 100, int lastData = 99, long long window = Hour)
{
    auto trend = std::make_unique<PlotDataRequestTrend>(1);
    trend->SetNewRequest("Tank.Level", CZVTimestamp(T0), CZVTimestamp(T0 + window), count);
    trend->CalculateResampleIntervalAndAllocateDataPoints();
    // Point i holds the value i, so after a shift the value tells which old sample ended up at an
    // index. The points have to be allocated by the call above before they can be set.
    for (int i = 0; i <= lastData; ++i)
        trend->GetPoint(i).SetVQC(i, 192, 1);
    trend->CalculateDataSummary();
    return trend;
}

// The reply a server gives to the client's request for the trend.
Bytes ServerReply(PlotDataRequestTrend const& client, double firstValue, CValue upper = CValue())
{
    PlotDataRequestTrend server(client.GetSubscriptionId());
    Bytes const request = Written([&](auto& out) { client.SaveRequest(Version, out); });
    server.LoadRequest(*ReaderOf(request));
    server.CalculateResampleIntervalAndAllocateDataPoints();
    // Fills as many points as the request asks for: after a move by one sample that is 2, not 100.
    for (int i = 0; i < server.GetSampleReadCount(); ++i)
        server.GetPoint(i).SetVQC(firstValue + i, 192, 2);
    // One second past the end lies within the first sample beyond the window, so the bound gets
    // offset 0.
    if (upper.IsDefined())
        server.SetUpperBound(server.GetEnd().GetValue() + Second, 192, upper, 3);
    server.ReportValidDataSource();
    return Written([&](auto& out) { server.SaveReply(Version, out); });
}

} // namespace

TEST(PlotDataRequestTrend, UpdateRules)
{
    struct Case {
        char const* m_pWhat;
        int m_LastData;
        char const* m_pTag;
        long long m_Move;
        long long m_Window;
        int m_Count;
        bool m_UpperBound;
        bool m_Disabled;
        TrendDiagnosticState m_State;
        unsigned m_ReadMode;
        int m_Shift;
        int m_ReadCount;
    };
    // Read mode 0 reads the whole window, 1 just the newest samples and 2 nothing. One hour over
    // 100 samples makes 36 seconds per sample, so a move by 36 seconds is a shift of 1, and 2
    // samples are read: the new one, and the newest held one again. A move by 30 seconds matches
    // no sample boundary, and a move by an hour leaves no overlap. In the last row the one held
    // sample, at index 0, drops out of the window with the shift.
    Case const cases[] = {
        {"moved one sample", 99, "Tank.Level", 36 * Second, Hour, 100, false, false, TrendUpdateFront, 1, 1, 2},
        {"not a whole sample", 99, "Tank.Level", 30 * Second, Hour, 100, false, false,
         TrendTimeChangeNotMultipleOfSample, 0, 0, 100},
        {"moved back", 99, "Tank.Level", -36 * Second, Hour, 100, false, false, TrendUpdateBack, 0, 0, 100},
        {"unmoved, complete", 99, "Tank.Level", 0, Hour, 100, true, false, TrendDataComplete, 2, 0, 0},
        {"unmoved, disabled", 99, "Tank.Level", 0, Hour, 100, false, true, TrendUpdateDisabled, 2, 0, 0},
        {"other tag", 99, "Tank.Other", 0, Hour, 100, false, false, TrendTagNameChange, 0, 0, 100},
        {"other count", 99, "Tank.Level", 0, Hour, 50, false, false, TrendSampleCountChange, 0, 0, 50},
        {"no data", -1, "Tank.Level", 36 * Second, Hour, 100, false, false, TrendNoExistingData, 0, 0, 100},
        {"other window", 99, "Tank.Level", 0, 2 * Hour, 100, false, false, TrendIntervalChange, 0, 0, 100},
        {"moved a window", 99, "Tank.Level", Hour, Hour, 100, false, false, TrendTimeChangeExceedsInterval, 0, 0, 100},
        {"no data after the move", 0, "Tank.Level", 36 * Second, Hour, 100, false, false,
         TrendNoDataAfterMoveForwards, 0, 0, 100},
    };
    for (Case const& c : cases) {
        auto trend = HeldTrend(100, c.m_LastData);
        // With an upper bound the held window counts as complete, so an unmoved request has
        // nothing to read.
        if (c.m_UpperBound) {
            CValue v(1.0);
            trend->SetUpperBound(T0 + Hour, 192, v, 0);
        }
        trend->UpdateRequest(c.m_pTag, CZVTimestamp(T0 + c.m_Move), CZVTimestamp(T0 + c.m_Move + c.m_Window),
                             c.m_Count, c.m_Disabled);
        EXPECT_EQ(trend->GetDiagnosticState(), c.m_State) << c.m_pWhat;
        EXPECT_EQ(trend->GetReadMode(), c.m_ReadMode) << c.m_pWhat;
        EXPECT_EQ(trend->GetShift(), c.m_Shift) << c.m_pWhat;
        // With nothing to read the read count is not compared, and the 0 in those rows is a
        // filler.
        if (c.m_ReadMode != 2) {
            EXPECT_EQ(trend->GetReadCount(), c.m_ReadCount) << c.m_pWhat;
        }
        EXPECT_EQ(trend->GetStart().GetValue(), T0 + c.m_Move) << c.m_pWhat;
        EXPECT_EQ(trend->GetSampleCount(), c.m_Count) << c.m_pWhat;
    }
    // A trend without samples gets a state of its own, although the request has not changed.
    PlotDataRequestTrend zeroCount(2);
    zeroCount.SetNewRequest("A", CZVTimestamp(T0), CZVTimestamp(T0 + Hour), 0);
    zeroCount.UpdateRequest("A", CZVTimestamp(T0), CZVTimestamp(T0 + Hour), 0, false);
    EXPECT_EQ(zeroCount.GetDiagnosticState(), TrendNoDisplayWidth);
}

// Windows too short for the arithmetic of a move are read again in full.
TEST(PlotDataRequestTrend, DegenerateWindowsAreReadInFull)
{
    struct Case {
        char const* m_pWhat;
        long long m_Window;
        int m_Count;
        long long m_Move;
    };
    // The short window is read in full even when unmoved, though a move of 0 is a multiple of its
    // interval. In the last row 50 / 100 gives a sample interval of 0 in whole numbers, by which
    // no move can be divided.
    Case const cases[] = {
        {"window under 1 ms", 5000, 1, 1000},
        {"window under 1 ms, unmoved", 5000, 1, 0},
        {"sample interval 0", 50, 100, 10},
    };
    for (Case const& c : cases) {
        auto trend = HeldTrend(c.m_Count, 0, c.m_Window);
        trend->UpdateRequest("Tank.Level", CZVTimestamp(T0 + c.m_Move), CZVTimestamp(T0 + c.m_Move + c.m_Window),
                             c.m_Count, false);
        EXPECT_EQ(trend->GetDiagnosticState(), TrendTimeChangeNotMultipleOfSample) << c.m_pWhat;
        EXPECT_EQ(trend->GetReadMode(), 0u) << c.m_pWhat;
    }
    // A zero interval on the server: bounds get offset 0 instead of a division.
    auto trend = HeldTrend(100, 0, 50);
    EXPECT_EQ(trend->GetSampleInterval().GetValue(), 0);
    CValue v(2.0);
    trend->SetLowerBound(T0 - 10, 192, v, 0);
    trend->SetUpperBound(T0 + 60, 192, v, 0);
    EXPECT_EQ(trend->GetLowerBound().m_Offset, 0);
    EXPECT_EQ(trend->GetUpperBound().m_Offset, 0);
}

TEST(PlotDataRequestTrend, BoundOffsets)
{
    auto trend = HeldTrend(100, 99);
    long long const interval = trend->GetSampleInterval().GetValue();
    ASSERT_EQ(interval, 36 * Second);
    CValue lower(1.5);
    // A lower offset is the number of whole intervals before the start plus 1: here 1 + 1 = 2,
    // while exactly 2 intervals would give 3. An upper offset counts whole intervals after the end
    // from 0, so half an interval gives 0.
    trend->SetLowerBound(T0 - interval * 3 / 2, 192, lower, 4);
    EXPECT_EQ(trend->GetLowerBound().m_Offset, 2);
    EXPECT_EQ(trend->GetLowerBound().m_First, 1.5);
    CValue upper(7);
    trend->SetUpperBound(T0 + Hour + interval / 2, 192, upper, 4);
    EXPECT_EQ(trend->GetUpperBound().m_Offset, 0);
    EXPECT_EQ(trend->GetUpperBound().m_First, 7.0);
    CValue undefined;
    // An undefined value is ignored, so the bound set before it stays.
    trend->SetUpperBound(T0 + Hour + interval * 5, 0, undefined, 0);
    EXPECT_EQ(trend->GetUpperBound().m_First, 7.0);
}

TEST(PlotDataRequestTrend, PartialReplyMovesThePoints)
{
    auto client = HeldTrend(100, 99);
    CValue lower(-1.0);
    // This bound must not survive the move: old point 0 falls just before the new start and takes
    // its place.
    client->SetLowerBound(T0 - Second, 192, lower, 0);
    client->UpdateRequest("Tank.Level", CZVTimestamp(T0 + 36 * Second), CZVTimestamp(T0 + 36 * Second + Hour), 100,
                          false);
    ASSERT_EQ(client->GetReadMode(), 1u);
    Bytes const reply = ServerReply(*client, 500.0, CValue(900.0));

    client->LoadReply(Version, *ReaderOf(reply));
    ASSERT_EQ(client->GetPointCount(), 100);
    EXPECT_EQ(client->GetLowerBound().m_First, 0.0);   // the old point 0
    EXPECT_EQ(client->GetLowerBound().m_Offset, 1);
    // Old samples 1 to 98 move down to indexes 0 to 97. Old sample 99 would land at 98, but the
    // first of the two samples read, 500, replaces it.
    for (int i = 0; i < 98; ++i)
        EXPECT_EQ(client->GetPoint(i).m_First, i + 1.0) << i;
    EXPECT_EQ(client->GetPoint(98).m_First, 500.0);
    EXPECT_EQ(client->GetPoint(99).m_First, 501.0);
    EXPECT_EQ(client->GetUpperBound().m_First, 900.0);
    EXPECT_EQ(client->GetDataSummary().m_Count, 100);
}

TEST(PlotDataRequestTrend, OversizePartialReplyIsRefusedBeforeWriting)
{
    auto client = HeldTrend(100, 99);
    client->UpdateRequest("Tank.Level", CZVTimestamp(T0 + 36 * Second), CZVTimestamp(T0 + 36 * Second + Hour), 100,
                          false);
    ASSERT_EQ(client->GetReadMode(), 1u);
    // Built by hand, because ServerReply would send the 2 samples asked for. No lower bound is in
    // it, as the client takes that from the points it shifts out.
    Bytes reply = {1, 0, 0, 0};   // valid, undefined scale and its value type, no SQL table
    PutU32(reply, 0);             // upper bound: offset 0
    PutU32(reply, 0);             // and no data
    PutU32(reply, 101);
    // A zero count is a whole point in itself, so the input is long enough and the error must come
    // from the count of 101, not from running out of bytes.
    for (int i = 0; i < 101; ++i)
        PutU32(reply, 0);
    EXPECT_THROW(client->LoadReply(Version, *ReaderOf(reply)), std::length_error);
    // Shifting first would have put the value 1 at index 0, so the old values show that the count
    // is checked before that.
    EXPECT_EQ(client->GetPoint(0).m_First, 0.0);
    EXPECT_EQ(client->GetPoint(99).m_First, 99.0);
}

TEST(PlotDataRequestTrend, FullReplyRoundTrip)
{
    PlotDataRequestTrend client(4);
    client.SetNewRequest("Tank.Level", CZVTimestamp(T0), CZVTimestamp(T0 + Hour), 3);
    Bytes const reply = ServerReply(client, 10.0, CValue(20.0));
    client.LoadReply(Version, *ReaderOf(reply));
    ASSERT_EQ(client.GetPointCount(), 3);
    EXPECT_EQ(client.GetPoint(2).m_First, 12.0);
    EXPECT_EQ(client.GetPoint(2).m_LastReason, 2);
    // The upper bound that came with the reply is what makes the data complete.
    EXPECT_TRUE(client.IsDataComplete());
    EXPECT_EQ(Printed([&](auto& out) { client.PrintPlotDataRequest(false, out); }),
              "Trend 4 'Tank.Level' (NewTrend) Valid, TagScale Undefined, SampleCount 3, LowerBound None, "
              "UpperBound 20 @ offset 0, DataSummary 3 Samples (Min 10, Max 12)");

    Bytes truncated = reply;
    truncated.resize(truncated.size() - 1);
    PlotDataRequestTrend again(4);
    EXPECT_THROW(again.LoadReply(Version, *ReaderOf(truncated)), CBinaryInput::EOFException);
}

TEST(PlotDataRequestTrend, PointsCarryWhatTheirCountNeeds)
{
    PlotDataRequestTrend::TrendDataPoint point;
    point.m_Count = 2;
    point.m_Quality = 88;
    point.m_First = 1;
    point.m_Last = 2;
    point.m_Minimum = 0.5;
    point.m_Maximum = 3;
    point.m_FirstReason = 4;
    point.m_LastReason = 5;
    // Count and quality take 4 bytes each, the first and last values 8 plus 1 for a reason, and
    // the minimum and maximum 8 each: 42 bytes.
    EXPECT_EQ(Written([&](auto& out) { point.SavePoint(out); }).size(), 4u + 4 + 8 + 1 + 8 + 1 + 8 + 8);
    // With one sample the first value is also the last, the minimum and the maximum, so 17 bytes
    // are enough and loading derives the rest. That is why the maximum comes back as 1, not 3, and
    // the last reason as 4, not 5.
    point.m_Count = 1;
    Bytes const one = Written([&](auto& out) { point.SavePoint(out); });
    EXPECT_EQ(one.size(), 4u + 4 + 8 + 1);
    PlotDataRequestTrend::TrendDataPoint back;
    back.LoadPoint(*ReaderOf(one));
    EXPECT_EQ(back.m_Maximum, 1.0);
    EXPECT_EQ(back.m_LastReason, 4);
}

TEST(PlotDataRequestTrend, InvalidSourceReplies)
{
    PlotDataRequestTrend server(1);
    COutputLogToRawList empty;
    server.ReportDataSourceError(empty);
    EXPECT_EQ(server.GetErrorText(), "Unknown reason");
    // Version 59 sends a failure as a single zero byte without the reason, so the client below
    // falls back on a text of its own. Version 60 sends the reason along.
    EXPECT_EQ(Written([&](auto& out) { server.SaveReply(59, out); }), Bytes{0});

    PlotDataRequestTrend client(1);
    client.LoadReply(59, *ReaderOf(Bytes{0}));
    EXPECT_FALSE(client.IsDataSourceValid());
    EXPECT_EQ(client.GetErrorText(), "Invalid data source");
    client.LoadReply(60, *ReaderOf(Written([&](auto& out) { server.SaveReply(60, out); })));
    EXPECT_EQ(client.GetErrorText(), "Unknown reason");
    EXPECT_EQ(Printed([&](auto& out) { client.PrintPlotDataRequest(true, out); }),
              "Trend 1 '' (InitialState) Invalid, Reason 'Unknown reason'");

    // A later error has to undo the valid state and replace the old reason.
    server.ReportValidDataSource();
    server.ReportDataSourceError(CZVLocale(), g_CommonModelModule, CM_MSG_TAG_REFERENCE_OFFSET_INVALID, 5);
    EXPECT_FALSE(server.IsDataSourceValid());
    EXPECT_EQ(server.GetErrorText(), "Tag reference offset '5' is invalid.");
}

TEST(PlotDataRequestTrend, PrintWithTimes)
{
    PlotDataRequestTrend trend(2);
    CZVTimestamp start;
    start.SetDateAndHHMM(2024, 3, 1, 10, 0);
    trend.SetNewRequest("A", start, CZVTimestamp(start.GetValue() + Hour), 0);
    // A valid trend prints its start and end when asked for times; an invalid one prints just the
    // reason, as the test above shows.
    trend.ReportValidDataSource();
    EXPECT_EQ(Printed([&](auto& out) { trend.PrintPlotDataRequest(true, out); }),
              "Trend 2 'A' (NewTrend) Valid, TagScale Undefined, Start 2024-03-01 10:00:00.000, "
              "End 2024-03-01 11:00:00.000, SampleCount 0, LowerBound None, UpperBound None, "
              "DataSummary 0 Samples (Min 0, Max 0)");
}

TEST(PlotDataRequestTrend, RequestCarriesTheReadCountOnlyWhenPartial)
{
    auto client = HeldTrend(100, 99);
    client->UpdateRequest("Tank.Level", CZVTimestamp(T0 + 36 * Second), CZVTimestamp(T0 + 36 * Second + Hour), 100,
                          false);
    Bytes const partial = Written([&](auto& out) { client->SaveRequest(Version, out); });
    PlotDataRequestTrend server(1);
    server.LoadRequest(*ReaderOf(partial));
    EXPECT_EQ(server.GetReadCount(), 2);
    EXPECT_EQ(server.GetShift(), 1);
    server.CalculateResampleIntervalAndAllocateDataPoints();
    EXPECT_EQ(server.GetPointCount(), 2);
    // The server reads just the end of the window: 2 samples of 36 seconds, so it starts 72
    // seconds before the end.
    EXPECT_EQ(server.GetReadStartTimestamp().GetValue(), T0 + 36 * Second + Hour - 72 * Second);

    PlotDataRequestTrend fresh(1);
    fresh.SetNewRequest("A", CZVTimestamp(T0), CZVTimestamp(T0 + Hour), 10);
    Bytes const full = Written([&](auto& out) { fresh.SaveRequest(Version, out); });
    // The full request lacks two 4-byte numbers, the read count and the shift, and its tag name is
    // 9 characters shorter: 17 bytes less in total.
    EXPECT_EQ(full.size(), partial.size() - 8 - (std::string("Tank.Level").size() - 1));
    // Loading into the same object must undo the partial state: the read count goes back to the
    // sample count and the shift to 0.
    server.LoadRequest(*ReaderOf(full));
    EXPECT_EQ(server.GetReadCount(), 10);
    EXPECT_EQ(server.GetShift(), 0);
}

TEST(PlotDataRequestTrend, HugeSampleCountIsRefused)
{
    PlotDataRequestTrend fresh(1);
    fresh.SetNewRequest("A", CZVTimestamp(T0), CZVTimestamp(T0 + Hour), PlotDataRequest::MaxSampleCount + 1);
    // The sending side takes the count and writes it out. The limit is enforced in LoadRequest,
    // before points are allocated for it.
    Bytes const request = Written([&](auto& out) { fresh.SaveRequest(Version, out); });
    PlotDataRequestTrend server(1);
    EXPECT_THROW(server.LoadRequest(*ReaderOf(request)), std::length_error);
}

TEST(PlotDataRequestTrend, InterpolateValue)
{
    PlotDataRequestTrend trend(1);
    trend.SetNewRequest("A", CZVTimestamp(T0), CZVTimestamp(T0 + 4 * Second), 4);
    trend.CalculateResampleIntervalAndAllocateDataPoints();
    trend.GetPoint(1).SetVQC(10, 192, 0);
    CValue lower(4.0), upper(20.0);

    double v = 0;
    // Point 1 alone holds data and there are no bounds yet, so index 0 has no neighbour on the
    // left and index 2 none on the right. Indexes -1 and 4 lie outside the 4 samples.
    EXPECT_FALSE(trend.InterpolateValue(0, v));   // nothing before
    EXPECT_FALSE(trend.InterpolateValue(2, v));   // nothing after
    EXPECT_FALSE(trend.InterpolateValue(-1, v));
    EXPECT_FALSE(trend.InterpolateValue(4, v));

    trend.SetLowerBound(T0 - 2 * Second, 192, lower, 0);   // offset 3: at index -3
    trend.SetUpperBound(T0 + 4 * Second, 192, upper, 0);   // offset 0: at index 4
    struct Case {
        int m_Index;
        double m_Analog;
        double m_Digital;
    };
    // An analog value lies on the line between its neighbours. Index 0 is 3 of the 4 steps from
    // the lower bound at -3 to point 1, so it gets 4 + 3 * 6 / 4 = 8.5. From point 1 to the upper
    // bound at 4 the value rises by 10 in 3 steps, so index 2 gets about 13.33. A digital scale
    // holds the value on the left instead. Index 1 has a sample of its own and returns it with
    // either scale.
    Case const cases[] = {{0, 4 + 3 * 6 / 4.0, 4}, {1, 10, 10}, {2, 10 + 10 / 3.0, 10}, {3, 10 + 20 / 3.0, 10}};
    for (Case const& c : cases) {
        ASSERT_TRUE(trend.InterpolateValue(c.m_Index, v));
        EXPECT_DOUBLE_EQ(v, c.m_Analog) << c.m_Index;
    }
    CTagScale digital;
    digital.SetDigitalScale("Off", "On");
    trend.SetTagScale(digital);
    for (Case const& c : cases) {
        ASSERT_TRUE(trend.InterpolateValue(c.m_Index, v));
        EXPECT_DOUBLE_EQ(v, c.m_Digital) << c.m_Index;
    }
}

TEST(PlotDataRequestTrend, DiagnosticStateTexts)
{
    EXPECT_STREQ(TrendDiagnosticStateText(TrendUpdateFront), "UpdateFront");
    EXPECT_STREQ(TrendDiagnosticStateText(TrendUpdateDisabled), "UpdateDisabled");
    // A number that has no name of its own still gives a usable text.
    EXPECT_STREQ(TrendDiagnosticStateText(static_cast<TrendDiagnosticState>(14)), "Unknown");
}

// Sample counts come from peers: a summary saturates instead of overflowing.
TEST(PlotDataRequestTrend, SummaryCountSaturates)
{
    PlotDataRequest::PlotDataSummary summary;
    // The sum 4000000000 exceeds INT_MAX, 2147483647, so the count stops there, while the minimum
    // and maximum still take in the second point.
    summary.AddTrendDataPoint(2000000000, 1.0, 2.0);
    summary.AddTrendDataPoint(2000000000, 0.5, 3.0);
    EXPECT_EQ(summary.m_Count, INT_MAX);
    EXPECT_EQ(summary.m_Minimum, 0.5);
    EXPECT_EQ(summary.m_Maximum, 3.0);
    // Without the reset the negative counts would be added to INT_MAX and would not get down to
    // INT_MIN.
    summary.Reset();
    summary.AddTrendDataPoint(-2000000000, 0.0, 0.0);
    summary.AddTrendDataPoint(-2000000000, 0.0, 0.0);
    EXPECT_EQ(summary.m_Count, INT_MIN);
}

}  // namespace ZV_TEST_FILE_ID
