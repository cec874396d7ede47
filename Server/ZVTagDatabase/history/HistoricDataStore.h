#pragma once

// The database's historian: owns the index of the tags that keep history and
// runs the thread "HisDataStore", which every 200 ms writes the cached
// records of every history table to disk, every 250th pass trims the history
// files, and after each flush forwards the new simple and tracking events to
// the alarm/event subscriptions. It also answers the clients' plot reads
// (trends and value-duration charts) from the history tables.
//
// Locking: plot reads hold the index's critical section only while they find
// the table (keeping a reference to it), then the table's read lock while
// they read; the flushes are the writers. The rate has its own lock.
#include "ZVTagDatabaseExport.h"

#include <cstdint>

#include "HistoricDataIndex.h"
#include "HistoricTableErrorSummary.h"
#include "RateCalculator.h"
#include "ZVCriticalSection.h"
#include "ZVFilePath.h"
#include "ZVMonotonicClock.h"
#include "ZVThread.h"
#include "ZVWaitEvent.h"

class AlarmManager;
class CBinaryInput;
class CBinaryOutput;
class COutputLog;
class CZVLocale;
class PlotDataRequest;
class TagDatabaseSummary;
class ZVFileSystemInterface;

class TAG_DATABASE_API CHistoricDataStore : private CZVThread {
public:
    // Passes between two trims of the history files (50 s at 200 ms).
    static constexpr uint32_t HousekeepingPasses = 250;
    static constexpr long long PassInterval = 200LL * 10000;   // 100-ns units
    // Thread event asking for a flush now.
    static constexpr unsigned int FlushEvent = 0;

    // The alarm manager may be null (no event forwarding); none of the three
    // is owned.
    CHistoricDataStore(ZVFileSystemInterface* fileSystem, AlarmManager* alarms, COutputLog* log);
    ~CHistoricDataStore() override;
    CHistoricDataStore(CHistoricDataStore const&) = delete;
    CHistoricDataStore& operator=(CHistoricDataStore const&) = delete;

    // Makes the folder and loads the index in it; false when either fails.
    bool InitialiseHistoricDataStore(CZVFilePath const& folder);
    void StartBackgroundFlushThread();
    // Stops the thread (which flushes once more) and waits for it.
    void ShutdownHistoricDataStore();
    bool IsFlushThreadRunning() const { return IsThreadRunning(); }
    // Returns once the cached records were flushed: by the thread when it
    // runs, otherwise on the caller's thread.
    void FlushHistoricDataNow();

    CHistoricDataIndex& GetIndex() { return m_Index; }
    // The folder last given to InitialiseHistoricDataStore (empty before).
    CZVFilePath const& GetFolder() const { return m_Folder; }
    HistoricTableErrorSummary const& GetErrorSummary() const { return m_ErrorSummary; }
    uint32_t GetPassCount() const { return m_nPasses; }

    // Fills a trend or value-duration request from its tag's history; an
    // unknown tag is reported through the request (939) in the locale given.
    void ReadPlotDataRequest(CZVLocale const& locale, PlotDataRequest& request);
    // "Historic Data Records" in records/minute and, after file errors,
    // "Historic Data Errors".
    void GetTagDatabaseSummary(TagDatabaseSummary& summary);

    // Main side of the main/standby copy: the index's next request, after
    // the records still cached are written. The index sends what the table
    // files hold, so a record stored since the thread's last pass (a write
    // confirmed just before a stop) goes with this transfer, not the next.
    // indexMayGo: as the index's.
    bool MainGetNextStandbyRequest(unsigned short version, CBinaryOutput& out, bool indexMayGo = true);
    // Standby side of the main/standby copy: the index applies the main's
    // update and writes the reply; the records it brought count in the rate.
    bool StandbyProcessUpdate(unsigned short version, CBinaryInput& in, CBinaryOutput& out);

    // One pass of the thread (public so that a caller can drive passes).
    bool OnThreadTimeout() override;
    // The clock of the rate (UTC now unless a test sets its own).
    void SetClock(CZVTimestamp (*clock)()) { m_pClock = clock; }

private:
    // Names the system thread, so that it shows in the process's thread list.
    bool OnThreadStart() override;
    long long GetThreadEarliestTimeout(CZVTimestamp const& now) override;
    void OnThreadEvent(unsigned int event) override;
    void OnThreadStop() override;

    void FlushHistoricData(bool withHousekeeping);
    void AddToRate(unsigned int records);
    void Log(char const* format, ...) __attribute__((format(printf, 2, 3)));

    AlarmManager* m_pAlarmManager;
    COutputLog* m_pLog;
    CZVFilePath m_Folder;
    HistoricTableErrorSummary m_ErrorSummary;
    CHistoricDataIndex m_Index;
    uint32_t m_nPasses = 0;
    CZVWaitEvent m_FlushDone;
    CZVCriticalSection m_FlushLock;   // one flush at a time (thread or caller)
    CZVCriticalSection m_RateLock;
    RateCalculator m_Rate;
    // The clock of the rate (monotonic: it measures elapsed time).
    CZVTimestamp (*m_pClock)() = &CZVMonotonicClock::Now;
};
