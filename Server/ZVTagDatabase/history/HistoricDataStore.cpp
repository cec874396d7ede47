/*
 * Runs the periodic flush of cached history to disk and answers plot reads from the history
 * tables. Timed passes, manual requests, the thread's stop and standby transfers all go through
 * one flush routine, serialised by its own lock, which also feeds the write rate. A plot read
 * finds its table under the index's critical section, takes a reference, and then reads under the
 * table's lock into an aggregator or a duration calculator that fills the request.
 */
#include "HistoricDataStore.h"

#include <pthread.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "AlarmManager.h"
#include "HisdataAggregator.h"
#include "HistoricDataTable.h"
#include "OutputLog.h"
#include "PlotDataRequestTrend.h"
#include "PlotDataRequestValueDuration.h"
#include "TagDatabaseModule.h"
#include "TagDatabaseSummary.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ValueDurationCalculator.h"

namespace {

// Used as log prefix, thread name and system thread name. Linux limits the last to 15 characters
// plus the terminator; this one has 12.
constexpr char StoreLogPrefix[] = "HisDataStore";
// The window of the write rate.
constexpr long long StoreRatePeriod = 5LL * 60 * 10000000;
constexpr unsigned char TrendRequest = 1;
constexpr unsigned int UnknownDataSourceText = 939;

unsigned RecordQuality(unsigned char const* record)
{
    return record[CHistoricDataTable::QualityOffset] | record[CHistoricDataTable::QualityOffset + 1] << 8;
}

CValue RecordValue(CHistoricDataTable const& table, unsigned char const* record)
{
    CValue value;
    CHistoricDataIndex::GetValueFromHistoricDataRecord(table.GetElementaryType(), record, table.GetRecordSize(),
                                                       value);
    return value;
}

// True when the bin received a value (a number or one that did not convert).
bool BinHasValue(CHisdataAggregator const& aggregator, uint32_t i)
{
    // A null bin counts as having no value. Values that did not convert count as present, so they
    // too stop a bound from being looked up.
    CHisdataAggregator::Aggregate const* bin = aggregator.GetAggregateBin(i);
    return bin != nullptr && (bin->m_All.m_Count != 0 || bin->m_NotANumberCount != 0);
}

long long RecordTime(unsigned char const* record)
{
    long long time = 0;
    // The time is stored least significant byte first, so the loop starts at byte 7. Records
    // copied out by a bound lookup have no read context to ask for their time.
    for (int i = 7; i >= 0; --i)
        time = time << 8 | record[i];
    return time;
}

// Puts the records of the window into bins and then copies the bins to the request. Modes 0 and 1
// read the table; mode 0 may look up both bounds, mode 1 the upper one only. In other modes
// nothing is read and the bins are copied as they were constructed.
void ReadTrend(CHistoricDataTable& table, PlotDataRequestTrend& trend)
{
    trend.CalculateResampleIntervalAndAllocateDataPoints();
    CHisdataAggregator aggregator(trend.GetReadStartTimestamp().GetValue(), trend.GetEnd().GetValue(),
                                  trend.GetSampleInterval().GetValue());
    unsigned const mode = trend.GetReadMode();
    if (mode == 0 || mode == 1) {
        // A backwards aggregator has its start and end swapped here, so that the table read gets
        // its range in the same order for both directions.
        long long const first = aggregator.IsForwards() ? aggregator.GetStart() : aggregator.GetEnd();
        long long const last = aggregator.IsForwards() ? aggregator.GetEnd() : aggregator.GetStart();
        std::vector<unsigned char> bound(table.GetRecordSize());
        table.GetLock().LockRead();
        CHistoricTable::ReadContext context;
        for (bool more = table.BeginRead(first, last, context); more; more = table.NextRecord(context)) {
            CValue value = RecordValue(table, context.m_pRecord);
            aggregator.AddRecord(context.GetRecordTimestamp(), RecordQuality(context.m_pRecord), value,
                                 context.m_pRecord[CHistoricDataTable::ReasonOffset]);
        }
        // The bins must be complete before they are tested for missing edge values, so the bounds
        // come after the read loop, still under the same read lock so that no flush comes between.
        uint32_t const bins = aggregator.GetBinCount();
        // A bound is only wanted where the window's edge bin has no value.
        if (mode == 0 && bins > 0 && !BinHasValue(aggregator, 0) &&
            table.LowerBound(trend.GetStart().GetValue(), bound.data())) {
            CValue value = RecordValue(table, bound.data());
            trend.SetLowerBound(RecordTime(bound.data()), static_cast<int>(RecordQuality(bound.data())), value,
                                bound[CHistoricDataTable::ReasonOffset]);
        }
        // The test for bins > 0 must come first: with 0 bins the unsigned bins - 1 would wrap
        // around. With a single bin both edge tests look at bin 0, so an empty one can get both
        // bounds.
        if (bins > 0 && !BinHasValue(aggregator, bins - 1) &&
            table.UpperBound(trend.GetEnd().GetValue(), bound.data())) {
            CValue value = RecordValue(table, bound.data());
            trend.SetUpperBound(RecordTime(bound.data()), static_cast<int>(RecordQuality(bound.data())), value,
                                bound[CHistoricDataTable::ReasonOffset]);
        }
        table.GetLock().UnLockRead();
    }
    aggregator.CopyDataToTrendDataRequest(trend);
}

// Feeds the calculator in time order: first the record found before the start, then those of the
// period. The durations are calculated after the lock is released, as the calculator no longer
// needs the table.
void ReadValueDuration(CHistoricDataTable& table, PlotDataRequestValueDuration& request)
{
    request.CalculateResampleIntervalAndAllocateDataPoints();
    long long const start = request.GetStart().GetValue();
    ValueDurationCalculator calculator;
    std::vector<unsigned char> bound(table.GetRecordSize());
    table.GetLock().LockRead();
    // The record before the start holds the value the period starts with.
    if (table.LowerBound(start, bound.data())) {
        CValue value = RecordValue(table, bound.data());
        calculator.AddHistoricDataRecord(RecordTime(bound.data()), value);
    }
    CHistoricTable::ReadContext context;
    for (bool more = table.BeginRead(start, request.GetEnd().GetValue(), context); more;
         more = table.NextRecord(context)) {
        CValue value = RecordValue(table, context.m_pRecord);
        calculator.AddHistoricDataRecord(context.GetRecordTimestamp(), value);
    }
    table.GetLock().UnLockRead();
    calculator.CalculateValueDuration(request);
}

} // namespace

// The index is given the address of the error summary, which is declared before it and so is
// constructed earlier and destroyed later. Keep that order of the members.
CHistoricDataStore::CHistoricDataStore(ZVFileSystemInterface* fileSystem, AlarmManager* alarms, COutputLog* log)
    : CZVThread(log), m_pAlarmManager(alarms), m_pLog(log), m_Index(fileSystem, &m_ErrorSummary, log),
      m_Rate(CZVTimeInterval(StoreRatePeriod))
{
    SetThreadName(StoreLogPrefix);
}

// The thread must end here, while the members and this class's overrides still exist, because its
// last flush uses the index, the locks and the rate.
CHistoricDataStore::~CHistoricDataStore() { ShutdownHistoricDataStore(); }

void CHistoricDataStore::Log(char const* format, ...)
{
    if (m_pLog == nullptr)
        return;
    va_list args;
    va_start(args, format);
    // The length leaves out the terminator: 12 for this prefix.
    m_pLog->PrefixedPrintInfoVA(StoreLogPrefix, sizeof(StoreLogPrefix) - 1, format, args);
    va_end(args);
}

bool CHistoricDataStore::InitialiseHistoricDataStore(CZVFilePath const& folder)
{
    m_Folder = folder;
    Log("Historic data path: %s", m_Folder.GetPathCStr());
    if (!m_Folder.MakeDirectory()) {
        char error[256];
        Log("...MakeDirectory() failed. %s", m_Folder.GetLastErrorString(error, sizeof(error)));
        return false;
    }
    return m_Index.InitialiseHistoricData(m_Folder);
}

void CHistoricDataStore::StartBackgroundFlushThread()
{
    if (!IsThreadRunning())
        StartThread(m_pLog);
}

void CHistoricDataStore::ShutdownHistoricDataStore() { StopThreadAndWait(); }

// Both paths end in OnThreadEvent, which sets m_FlushDone after the flush; without that signal the
// caller would wait forever.
void CHistoricDataStore::FlushHistoricDataNow()
{
    if (DoThreadEvent(FlushEvent)) {
        m_FlushDone.WaitForEvent();
        return;
    }
    // No thread to ask: flush here.
    OnThreadEvent(FlushEvent);
    m_FlushDone.WaitForEvent();
}

bool CHistoricDataStore::OnThreadStart()
{
    pthread_setname_np(pthread_self(), StoreLogPrefix);
    return true;
}

long long CHistoricDataStore::GetThreadEarliestTimeout(CZVTimestamp const& now)
{
    return now.GetValue() + PassInterval;
}

bool CHistoricDataStore::OnThreadTimeout()
{
    // Counted before the flush, so the first trim comes at pass 250 and not on the first pass.
    // Manual flushes do not advance the count.
    ++m_nPasses;
    FlushHistoricData(true);
    // Subscribers see an event only once the values around it are on disk.
    if (m_pAlarmManager != nullptr)
        m_pAlarmManager->ForwardSimpleAndTrackingEventsToAlarmEventSubscriptions();
    return true;
}

void CHistoricDataStore::OnThreadEvent(unsigned int event)
{
    // Other events return without setting m_FlushDone, so only a finished flush wakes a waiter.
    if (event != FlushEvent)
        return;
    Log("Start manual request to flush historic data...");
    FlushHistoricData(false);
    Log("... manual request to flush data complete.");
    m_FlushDone.SetEvent();
}

// Writes what was cached since the last pass; files are not trimmed while stopping.
void CHistoricDataStore::OnThreadStop() { FlushHistoricData(false); }

void CHistoricDataStore::FlushHistoricData(bool withHousekeeping)
{
    // Held over the trim as well, so a manual or standby flush waits until housekeeping is done.
    // The rate lock is taken inside this one; never take them the other way round.
    m_FlushLock.Enter();
    unsigned const records = m_Index.FlushData();
    if (records != 0)
        Log("%u records saved", records);
    // A flush that saved nothing still adds a sample of 0.
    AddToRate(records);
    if (withHousekeeping && m_nPasses % HousekeepingPasses == 0) {
        Log("Housekeep historic data files...");
        m_Index.HouseKeepHistoricFiles();
    }
    m_FlushLock.Leave();
}

void CHistoricDataStore::AddToRate(unsigned int records)
{
    CZVTimestamp const now = m_pClock();
    // Needed apart from the flush lock because standby updates add samples without holding that
    // one.
    m_RateLock.Enter();
    m_Rate.AddSample(records, now);
    m_RateLock.Leave();
}

void CHistoricDataStore::ReadPlotDataRequest(CZVLocale const& locale, PlotDataRequest& request)
{
    CHistoricDataTable* table = nullptr;
    CZVCriticalSection& cs = m_Index.GetHistoricCS();
    cs.Enter();
    uint32_t id = 0;
    if (!m_Index.FindHistoricId(request.GetTagName(), id)) {
        cs.Leave();
        request.ReportDataSourceError(locale, g_TagDatabaseModule, UnknownDataSourceText);
        return;
    }
    request.ReportValidDataSource();
    if (HistoricTagAttributes const* attributes = m_Index.FindHistoricTagAttributes(id)) {
        table = attributes->m_pTable;
        if (table != nullptr) {
            // The reference must be taken before the critical section is left, since it keeps the
            // table alive during the read. The attributes are used only inside the section too.
            table->AddRef();
            request.SetTagScale(attributes->m_Scale);
            char name[32];
            unsigned const length = CHistoricDataIndex::GetHistoricTableName(id, name);
            request.SetDataSourceSQLQuery(name, length, attributes->m_ValueExpression);
        }
    }
    cs.Leave();
    // A known tag without a table has already been reported as a valid source; its request simply
    // gets no data.
    if (table == nullptr)
        return;
    // Each type other than TrendRequest is treated as a value-duration request. The casts are
    // unchecked, so the type code must match the object's real class.
    if (request.GetRequestType() == TrendRequest)
        ReadTrend(*table, static_cast<PlotDataRequestTrend&>(request));
    else
        ReadValueDuration(*table, static_cast<PlotDataRequestValueDuration&>(request));
    table->Release();
}

void CHistoricDataStore::GetTagDatabaseSummary(TagDatabaseSummary& summary)
{
    m_RateLock.Enter();
    double const rate = m_Rate.GetSampleValue();
    m_RateLock.Leave();
    // The rate window is five minutes, so a value of 600 is shown as 120 a minute. Change the
    // divisor together with StoreRatePeriod.
    summary.AddSampleValue("Historic Data Records", rate / 5.0, "records/minute");
    if (m_ErrorSummary.HasError()) {
        CTextOutputString out;
        m_ErrorSummary.GetHistoricTableErrorSummary(out);
        summary.AddErrorComment("Historic Data Errors", std::string(out.GetString()));
    }
}

bool CHistoricDataStore::MainGetNextStandbyRequest(unsigned short version, CBinaryOutput& out, bool indexMayGo)
{
    FlushHistoricData(false);
    return m_Index.MainGetNextStandbyRequest(version, out, indexMayGo);
}

bool CHistoricDataStore::StandbyProcessUpdate(unsigned short version, CBinaryInput& in, CBinaryOutput& out)
{
    unsigned records = 0;
    bool const ok = m_Index.StandbyProcessUpdate(version, in, out, records);
    // A failed update adds nothing to the rate, even if it had counted some records.
    if (ok)
        AddToRate(records);
    return ok;
}
