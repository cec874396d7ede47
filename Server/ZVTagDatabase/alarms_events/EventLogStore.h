#pragma once

// The server's event log on disk: every simple, tracking and condition event
// as one 512-byte record (EventRecord) in a historic record table whose
// ".zvhis" files live in one folder. The server's event thread hands it the
// queued events and asks it to trim the files; the redundancy state manager
// copies new records from the main server's store to the standby's.
//
// A store without a table (never initialised, or its folder could not be
// made) never fails: what it is given is dropped and counted as lost in its
// error summary.
//
// Locking: the table's own reader/writer lock serialises writers, readers
// and the standby copy; the store's lock guards only its rate. The hook has
// a lock of its own, held while it is called, so that clearing it waits for a
// call in progress (the database clears it before its alarm manager goes).
#include "ZVTagDatabaseExport.h"

#include <cstdint>

#include "HistoricTableErrorSummary.h"
#include "RateCalculator.h"
#include "ZVCriticalSection.h"
#include "ZVFilePath.h"
#include "ZVMonotonicClock.h"
#include "ZVTimestamp.h"

class CBinaryInput;
class CBinaryOutput;
class CEventQueue;
class CHistoricTable;
class COutputLog;
class TagDatabaseSummary;
class ZVFileSystemInterface;

// Told of the events each WriteEvents has stored. The alarm/event
// subscriptions attach here once they exist; the store works without one.
class TAG_DATABASE_API CEventLogNewEventsHook {
public:
    virtual void OnNewEventsStored(CEventQueue const& events) = 0;

protected:
    ~CEventLogNewEventsHook() = default;
};

class TAG_DATABASE_API CEventLogStore {
public:
    static constexpr uint32_t DefaultRecordLimit = 100000;
    static constexpr uint32_t RecordSize = 512;
    // Target file sizes: the large one above SmallLimit records.
    static constexpr uint32_t SmallLimit = 10000;
    static constexpr uint32_t SmallTargetFileSize = 262144;
    static constexpr uint32_t LargeTargetFileSize = 1048576;

    // The file system is not owned and must outlive the store.
    explicit CEventLogStore(ZVFileSystemInterface* fileSystem);
    ~CEventLogStore();
    CEventLogStore(CEventLogStore const&) = delete;
    CEventLogStore& operator=(CEventLogStore const&) = delete;

    // Logs the folder, the limit and the target file size, makes the folder
    // and loads the files already in it. False, and no table, when the
    // folder cannot be made. The log is not owned.
    bool InitialiseEventLogDataStore(CZVFilePath const& folder, uint32_t recordLimit, COutputLog* log);
    void SetRecordLimit(uint32_t recordLimit);
    uint32_t GetRecordLimit() const { return m_nRecordLimit; }
    uint32_t GetTargetFileSize() const { return m_nTargetFileSize; }
    // The folder last given to InitialiseEventLogDataStore (empty before).
    CZVFilePath const& GetFolder() const { return m_Folder; }

    // Stores every event of the queue (the caller's own), flushes the table
    // to disk and adds the records written to the rate; keeps the table
    // within its limit (CHistoricTable::KeepRecordLimit: on disk at most the
    // limit and one file's target or a quarter of the limit, whichever is
    // more); then tells the hook.
    void WriteEvents(CEventQueue const& queue);
    // Flushes what is cached (when the event thread stops).
    void FlushEventRecords();
    // Events that did not reach the disk: those still cached after a failed
    // flush and those dropped (cache limit, or no table to write them to).
    size_t CountUnwrittenEvents() const;
    // Deletes the oldest files beyond the record limit and splits files that
    // grew past the target size.
    void HouseKeepFileSizes();
    // "Event Log Records" in records/minute (0 when nothing was written in
    // the last five minutes) and, after file errors, "Event Log Errors".
    void GetTagDatabaseSummary(TagDatabaseSummary& summary);
    // Releases the table (also done by the destructor).
    void FreeTimestampDataStorage();

    // Main side of the standby copy: true when a request was written.
    bool MainGetNextStandbyRequest(unsigned short version, CBinaryOutput& out);
    // The standby's reply to the last request.
    bool MainProcessTransferRequestCompleted(unsigned short version, CBinaryInput& in);
    // Logs "Reset Transfer State"; the next requests send everything again.
    void MainResetTransferState();
    // Standby side: stores a request's records and writes the reply.
    bool StandbyProcessUpdate(unsigned short version, CBinaryInput& in, CBinaryOutput& out);

    // The table (null without one); readers take its read lock.
    CHistoricTable* GetTable() const { return m_pTable; }
    HistoricTableErrorSummary const& GetErrorSummary() const { return m_ErrorSummary; }
    void SetNewEventsHook(CEventLogNewEventsHook* hook);
    // The clock of the rate (UTC now unless a test sets its own).
    void SetClock(CZVTimestamp (*clock)()) { m_pClock = clock; }

private:
    void AddToRate(unsigned int records);
    void Log(char const* format, ...) __attribute__((format(printf, 2, 3)));

    ZVFileSystemInterface* m_pFileSystem;
    CZVFilePath m_Folder;
    uint32_t m_nRecordLimit = DefaultRecordLimit;
    uint32_t m_nTargetFileSize = LargeTargetFileSize;
    COutputLog* m_pLog = nullptr;
    CHistoricTable* m_pTable = nullptr;
    CZVCriticalSection m_RateLock;
    RateCalculator m_Rate;
    CZVTimestamp m_LastWrite;
    bool m_bWritten = false;
    HistoricTableErrorSummary m_ErrorSummary;
    CZVCriticalSection m_HookLock;
    CEventLogNewEventsHook* m_pNewEventsHook = nullptr;
    // The clock of the rate (monotonic: it measures elapsed time).
    CZVTimestamp (*m_pClock)() = &CZVMonotonicClock::Now;
};
