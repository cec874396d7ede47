/*
 * Passes queued events to a reference-counted historic table, flushes them, trims the table to its
 * record limit and then tells an optional hook. Initialisation creates the table, and the other
 * methods test for it first, since it is null before that and after a release. Records that reach
 * the disk, by a write, a flush or a standby update, feed a five-minute rate that the database
 * summary reports per minute. The standby methods forward to the table, which does the copying
 * itself.
 */
#include "EventLogStore.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "EventQueue.h"
#include "HistoricTable.h"
#include "OutputLog.h"
#include "PrefixedLog.h"
#include "TagDatabaseSummary.h"
#include "TextOutputString.h"
#include "ZVScopedLock.h"

namespace {

constexpr char LogPrefix[] = "EventLog";
// The window of the write rate.
constexpr long long RatePeriod = 5LL * 60 * 10000000;

} // namespace

// Only the rate window is set up here; the table comes with InitialiseEventLogDataStore. The
// window is 5 * 60 * 10000000 = 3000000000 clock ticks, or five minutes.
CEventLogStore::CEventLogStore(ZVFileSystemInterface* fileSystem)
    : m_pFileSystem(fileSystem), m_Rate(CZVTimeInterval(RatePeriod))
{
}

CEventLogStore::~CEventLogStore() { FreeTimestampDataStorage(); }

void CEventLogStore::Log(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintPrefixedInfoVA(m_pLog, LogPrefix, format, args);
    va_end(args);
}

// The comparison is strict: a limit of exactly 10000 keeps the small target of 262144 bytes, and
// 10001 takes the large one. The table is not touched; it gets both numbers at the next trim.
void CEventLogStore::SetRecordLimit(uint32_t recordLimit)
{
    m_nRecordLimit = recordLimit;
    m_nTargetFileSize = recordLimit > SmallLimit ? LargeTargetFileSize : SmallTargetFileSize;
}

bool CEventLogStore::InitialiseEventLogDataStore(CZVFilePath const& folder, uint32_t recordLimit, COutputLog* log)
{
    m_Folder = folder;
    // The log and the limits are set before the first Log call, which uses them.
    m_pLog = log;
    SetRecordLimit(recordLimit);
    Log("Initialize:");
    Log("  Path: %s", m_Folder.GetPathCStr());
    Log("  RecordLimit: %ld", static_cast<long>(m_nRecordLimit));
    Log("  TargetFileSize: %ld", static_cast<long>(m_nTargetFileSize));
    // Any earlier table goes before the folder is made, so a failure below leaves the store with
    // no table instead of one for the previous folder.
    FreeTimestampDataStorage();
    if (!m_Folder.MakeDirectory()) {
        char error[256];
        Log("MakeDirectory() failed. %s", m_Folder.GetLastErrorString(error, sizeof(error)));
        return false;
    }
    m_pTable = new CHistoricTable(m_pFileSystem, RecordSize, &m_ErrorSummary);
    // This reference is the store's own and is given back in FreeTimestampDataStorage.
    m_pTable->AddRef();
    m_pTable->InitialiseFromPath(m_Folder);
    return true;
}

// A count of 0 still adds a sample but does not move the time of the last write, so empty flushes
// cannot keep an old rate alive.
void CEventLogStore::AddToRate(unsigned int records)
{
    CZVTimestamp const now = m_pClock();
    m_RateLock.Enter();
    m_Rate.AddSample(records, now);
    if (records != 0) {
        m_LastWrite = now;
        m_bWritten = true;
    }
    m_RateLock.Leave();
}

void CEventLogStore::WriteEvents(CEventQueue const& queue)
{
    if (m_pTable == nullptr) {
        m_ErrorSummary.AddRecordLostCount(queue.GetCount());
        return;
    }
    queue.WriteToHistoricTable(m_pTable);
    // Flushing comes before the trim and the hook, so only records the flush reports as written
    // enter the rate. It also runs for an empty queue, which gives records still cached another
    // chance to be written.
    AddToRate(m_pTable->FlushRecords(m_pLog));
    // The limit is kept as records come, not only at the housekeeping: a
    // file is closed at its target size and the oldest records go.
    m_pTable->KeepRecordLimit(m_pLog, m_nRecordLimit, m_nTargetFileSize);
    // An empty queue has nothing to announce, so the hook is not called.
    if (queue.IsEmpty())
        return;
    CZVScopedLock const hookLock(m_HookLock);
    if (m_pNewEventsHook != nullptr)
        m_pNewEventsHook->OnNewEventsStored(queue);
}

void CEventLogStore::SetNewEventsHook(CEventLogNewEventsHook* hook)
{
    CZVScopedLock const hookLock(m_HookLock);
    m_pNewEventsHook = hook;
}

void CEventLogStore::FlushEventRecords()
{
    if (m_pTable != nullptr)
        AddToRate(m_pTable->FlushRecords(m_pLog));
}

size_t CEventLogStore::CountUnwrittenEvents() const
{
    size_t const cached = m_pTable != nullptr ? m_pTable->GetCachedRecordCount() : 0;
    return cached + m_ErrorSummary.GetRecordLostCount();
}

void CEventLogStore::HouseKeepFileSizes()
{
    if (m_pTable != nullptr)
        m_pTable->HouseKeepFiles(m_pLog, m_nRecordLimit, m_nTargetFileSize);
}

// Rate, last write time and written flag are read under one lock, so they belong together.
void CEventLogStore::GetTagDatabaseSummary(TagDatabaseSummary& summary)
{
    CZVTimestamp const now = m_pClock();
    m_RateLock.Enter();
    double rate = m_Rate.GetSampleValue();
    // The rate only changes when records are written: nothing written for a
    // whole window is a rate of 0, not the last one seen.
    if (!m_bWritten || (now - m_LastWrite).GetValue() >= RatePeriod)
        rate = 0.0;
    m_RateLock.Leave();
    // The window is five minutes, hence the division: a sample value of 600 is shown as 120
    // records/minute.
    summary.AddSampleValue("Event Log Records", rate / 5.0, "records/minute");
    if (m_ErrorSummary.HasError()) {
        CTextOutputString out;
        m_ErrorSummary.GetHistoricTableErrorSummary(out);
        summary.AddErrorComment("Event Log Errors", std::string(out.GetString()));
    }
}

void CEventLogStore::FreeTimestampDataStorage()
{
    if (m_pTable != nullptr) {
        m_pTable->Release();
        // Clearing the pointer lets this run again, as it does when the destructor follows an
        // explicit call, without a second Release.
        m_pTable = nullptr;
    }
}

bool CEventLogStore::MainGetNextStandbyRequest(unsigned short version, CBinaryOutput& out)
{
    return m_pTable != nullptr && m_pTable->MainGetNextStandbyRequest(version, out);
}

bool CEventLogStore::MainProcessTransferRequestCompleted(unsigned short version, CBinaryInput& in)
{
    return m_pTable != nullptr && m_pTable->MainProcessStandbyReply(m_pLog, version, in);
}

void CEventLogStore::MainResetTransferState()
{
    Log("Reset Transfer State");
    if (m_pTable != nullptr)
        m_pTable->MainResetTransferState();
}

// Records copied from the main server count towards this store's rate, but only when the whole
// request succeeded. The new-events hook is not called for them.
bool CEventLogStore::StandbyProcessUpdate(unsigned short version, CBinaryInput& in, CBinaryOutput& out)
{
    if (m_pTable == nullptr)
        return false;
    unsigned int added = 0;
    bool const ok = m_pTable->StandbyProcessRequest(m_pLog, version, in, out, added);
    if (ok)
        AddToRate(added);
    return ok;
}
