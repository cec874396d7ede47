/*
 * Reads a small stored history in the ways a client can ask for it: raw with optional bounds, at
 * given times, and as aggregates over intervals. The fixture creates a table on disk in a
 * temporary directory and writes three records to it. A processor must be given its table,
 * directly or through the index by id, before it handles a request; it then keeps the records in a
 * keyed result map. That map is read directly or turned into OPC UA data values. The last test
 * sends classic HDA requests through the same processor.
 */
#include "HistoricDataReadProcessor.h"

#include "HisdataReadRequest.h"
#include "HistoricDataIndex.h"
#include "HistoricDataTable.h"
#include "HistoricTableErrorSummary.h"
#include "OpcUAHistoryDetails.h"
#include "OpcUAStatusCodes.h"
#include "Value.h"
#include "ZVFileSystem.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// 2024-03-15 12:00:00 UTC.
constexpr int64_t T0 = 133549776000000000LL;
constexpr int64_t S = 10000000;   // one second in 100-ns units

// Turns seconds after T0 into an absolute time. Rounding keeps a fraction whose product falls just
// below a whole tick from losing that tick.
int64_t At(double seconds)
{
    return T0 + static_cast<int64_t>(std::llround(seconds * S));
}

// An LREAL history "Plant.Flow" with records at 1, 2 and 3 s (values 5, 3,
// 8; the one at 2 s of quality 64), on disk.
class HistoricDataReadProcessorTest : public ::testing::Test {
protected:
    // The order matters: the index needs its directory before a tag can be added, and adding the
    // tag yields both the table to write to and the id that the native requests use. The flush
    // comes after the last write.
    void SetUp() override
    {
        ASSERT_TRUE(m_Index.InitialiseHistoricData(CZVFilePath(m_Dir.Path())));
        m_pTable = m_Index.AddHistoricTag("Plant.Flow", ET_LREAL, m_Id);
        ASSERT_NE(m_pTable, nullptr);
        Write(1, 5, 192);
        Write(2, 3, 64);
        Write(3, 8, 192);
        m_Index.FlushData();
    }
    // Runs before the members are destroyed, so the index still exists when the table is released.
    void TearDown() override { m_pTable->Release(); }
    // Stores one value at a time relative to T0. It does not flush, so a test that adds records
    // has to call FlushData itself before reading.
    void Write(double seconds, double value, uint16_t quality)
    {
        std::vector<unsigned char> record;
        ASSERT_TRUE(
            CHistoricDataIndex::HistoricDataRecordFromVQT(ET_LREAL, CValue(value), quality, At(seconds), record));
        m_pTable->WriteNewRecord(At(seconds), record.data());
    }
    // Runs a raw read and returns just the times. A negative start or end is sent as 0, which
    // means not given, and a limit of 0 means no limit.
    std::vector<int64_t> RawTimes(double start, double end, uint32_t limit, bool bounds = false)
    {
        HistoricDataReadProcessor processor;
        processor.SetHistoricDataTable(m_pTable);
        OpcUATypeReadRawModifiedDetails details;
        details.m_StartTime = start < 0 ? 0 : At(start);
        details.m_EndTime = end < 0 ? 0 : At(end);
        details.m_NumValuesPerNode = limit;
        details.m_ReturnBounds = bounds;
        processor.ProcessOpcUARequest(details);
        return Times(processor);
    }
    // A processed read of the table from start to end (seconds).
    std::unique_ptr<HistoricDataReadProcessor> Processed(double start, double end, double milliseconds,
                                                         uint32_t aggregate)
    {
        auto processor = std::make_unique<HistoricDataReadProcessor>();
        processor->SetHistoricDataTable(m_pTable);
        OpcUATypeReadProcessedDetails details;
        details.m_StartTime = At(start);
        details.m_EndTime = At(end);
        // The OPC UA request takes its interval in milliseconds, unlike the native one further
        // down, which is given 100-ns units.
        details.m_ProcessingInterval = milliseconds;
        processor->ProcessOpcUARequest(details, aggregate);
        return processor;
    }
    // The times come in key order. For a read at given times that is the order of the request,
    // which need not be the order of time.
    static std::vector<int64_t> Times(HistoricDataReadProcessor const& processor)
    {
        std::vector<int64_t> times;
        for (auto const& [key, record] : processor.GetResults())
            times.push_back(record.GetTimestamp());
        return times;
    }
    static std::vector<int64_t> Seconds(std::initializer_list<double> seconds)
    {
        std::vector<int64_t> times;
        for (double s : seconds)
            times.push_back(At(s));
        return times;
    }

    // Members are destroyed in reverse order, so the directory and the error summary, whose
    // address the index holds, both outlive the index.
    ZVTestTempDir m_Dir;
    HistoricTableErrorSummary m_Errors;
    CHistoricDataIndex m_Index{ZVFileSystem::GetInstance(), &m_Errors, nullptr};
    CHistoricDataTable* m_pTable = nullptr;
    uint32_t m_Id = 0;
};

// The direction decides which records a limit keeps, not the order in which they come back. From 3
// s back to 1 s with limit 2 the records at 3 and 2 s are kept, yet they are listed as 2, 3. With
// just an end given, the limit likewise counts back from that end.
TEST_F(HistoricDataReadProcessorTest, RawTimesAndLimits)
{
    struct Case {
        char const* name;
        double start, end;   // seconds; negative: not given
        uint32_t limit;
        std::vector<int64_t> expected;
    } const cases[] = {
        {"only an end: the newest N at or before it", -1, 3, 2, Seconds({2, 3})},
        {"only an end before the last record", -1, 2.5, 0, Seconds({1, 2})},
        {"only a start: to the end of the history", 2, -1, 0, Seconds({2, 3})},
        {"equal start and end", 2, 2, 0, Seconds({2})},
        {"start to a later end includes both ends", 1, 3, 0, Seconds({1, 2, 3})},
        {"an end before the start includes both ends", 3, 1, 0, Seconds({1, 2, 3})},
        {"limit 2 forward keeps the earliest", 1, 3, 2, Seconds({1, 2})},
        {"limit 2 reverse keeps the latest", 3, 1, 2, Seconds({2, 3})},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RawTimes(c.start, c.end, c.limit), c.expected);
    }
}

TEST_F(HistoricDataReadProcessorTest, MissingLowerBoundIsMarkedBoundNotFound)
{
    HistoricDataReadProcessor processor;
    processor.SetHistoricDataTable(m_pTable);
    OpcUATypeReadRawModifiedDetails details;
    // Half a second before the first record, so there is nothing at or before the start that could
    // serve as the lower bound.
    details.m_StartTime = At(0.5);
    details.m_EndTime = At(2);
    details.m_ReturnBounds = true;
    processor.ProcessOpcUARequest(details);
    // The placeholder for the missing bound is not counted: the records at 1 and 2 s make 2,
    // although the data returned has at least 3 values.
    EXPECT_EQ(processor.GetAvailableRecordCount(), 2u);
    OpcUATypeHistoryData data;
    processor.GetOpcUAHistoryData(HistoricDataReadProcessor::ReturnSource, data);
    // Stops the test here if values are missing, as the lines below index into the vector.
    ASSERT_GE(data.m_DataValues.size(), 3u);
    // The placeholder carries the requested start as its time, a status saying that no bound was
    // found, and a null value. The real records follow it.
    EXPECT_EQ(data.m_DataValues[0].GetSourceTimestamp(), At(0.5));
    EXPECT_EQ(data.m_DataValues[0].GetStatus(), OpcUAStatusCode::Bad_BoundNotFound);
    EXPECT_TRUE(data.m_DataValues[0].GetValue().IsNull());
    EXPECT_EQ(data.m_DataValues[1].GetStatus(), OpcUAStatusCode::Good);
    EXPECT_EQ(data.m_DataValues[1].GetValue().GetDouble(), 5.0);

    // A record before the start is the lower bound itself.
    HistoricDataReadProcessor bounded;
    bounded.SetHistoricDataTable(m_pTable);
    // The other details stay as they were. With the start at 1.5 s the record at 1 s lies before
    // it and is returned as stored, not moved to the start.
    details.m_StartTime = At(1.5);
    bounded.ProcessOpcUARequest(details);
    ASSERT_FALSE(bounded.GetResults().empty());
    EXPECT_EQ(bounded.GetResults().begin()->second.GetTimestamp(), At(1));
    EXPECT_EQ(bounded.GetResults().begin()->second.GetKind(), CHistoricDataRecord::KindRaw);
}

// With both ends given, a record at an end is its own bound: nothing beyond
// the range is added.
TEST_F(HistoricDataReadProcessorTest, RecordsAtBothEndsAreTheirOwnBounds)
{
    // From 1 s to 2.5 s there is no record at the end, so the one at 3 s is added as the bound.
    // Ending at 2 s, the record there is enough and 3 s stays out. In reverse the lower end is
    // treated the same way: 1.5 s brings in the record at 1 s.
    struct Case {
        char const* name;
        double start, end;
        std::vector<int64_t> expected;
    } const cases[] = {
        {"forward, records at both ends", 1, 2, Seconds({1, 2})},
        {"reverse, records at both ends", 3, 2, Seconds({2, 3})},
        {"forward, no record at the end: the next one", 1, 2.5, Seconds({1, 2, 3})},
        {"reverse, no record at the lower end: the one before", 3, 1.5, Seconds({1, 2, 3})},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RawTimes(c.start, c.end, 0, true), c.expected);
    }
}

TEST_F(HistoricDataReadProcessorTest, TimestampsToReturn)
{
    HistoricDataReadProcessor processor;
    processor.SetHistoricDataTable(m_pTable);
    OpcUATypeReadRawModifiedDetails details;
    // Equal ends select the single record at 2 s, so the value checked below is known.
    details.m_StartTime = details.m_EndTime = At(2);
    processor.ProcessOpcUARequest(details);
    struct Case {
        uint32_t code;
        bool source, server;
    } const cases[] = {{0, true, false}, {1, false, true}, {2, true, true}};
    // One read serves all three codes, because the choice of timestamps is made when the results
    // are converted. Code 0 gives the source time, 1 the server time and 2 both.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.code);
        OpcUATypeHistoryData data;
        processor.GetOpcUAHistoryData(c.code, data);
        ASSERT_EQ(data.m_DataValues.size(), 1u);
        OpcUADataValue const& value = data.m_DataValues[0];
        EXPECT_EQ(value.Has(OpcUADataValue::MaskSourceTimestamp), c.source);
        EXPECT_EQ(value.Has(OpcUADataValue::MaskServerTimestamp), c.server);
        if (c.source)
            EXPECT_EQ(value.GetSourceTimestamp(), At(2));
        // The server time is the record's stored time as well, not the time of the read.
        if (c.server)
            EXPECT_EQ(value.GetServerTimestamp(), At(2));
    }
}

TEST_F(HistoricDataReadProcessorTest, AtTime)
{
    HistoricDataReadProcessor processor;
    processor.SetHistoricDataTable(m_pTable);
    OpcUATypeReadAtTimeDetails details;
    // Deliberately not in order of time: the keys 0, 1 and 2 follow the positions in this list,
    // which lets a caller match each answer to its request.
    details.m_ReqTimes = {At(3), At(2.5), At(0.5)};
    processor.ProcessOpcUARequest(details);
    auto const& results = processor.GetResults();
    ASSERT_EQ(results.size(), 3u);
    auto exact = results.find(0)->second;
    EXPECT_EQ(exact.GetKind(), CHistoricDataRecord::KindRaw);
    EXPECT_EQ(exact.GetValue().GetLREAL(), 8.0);
    // 2.5 s lies between 3.0 (quality 64) and 8.0 (quality 192). The earlier value is held, so the
    // result is 3.0 and not the midpoint 5.5, and the poorer of the two qualities is passed on.
    auto between = results.find(1)->second;
    EXPECT_EQ(between.GetTimestamp(), At(2.5));
    EXPECT_EQ(between.GetKind(), CHistoricDataRecord::KindInterpolated);
    EXPECT_EQ(between.GetValue().GetLREAL(), 3.0) << "the earlier record's value";
    EXPECT_EQ(between.GetQuality(), 64) << "the lower quality";
    // Nothing is stored at or before 0.5 s, so there is no value to hold. The entry is still
    // present, which keeps the keys in line with the request.
    auto before = results.find(2)->second;
    EXPECT_EQ(before.GetKind(), CHistoricDataRecord::KindNoData);
    EXPECT_EQ(before.GetValue().GetType(), ET_UNDEFINED);
}

TEST_F(HistoricDataReadProcessorTest, ProcessedAverageMarksTheShortLastInterval)
{
    // Steps of 1 s from 0.5 s to 4 s give intervals at 0.5, 1.5, 2.5 and 3.5 s. The last has half
    // a second left and holds no record.
    auto const processor = Processed(0.5, 4, 1000.0, HistoricDataReadProcessor::AggregateAverage);
    auto const& results = processor->GetResults();
    ASSERT_EQ(results.size(), 4u);
    // The 2 s record is not good: its interval has no average.
    double const averages[] = {5, NAN, 8, NAN};
    int key = 0;
    for (auto const& [k, record] : results) {
        EXPECT_EQ(k, key);
        EXPECT_EQ(record.GetTimestamp(), At(0.5 + key));
        // The kind is a set of bits: the last interval is both partial and without data. For this
        // reason the bits are masked here and below instead of comparing the whole kind.
        EXPECT_EQ((record.GetKind() & CHistoricDataRecord::KindPartial) != 0, key == 3) << key;
        // NAN in the table stands for no average. It has to be tested with isnan, since a NaN does
        // not equal itself.
        if (!std::isnan(averages[key]))
            EXPECT_EQ(record.GetValue().GetLREAL(), averages[key]);
        else
            EXPECT_EQ(record.GetKind() & CHistoricDataRecord::KindNoData, CHistoricDataRecord::KindNoData);
        ++key;
    }
}

// One interval from 0.5 s to 3.5 s over the values 5 (1 s), 3 (2 s, quality
// 64) and 8 (3 s): each code's getter, and its time for the "actual time",
// start and end aggregates.
TEST_F(HistoricDataReadProcessorTest, AggregateCodes)
{
    // Written after the record at 3 s although it is earlier, so the table has to take records out
    // of order.
    Write(2.5, 4, 192);   // a second good value between the first and last
    m_Index.FlushData();
    struct Case {
        uint32_t code;
        double value;
        // The codes that report a record of their own (7, 9, 11 and 12) carry that record's time;
        // the others carry the interval's start, 0.5 s. The 3 of quality 64 is passed over, so the
        // minimum is 4, the delta 8 - 5 = 3 and the range 8 - 4 = 4.
        double time;   // seconds
        ElementaryType type;
    } const cases[] = {
        {3, (5 + 4 + 8) / 3.0, 0.5, ET_LREAL},
        {5, 3, 0.5, ET_DINT},
        {7, 4, 2.5, ET_LREAL},
        {8, 4, 0.5, ET_LREAL},
        {9, 8, 3, ET_LREAL},
        {10, 8, 0.5, ET_LREAL},
        {11, 5, 1, ET_LREAL},
        {12, 8, 3, ET_LREAL},
        {13, 3, 0.5, ET_LREAL},
        {18, 4, 0.5, ET_LREAL},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.code);
        // 3000 ms is exactly the span, so there is one interval and none is partial.
        auto const processor = Processed(0.5, 3.5, 3000.0, c.code);
        ASSERT_EQ(processor->GetResults().size(), 1u);
        CHistoricDataRecord const& record = processor->GetResults().begin()->second;
        // Checked first, because the getter used below depends on the type: the count is a DINT,
        // the other values are LREAL.
        ASSERT_EQ(record.GetValue().GetType(), c.type);
        double const value = c.type == ET_DINT ? record.GetValue().GetDINT() : record.GetValue().GetLREAL();
        EXPECT_DOUBLE_EQ(value, c.value);
        EXPECT_EQ(record.GetTimestamp(), At(c.time));
    }
    // Codes without a computation: the interval's time, quality 192, no value.
    auto const total = Processed(0.5, 3.5, 3000.0, HistoricDataReadProcessor::AggregateTotal);
    ASSERT_EQ(total->GetResults().size(), 1u);
    CHistoricDataRecord const& empty = total->GetResults().begin()->second;
    EXPECT_EQ(empty.GetQuality(), 192);
    EXPECT_EQ(empty.GetKind(), 0);
    EXPECT_EQ(empty.GetValue().GetType(), ET_UNDEFINED);
}

TEST_F(HistoricDataReadProcessorTest, ProcessingIntervals)
{
    struct Case {
        char const* name;
        double milliseconds;
        bool refused;
        // 1500.56789 ms is 15005678.9 units, and the fraction is cut off, not rounded up to
        // 15005679. 0.0001 ms is a single unit, which would split 3 s into 30 million intervals
        // and is refused.
        int64_t width;   // 100-ns units between the first two intervals
    } const cases[] = {
        {"truncated to 100 ns", 1500.56789, false, 15005678},
        {"negative", -1000.0, true, 0},
        {"NaN", std::nan(""), true, 0},
        {"too fine for the span", 0.0001, true, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const processor = Processed(0.5, 3.5, c.milliseconds, HistoricDataReadProcessor::AggregateAverage);
        EXPECT_EQ(processor->IsRefused(), c.refused);
        if (c.refused) {
            EXPECT_TRUE(processor->GetResults().empty());
            continue;
        }
        auto const& results = processor->GetResults();
        // The width is taken from the first two results, so there must be two of them.
        ASSERT_GE(results.size(), 2u);
        EXPECT_EQ(std::next(results.begin())->second.GetTimestamp() - results.begin()->second.GetTimestamp(),
                  c.width);
    }
}

// The native request reads the same, and its table comes from the index by id.
TEST_F(HistoricDataReadProcessorTest, NativeRequestMatchesTheOpcUARead)
{
    HistoricDataReadProcessor native;
    native.SetHistoricDataTableFromHistoricId(m_Index, m_Id);
    ASSERT_TRUE(native.IsValidHistoricData());
    // The end is one unit past 3 s, so the last record lies strictly inside the range; the result
    // must equal the OPC UA read, which includes its end.
    native.ProcessOpcHdaClassicRequest(
        CHisdataReadRequest(1, m_Id, CZVTimestamp(At(1)), CZVTimestamp(At(3) + 1), 0, false, false));
    EXPECT_EQ(Times(native), RawTimes(1, 3, 0));
    EXPECT_EQ(native.GetAvailableRecordCount(), 3u);

    HistoricDataReadProcessor processed;
    processed.SetHistoricDataTableFromHistoricId(m_Index, m_Id);
    // The interval is given in 100-ns units, so S is 1 s, and 3 is the code for the average. This
    // repeats the four intervals of the average test above, with 5.0 in the first.
    processed.ProcessOpcHdaClassicRequest(
        CHisdataReadRequest(2, m_Id, CZVTimestamp(At(0.5)), CZVTimestamp(At(4)), S, 3));
    ASSERT_EQ(processed.GetResults().size(), 4u);
    EXPECT_EQ(processed.GetResults().begin()->second.GetValue().GetLREAL(), 5.0);

    long long const times[] = {At(2.5)};
    HistoricDataReadProcessor atTime;
    atTime.SetHistoricDataTableFromHistoricId(m_Index, m_Id);
    // Passes the number of times and the array itself. 2.5 s falls between two records, hence the
    // interpolated kind.
    atTime.ProcessOpcHdaClassicRequest(CHisdataReadRequest(3, m_Id, 1, times));
    ASSERT_EQ(atTime.GetResults().size(), 1u);
    EXPECT_EQ(atTime.GetResults().begin()->second.GetKind(), CHistoricDataRecord::KindInterpolated);

    HistoricDataReadProcessor unknown;
    // No tag has this id, so the processor ends up without a valid history. Processing the request
    // anyway must do nothing and leave the results empty.
    unknown.SetHistoricDataTableFromHistoricId(m_Index, m_Id + 1);
    unknown.ProcessOpcHdaClassicRequest(
        CHisdataReadRequest(4, m_Id + 1, CZVTimestamp(At(1)), CZVTimestamp(At(3)), 0, false, true));
    EXPECT_FALSE(unknown.IsValidHistoricData());
    EXPECT_TRUE(unknown.GetResults().empty());
}

} // namespace ZV_TEST_FILE_ID
