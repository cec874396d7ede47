/*
 * Runs a historic data store over a temporary folder and checks its periodic passes, its flush on
 * request, its background thread and the plot requests it answers. Values go into the table's
 * cache first and can be looked up on disk after a flush, which comes from a pass, from a manual
 * request or from stopping the thread. Most of the tests therefore cache, flush and then read. The
 * store, the alarm manager and the tests share one log, whose texts serve as evidence of what ran.
 */
#include "HistoricDataStore.h"

#include "AlarmEventSubscription.h"
#include "AlarmManager.h"
#include "EventQueue.h"
#include "HistoricDataIndex.h"
#include "HistoricDataTable.h"
#include "OutputLog.h"
#include "PlotDataRequestTrend.h"
#include "PlotDataRequestValueDuration.h"
#include "TagDatabaseSummary.h"
#include "Value.h"
#include "ZVFileSystem.h"
#include "ZVLocale.h"
#include "ZVTestLogText.h"
#include "ZVTestTempDir.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// 2024-03-15 12:00:00 UTC.
constexpr long long Noon = 133549776000000000LL;
// Times are counted in ticks of 100 ns, so a second is ten million of them.
constexpr long long Second = 10000000;

// Counts log entries, not occurrences: an entry that holds the text twice still adds one.
long Count(COutputLogToRawList const& log, std::string const& text)
{
    auto const texts = ZVTestLog::Texts(log);
    return std::count_if(texts.begin(), texts.end(),
                         [&](std::string const& t) { return t.find(text) != std::string::npos; });
}

// A store over a temporary folder with one LREAL tag "Plant.Flow".
class HistoricDataStoreTest : public ::testing::Test {
protected:
    // The store has to be initialised before a tag can be added to its index. The table pointer
    // that comes back carries a reference, which TearDown releases.
    void SetUp() override
    {
        ASSERT_TRUE(m_Store.InitialiseHistoricDataStore(CZVFilePath(m_Dir.File("history"))));
        uint32_t id = 0;
        m_pTable = m_Store.GetIndex().AddHistoricTag("Plant.Flow", ET_LREAL, id);
        ASSERT_NE(m_pTable, nullptr);
    }
    // gtest calls this even when an ASSERT in SetUp failed, so the table may still be null here.
    // One test has already shut the store down by itself, so the shutdown has to bear being called
    // twice.
    void TearDown() override
    {
        m_Store.ShutdownHistoricDataStore();
        if (m_pTable != nullptr)
            m_pTable->Release();
    }
    // Caches a value at noon + seconds (not yet on disk).
    void Cache(double seconds, double value)
    {
        // Multiplied before the cast, so fractions of a second survive; -50 gives noon less
        // 500,000,000 ticks.
        long long const t = Noon + static_cast<long long>(seconds * Second);
        std::vector<unsigned char> record;
        ASSERT_TRUE(CHistoricDataIndex::HistoricDataRecordFromVQT(ET_LREAL, CValue(value), 192, t, record));
        m_pTable->WriteNewRecord(t, record.data());
    }
    PlotDataRequestTrend Trend(std::string const& tag, double from, double to, int samples)
    {
        PlotDataRequestTrend trend(1);
        trend.SetNewRequest(tag, CZVTimestamp(Noon + static_cast<long long>(from * Second)),
                            CZVTimestamp(Noon + static_cast<long long>(to * Second)), samples);
        m_Store.ReadPlotDataRequest(m_Locale, trend);
        return trend;
    }

    // The order of these members matters: the store is given the addresses of the log and the
    // alarm manager, and members are destroyed in reverse, so both outlive it and the folder goes
    // last.
    ZVTestTempDir m_Dir;
    COutputLogToRawList m_Log;
    AlarmManager m_Alarms{&m_Log};
    CHistoricDataStore m_Store{ZVFileSystem::GetInstance(), &m_Alarms, &m_Log};
    CHistoricDataTable* m_pTable = nullptr;
    CZVLocale m_Locale;
};

TEST_F(HistoricDataStoreTest, FiveHundredPassesHousekeepTwiceAndFlushEachPass)
{
    for (int i = 0; i < 500; ++i) {
        // Cached in the middle of the run, so the passes before it have nothing to save and one
        // pass after it has to report the record.
        if (i == 123)
            Cache(1, 5);
        m_Store.OnThreadTimeout();
    }
    EXPECT_EQ(m_Store.GetPassCount(), 500u);
    EXPECT_EQ(Count(m_Log, "Housekeep historic data files..."), 2) << ZVTestLog::LogText(m_Log);
    EXPECT_EQ(Count(m_Log, "1 records saved"), 1);
    std::vector<unsigned char> record(m_pTable->GetRecordSize());
    // The record lies at 1 s and is asked for at 2 s: the search goes back from the given time to
    // the nearest record.
    EXPECT_TRUE(m_pTable->LowerBound(Noon + 2 * Second, record.data()));
}

TEST_F(HistoricDataStoreTest, EachPassForwardsNewEventsToTheSubscriptions)
{
    CAlarmEventSubscription* subscription = m_Alarms.FindOrCreateAlarmEventSubscription(1, 1);
    m_Alarms.SetAlarmSubscriptionActive(1, 1, true);
    CEventQueue stored;
    stored.AddSimpleEvent(CZVTimestamp(Noon), 500, 16, "Area.Pump", "started", 7);
    stored.AddTrackingEvent(750, 18, "anna", "10.0.0.1", "Area.Tank", "Properties modified", 19);
    m_Alarms.OnNewEventsStored(stored);
    // Storing events does not deliver them; they wait until the next pass of the store, which was
    // given this alarm manager when it was constructed.
    EXPECT_EQ(subscription->GetSimpleAndTrackingEvents().GetEvents().size(), 0u);
    m_Store.OnThreadTimeout();
    EXPECT_EQ(subscription->GetSimpleAndTrackingEvents().GetEvents().size(), 2u);
    subscription->Release();
}

TEST_F(HistoricDataStoreTest, FlushNowReturnsAfterTheFlushWithOrWithoutTheThread)
{
    // The case without the thread has to come first, since the thread, once started, runs until
    // TearDown shuts the store down.
    for (bool running : {false, true}) {
        SCOPED_TRACE(running ? "thread running" : "no thread");
        if (running)
            m_Store.StartBackgroundFlushThread();
        Cache(running ? 2 : 1, 7);
        m_Store.FlushHistoricDataNow();
        std::vector<unsigned char> record(m_pTable->GetRecordSize());
        // The background thread may be at work on the table, so the look-up takes the read lock.
        // Tests that read with no thread running do without it.
        m_pTable->GetLock().LockRead();
        bool const found = m_pTable->LowerBound(Noon + (running ? 2 : 1) * Second, record.data());
        m_pTable->GetLock().UnLockRead();
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(Count(m_Log, "Start manual request to flush historic data..."), 2);
    EXPECT_EQ(Count(m_Log, "... manual request to flush data complete."), 2);
}

TEST_F(HistoricDataStoreTest, StoppingTheThreadFlushesOnceMore)
{
    m_Store.StartBackgroundFlushThread();
    Cache(1, 3);
    // No flush is requested after Cache, so whatever the thread has not yet written by itself must
    // be written while it stops.
    m_Store.ShutdownHistoricDataStore();
    std::vector<unsigned char> record(m_pTable->GetRecordSize());
    EXPECT_TRUE(m_pTable->LowerBound(Noon + Second, record.data()));
}

TEST_F(HistoricDataStoreTest, UnknownDataSourceIsReportedAndReadsNothing)
{
    PlotDataRequestTrend const trend = Trend("Plant.Nothing", 0, 100, 10);
    EXPECT_FALSE(trend.IsDataSourceValid());
    EXPECT_EQ(trend.GetErrorText(), "Invalid data source");
    for (int i = 0; i < trend.GetPointCount(); ++i)
        EXPECT_EQ(trend.GetPoint(i).m_Count, 0);
    EXPECT_FALSE(trend.GetLowerBound().IsDefined());
}

TEST_F(HistoricDataStoreTest, TrendBoundsOnlyWhereTheEdgeBinIsEmpty)
{
    // Records at -50, 5, 95 and 150 s around windows of 0..100 s in 10 bins.
    Cache(-50, 1);
    Cache(5, 2);
    Cache(95, 3);
    Cache(150, 4);
    m_Store.FlushHistoricDataNow();
    struct Case {
        double from, to;
        // Whether a bound is expected on that side. For 0..100 s there is none, although records
        // exist at -50 and 150 s, because the edge bins already hold the values at 5 and 95 s.
        bool lower, upper;
    } const cases[] = {
        {0, 100, false, false},    // both edge bins hold a value
        {10, 90, true, true},      // neither does: the nearest records outside
        {0, 90, false, true},
        {10, 100, true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        PlotDataRequestTrend const trend = Trend("Plant.Flow", c.from, c.to, 8);
        EXPECT_TRUE(trend.IsDataSourceValid());
        EXPECT_EQ(trend.GetLowerBound().IsDefined(), c.lower);
        EXPECT_EQ(trend.GetUpperBound().IsDefined(), c.upper);
        // 2 is the value at 5 s, the nearest record before a window starting at 10 s; the one at
        // -50 s would give 1.
        if (c.lower)
            EXPECT_EQ(trend.GetLowerBound().m_Minimum, 2.0);
        // 3 is the value at 95 s, the nearest after a window ending at 90 s; the one at 150 s
        // would give 4.
        if (c.upper)
            EXPECT_EQ(trend.GetUpperBound().m_Minimum, 3.0);
    }
}

TEST_F(HistoricDataStoreTest, FrontUpdateReadsTheNewestBinsAndTheUpperBound)
{
    Cache(5, 1);
    Cache(45, 2);
    Cache(150, 4);
    m_Store.FlushHistoricDataNow();
    PlotDataRequestTrend trend = Trend("Plant.Flow", 0, 100, 10);
    trend.CalculateDataSummary();
    // Moved on by one bin: only the bins from the last with data are read.
    trend.UpdateRequest("Plant.Flow", CZVTimestamp(Noon + 10 * Second), CZVTimestamp(Noon + 110 * Second), 10,
                        false);
    // A full read would satisfy the checks below as well, so the mode is asserted first to make
    // sure that the short read is the one tested.
    ASSERT_EQ(trend.GetReadMode(), 1u);
    m_Store.ReadPlotDataRequest(m_Locale, trend);
    ASSERT_TRUE(trend.GetUpperBound().IsDefined());
    EXPECT_EQ(trend.GetUpperBound().m_Minimum, 4.0);
    int index = -1;
    auto const* point = trend.FirstDataPoint(index);
    ASSERT_NE(point, nullptr);
    // The window now starts at 10 s, so the record at 5 s has left it and the first point is the
    // one from 45 s.
    EXPECT_EQ(point->m_Minimum, 2.0);
}

TEST_F(HistoricDataStoreTest, ValueDurationStartingBetweenRecordsIncludesTheEarlierOne)
{
    Cache(0, 3);
    Cache(10, 9);
    m_Store.FlushHistoricDataNow();
    PlotDataRequestValueDuration request(1);
    ASSERT_TRUE(request.ConfigureRequest("Plant.Flow", CZVTimestamp(Noon + 5 * Second),
                                         CZVTimestamp(Noon + 20 * Second), 10));
    m_Store.ReadPlotDataRequest(m_Locale, request);
    ASSERT_TRUE(request.IsDataSourceValid());
    // Without the record at 0 s nothing precedes the one at 10 s, whose value
    // lasts past the last record and is not counted: no duration at all. With
    // it, 5 s of the value taken at the start (6) come first.
    int index = -1;
    auto const* point = request.FirstDataPoint(index);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(index, 0);
    // Interpolated at 5 s between 3 at 0 s and 9 at 10 s: 3 + (9 - 3) * 5 / 10 = 6.
    EXPECT_EQ(point->m_First, 6.0);
}

TEST_F(HistoricDataStoreTest, SummaryGivesTheRecordRate)
{
    Cache(1, 1);
    m_Store.FlushHistoricDataNow();
    TagDatabaseSummary summary;
    m_Store.GetTagDatabaseSummary(summary);
    bool found = false;
    for (auto const& s : summary.GetSamples())
        found = found || s.m_Name == "Historic Data Records";
    EXPECT_TRUE(found);
}

} // namespace ZV_TEST_FILE_ID
