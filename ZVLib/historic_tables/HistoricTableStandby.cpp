// The historic record table's standby replication. The main builds requests
// from its files and applies the standby's replies; the standby applies the
// requests to its own files and answers them. The bodies come from the
// partner server: every count read from them is checked against the bytes
// that remain before anything is allocated or skipped.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "HistoricTable.h"
#include "HistoricTableErrorSummary.h"
#include "OutputLog.h"
#include "ZVFile.h"
#include "ZVFileSystemInterface.h"
#include "ZVScopedLock.h"
#include "ZVTimestamp.h"
#include "detail/HistoricTableDetail.h"

namespace {

// Sizes of the fixed parts of the bodies.
constexpr uint64_t kFileStateBytes = 8 + 8 + 4;   // start, end, record count
constexpr uint64_t kDeletionBytes = 8;            // end time
constexpr uint64_t kSplitBytes = 8 + 8 + 8;       // start, split time, end

// Frees a list of records however the scope is left.
class RecordListGuard {
public:
    explicit RecordListGuard(CHistoricTable::ListOfCachedRecord& records) : m_Records(records) {}
    ~RecordListGuard() { CHistoricTable::FreeListOfCachedRecord(m_Records); }
    RecordListGuard(RecordListGuard const&) = delete;
    RecordListGuard& operator=(RecordListGuard const&) = delete;

private:
    CHistoricTable::ListOfCachedRecord& m_Records;
};

// The bytes of a body from the reader's position to its end. A count read
// from the body is checked here before it is used, so a corrupt or hostile
// count fails at once with an end-of-data exception instead of allocating or
// looping on data that is not there.
class BodyBounds {
public:
    explicit BodyBounds(CBinaryInput& in) : m_In(in), m_Length(in.GetLength()) {}

    void Require(uint64_t bytes) const
    {
        unsigned position = m_In.Tell();
        uint64_t remaining = m_Length > position ? m_Length - position : 0;
        if (bytes > remaining)
            throw CBinaryInput::EOFException(
                position, static_cast<uint32_t>(std::min<uint64_t>(bytes - remaining, UINT32_MAX)));
    }
    // Reads past bytes (checked first); works on streams that cannot seek.
    void Skip(uint64_t bytes)
    {
        Require(bytes);
        unsigned char scratch[4096];
        while (bytes > 0) {
            unsigned n = static_cast<unsigned>(std::min<uint64_t>(bytes, sizeof scratch));
            m_In.Read(scratch, n);
            bytes -= n;
        }
    }

private:
    CBinaryInput& m_In;
    uint64_t m_Length;
};

unsigned char ReadU8(CBinaryInput& in)
{
    unsigned char v = 0;
    in >> v;
    return v;
}

uint32_t ReadU32(CBinaryInput& in)
{
    unsigned int v = 0;
    in >> v;
    return v;
}

// True when [start, end) is a span the table can hold: it has a file name
// that names exactly this span (whole minutes, 1601 to 9999, start < end).
bool IsValidFileSpan(long long start, long long end)
{
    static long long const lastNameable = [] {
        CZVTimestamp t;
        t.SetDateAndHHMM(9999, 12, 31, 23, 59);
        return t.GetValue();
    }();
    if (start < 0 || start >= end || end > lastNameable)
        return false;
    CHistoricTable::HistoricFile file;
    file.m_StartTime = start;
    file.m_Duration = end - start;
    char name[32];
    int length = file.GetFileName(name);
    CZVTimestamp parsedStart, parsedEnd;
    return length > 0 &&
           ParseHistoricFileName(name, static_cast<unsigned>(length), parsedStart, parsedEnd) &&
           parsedStart.GetValue() == start && parsedEnd.GetValue() == end;
}

}  // namespace

char const* CHistoricTable::GetTransferStateText(TransferState state)
{
    switch (state) {
    case TransferStateInactive:
        return "Inactive";
    case TransferStateActiveQueryState:
        return "ActiveQueryState";
    case TransferStateActiveWaiting:
        return "ActiveWaiting";
    case TransferStateActiveTransferIncrement:
        return "ActiveTransferIncrement";
    }
    return "???";
}

// --- main side ---------------------------------------------------------------------

bool CHistoricTable::MainGetNextStandbyRequest(unsigned short version, CBinaryOutput& out)
{
    CZVScopedReadLock lock(m_FilesLock);
    switch (m_TransferState) {
    case TransferStateInactive:
        out << static_cast<unsigned char>(TransferTypeQueryState);
        m_TransferState = TransferStateActiveQueryState;
        return true;
    case TransferStateActiveWaiting:
        return MainGetNextStandbyRequestForUpdate(version, out);
    default:
        return false;
    }
}

bool CHistoricTable::MainHasDataToTransfer()
{
    CZVScopedReadLock lock(m_FilesLock);
    return MainHasDataToTransferLocked();
}

bool CHistoricTable::MainHasDataToTransferLocked() const
{
    if (m_TransferState == TransferStateInactive)
        return true;
    if (m_TransferState != TransferStateActiveWaiting)
        return false;
    if (!m_DeletedFiles.empty() || !m_SplitCommands.empty())
        return true;
    for (auto const& [end, file] : m_Files)
        if (file.m_nRecordsTransferred < file.m_nRecords)
            return true;
    return false;
}

bool CHistoricTable::MainGetNextStandbyRequestForUpdate(unsigned short /*version*/, CBinaryOutput& out)
{
    CZVScopedReadLock lock(m_FilesLock);
    // An update is only meaningful once the standby's state is known (state
    // 2); in state 0 there is data, but the query must go first.
    if (m_TransferState != TransferStateActiveWaiting || !MainHasDataToTransferLocked())
        return false;

    // The standby applies all deletions of a request before all its splits.
    // A deletion made since the last request whose end time is the end or the
    // split time of a split also made since then removes a part of that split
    // (trimmed, or split again out of time order): it is held back for the
    // next request, so that the standby splits first. Those held back, and
    // the deletions a query reply found, come before every later split.
    auto madeAfterASplit = [this](long long end) {
        for (SplitCommand const& split : m_SplitCommands)
            if (end == split.m_EndTime || end == split.m_SplitTime)
                return true;
        return false;
    };
    std::list<long long> sending, held;
    uint32_t index = 0;
    while (!m_DeletedFiles.empty()) {
        bool hold = index >= m_nDeletedFilesBeforeSplits && madeAfterASplit(m_DeletedFiles.front());
        std::list<long long>& to = hold ? held : sending;
        to.splice(to.end(), m_DeletedFiles, m_DeletedFiles.begin());
        ++index;
    }
    m_DeletedFiles.splice(m_DeletedFiles.end(), sending);
    uint32_t const sentCount = static_cast<uint32_t>(m_DeletedFiles.size());
    uint32_t const heldCount = static_cast<uint32_t>(held.size());
    m_DeletedFiles.splice(m_DeletedFiles.end(), held);

    out << static_cast<unsigned char>(TransferTypeUpdate);
    out << static_cast<unsigned int>(sentCount);
    auto deletion = m_DeletedFiles.begin();
    for (uint32_t i = 0; i < sentCount; ++i, ++deletion)
        out.WriteInt64(*deletion);
    out << static_cast<unsigned int>(m_SplitCommands.size());
    for (SplitCommand const& split : m_SplitCommands) {
        out.WriteInt64(split.m_StartTime);
        out.WriteInt64(split.m_SplitTime);
        out.WriteInt64(split.m_EndTime);
    }
    out << static_cast<unsigned int>(m_nRecordSize);

    // At least one record per request, so that a table of records larger
    // than the budget still makes progress. While a deletion is held back no
    // records go: the standby could append them to the file it is still to
    // delete (a piece of a split that has the same end time).
    uint32_t const budget =
        heldCount == 0 ? std::max<uint32_t>(1, StandbyRecordBytesPerRequest / m_nRecordSize) : 0;
    uint32_t sent = 0;
    for (auto& [end, file] : m_Files) {
        file.m_nRecordsInFlight = 0;
        if (sent >= budget || file.m_nRecordsTransferred >= file.m_nRecords)
            continue;
        uint32_t k = std::min(file.m_nRecords - file.m_nRecordsTransferred, budget - sent);
        uint32_t n = WriteStandbyFileBlock(out, end, file, k);
        file.m_nRecordsInFlight = n;
        sent += n;
    }
    out.WriteInt64(StandbyEndMarker);

    // The reply confirms exactly what this request carried.
    m_nDeletedFilesInFlight = sentCount;
    m_nDeletedFilesBeforeSplits = heldCount;
    m_nSplitCommandsInFlight = static_cast<uint32_t>(m_SplitCommands.size());
    m_TransferState = TransferStateActiveTransferIncrement;
    return true;
}

uint32_t CHistoricTable::WriteStandbyFileBlock(CBinaryOutput& out, long long end, HistoricFile const& file,
                                               uint32_t maxRecords) const
{
    unsigned long long offset = static_cast<unsigned long long>(m_nRecordSize) * file.m_nRecordsTransferred;
    if (offset > UINT32_MAX)
        return 0;
    CZVFilePath path;
    file.GetFilePath(m_FolderPath, path);
    std::unique_ptr<ZVFile> f(NewTableFile());
    if (!f->OpenFileForRead(path, false))
        return 0;
    // The records are read before the block header is written, so that the
    // count announced is the count that follows even when a read falls short.
    std::vector<unsigned char> data(static_cast<size_t>(maxRecords) * m_nRecordSize);
    size_t fill = 0;
    if (f->SeekToOffset(static_cast<unsigned int>(offset))) {
        while (fill < data.size()) {
            unsigned int count = 0;
            size_t want = std::min<size_t>(data.size() - fill, UINT32_MAX);
            if (!f->ReadBytes(data.data() + fill, static_cast<unsigned int>(want), count) || count == 0)
                break;
            fill += count;
        }
    }
    // Read-only: a failed close loses nothing.
    (void)f->CloseFile();
    uint32_t const n = static_cast<uint32_t>(fill / m_nRecordSize);
    if (n == 0)
        return 0;
    out.WriteInt64(file.m_StartTime);
    out.WriteInt64(end);
    out << static_cast<unsigned int>(n);
    out.Write(data.data(), static_cast<unsigned>(static_cast<size_t>(n) * m_nRecordSize));
    return n;
}

bool CHistoricTable::MainProcessStandbyReply(COutputLog* log, unsigned short version, CBinaryInput& in)
{
    COutputLogNull null;
    COutputLog& out = HistoricLogOrNull(log, null);
    CZVScopedWriteLock lock(*this);
    try {
        int type = ReadU8(in);
        // A reply answers the one request outstanding. One that comes in
        // another state (left over from before a reset) would take the
        // transfer to state 2 with knowledge the standby does not match,
        // and records would reach the standby twice.
        TransferState expected;
        switch (type) {
        case TransferTypeQueryState:
            expected = TransferStateActiveQueryState;
            break;
        case TransferTypeUpdate:
            expected = TransferStateActiveTransferIncrement;
            break;
        default:
            out.PrintError("MainProcessStandbyReply() - Invalid reply type %d", type);
            return false;
        }
        if (m_TransferState != expected) {
            out.PrintError("MainProcessStandbyReply() - Unexpected reply type %d in state %s", type,
                           GetTransferStateText(m_TransferState));
            return false;
        }
        if (type == TransferTypeQueryState)
            MainProcessStandbyReplyQueryState(version, in);
        else
            MainProcessStandbyReplyUpdate(version, in);
        return true;
    } catch (std::exception const& e) {
        out.PrintError("MainProcessStandbyReply() - Exception %s", e.what());
        return false;
    }
}

void CHistoricTable::MainProcessStandbyReplyQueryState(unsigned short /*version*/, CBinaryInput& in)
{
    struct StandbyFile {
        long long m_StartTime;
        long long m_EndTime;
        uint32_t m_nRecords;
    };
    // The whole reply is read before anything changes, so that a truncated
    // reply leaves the table as it was.
    BodyBounds bounds(in);
    uint32_t const count = ReadU32(in);
    bounds.Require(count * kFileStateBytes);
    std::vector<StandbyFile> standby;
    standby.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        StandbyFile f;
        f.m_StartTime = in.ReadInt64();
        f.m_EndTime = in.ReadInt64();
        f.m_nRecords = ReadU32(in);
        standby.push_back(f);
    }

    // The reply describes the standby completely: what was queued for it
    // before is replaced by what the comparison below finds.
    m_DeletedFiles.clear();
    m_SplitCommands.clear();
    m_nDeletedFilesInFlight = 0;
    m_nSplitCommandsInFlight = 0;
    for (auto& [end, file] : m_Files) {
        file.m_nRecordsInFlight = 0;
        file.m_nRecordsTransferred = 0;
    }
    for (StandbyFile const& f : standby) {
        HistoricFile* match = FindMatchingFile(f.m_StartTime, f.m_EndTime, f.m_nRecords);
        if (match != nullptr)
            match->m_nRecordsTransferred = match->m_nRecords;
        else
            m_DeletedFiles.push_back(f.m_EndTime);
    }
    // The standby's state precedes every split the main makes from now on.
    m_nDeletedFilesBeforeSplits = static_cast<uint32_t>(m_DeletedFiles.size());
    m_TransferState = TransferStateActiveWaiting;
}

void CHistoricTable::MainProcessStandbyReplyUpdate(unsigned short /*version*/, CBinaryInput& /*in*/)
{
    // Only what the request carried is confirmed; deletions and splits queued
    // after it was built stay for the next request.
    for (uint32_t i = 0; i < m_nDeletedFilesInFlight && !m_DeletedFiles.empty(); ++i)
        m_DeletedFiles.pop_front();
    for (uint32_t i = 0; i < m_nSplitCommandsInFlight && !m_SplitCommands.empty(); ++i)
        m_SplitCommands.pop_front();
    m_nDeletedFilesInFlight = 0;
    m_nSplitCommandsInFlight = 0;
    for (auto& [end, file] : m_Files) {
        file.m_nRecordsTransferred += file.m_nRecordsInFlight;
        file.m_nRecordsInFlight = 0;
    }
    m_TransferState = TransferStateActiveWaiting;
}

void CHistoricTable::MainSkipStandbyReply(unsigned short /*version*/, CBinaryInput& in)
{
    BodyBounds bounds(in);
    if (ReadU8(in) != TransferTypeQueryState)
        return;
    uint32_t const count = ReadU32(in);
    bounds.Skip(count * kFileStateBytes);
}

void CHistoricTable::MainResetTransferState()
{
    CZVScopedWriteLock lock(*this);
    m_TransferState = TransferStateInactive;
    m_DeletedFiles.clear();
    m_SplitCommands.clear();
    m_nDeletedFilesInFlight = 0;
    m_nSplitCommandsInFlight = 0;
    m_nDeletedFilesBeforeSplits = 0;
    for (auto& [end, file] : m_Files) {
        file.m_nRecordsInFlight = 0;
        file.m_nRecordsTransferred = 0;
    }
}

// --- standby side ------------------------------------------------------------------

bool CHistoricTable::StandbyProcessRequest(COutputLog* log, unsigned short version, CBinaryInput& in,
                                           CBinaryOutput& out, unsigned int& recordsAdded)
{
    COutputLogNull null;
    COutputLog& logOut = HistoricLogOrNull(log, null);
    recordsAdded = 0;
    bool ok = true;
    {
        CZVScopedWriteLock lock(*this);
        try {
            int type = ReadU8(in);
            if (type == TransferTypeQueryState) {
                StandbyProcessRequestQueryState(log, version, in, out);
            } else if (type == TransferTypeUpdate) {
                recordsAdded += StandbyProcessRequestUpdate(log, version, in, out);
            } else {
                logOut.PrintError("HistoricTable standby update received the invalid request type %d", type);
                ok = false;
            }
        } catch (std::exception const& e) {
            logOut.PrintError("HistoricTable standby update exception: %s", e.what());
            ok = false;
        }
    }
    if (recordsAdded != 0)
        logOut.Print("Standby update: Added %d records", static_cast<int>(recordsAdded));
    return ok;
}

void CHistoricTable::StandbyProcessRequestQueryState(COutputLog* /*log*/, unsigned short /*version*/,
                                                     CBinaryInput& /*in*/, CBinaryOutput& out)
{
    out << static_cast<unsigned char>(TransferTypeQueryState);
    out << static_cast<unsigned int>(m_Files.size());
    for (auto const& [end, file] : m_Files) {
        out.WriteInt64(file.m_StartTime);
        out.WriteInt64(end);
        out << static_cast<unsigned int>(file.m_nRecords);
    }
}

bool CHistoricTable::StandbyDeleteFile(COutputLog& log, long long end)
{
    auto entry = m_Files.find(end);
    if (entry == m_Files.end())
        return false;
    char name[32];
    entry->second.GetFileName(name);
    log.Print("Standby Update deleted file '%s' (%d records)", name, static_cast<int>(entry->second.m_nRecords));
    CZVFilePath path;
    entry->second.GetFilePath(m_FolderPath, path);
    // An entry without a file (an update that failed before its records were
    // written) has nothing to erase; it must still go, or it would take the
    // records of the main's file with the same end time.
    int error = 0;
    if (EraseTableFile(path, error))
        m_Files.erase(entry);
    else
        log.Print("Error deleting file '%s'. Error %d: %s", name, error, std::strerror(error));
    return true;
}

unsigned int CHistoricTable::StandbyProcessRequestUpdate(COutputLog* log, unsigned short /*version*/,
                                                         CBinaryInput& in, CBinaryOutput& out)
{
    COutputLogNull null;
    COutputLog& logOut = HistoricLogOrNull(log, null);
    BodyBounds bounds(in);

    // Deletions (end times without a file are ignored), then splits, in the
    // order the main made them.
    uint32_t const deletions = ReadU32(in);
    bounds.Require(deletions * kDeletionBytes);
    for (uint32_t i = 0; i < deletions; ++i)
        (void)StandbyDeleteFile(logOut, in.ReadInt64());

    uint32_t const splits = ReadU32(in);
    bounds.Require(splits * kSplitBytes);
    for (uint32_t i = 0; i < splits; ++i) {
        (void)in.ReadInt64();   // the start: the end time identifies the file
        long long splitTime = in.ReadInt64();
        long long end = in.ReadInt64();
        auto entry = m_Files.find(end);
        if (entry != m_Files.end())
            SplitFileAtTimestamp(log, entry, splitTime);
    }

    uint32_t const recordSize = ReadU32(in);
    if (recordSize != m_nRecordSize) {
        logOut.Print("Record size missmatch.  Rx record size is %u, but table record size is %u.", recordSize,
                     m_nRecordSize);
        throw std::logic_error("HistoricTable wrong record size received");
    }

    // Records are collected up to the end marker and written only then, so a
    // request that ends early writes none of them.
    ListOfCachedRecord records;
    RecordListGuard freeRecords(records);
    for (;;) {
        long long start = in.ReadInt64();
        if (start == StandbyEndMarker)
            break;
        long long end = in.ReadInt64();
        if (!IsValidFileSpan(start, end))
            throw std::runtime_error("HistoricTable invalid file span received");
        if (m_Files.find(end) == m_Files.end())
            AddNewFile(start, end);
        uint32_t const count = ReadU32(in);
        bounds.Require(static_cast<uint64_t>(count) * m_nRecordSize);
        for (uint32_t i = 0; i < count; ++i) {
            std::unique_ptr<unsigned char[]> data(new unsigned char[m_nRecordSize]);
            in.Read(data.get(), m_nRecordSize);
            records.push_back(CachedRecord {HistoricRecordTimestamp(data.get()), data.get()});
            data.release();
        }
    }

    size_t const received = records.size();
    size_t written = 0;
    (void)FlushListOfCachedRecord(log, records, written);
    if (written < received)
        m_pErrorSummary->AddRecordLostCount(static_cast<unsigned int>(received - written));
    out << static_cast<unsigned char>(TransferTypeUpdate);
    return static_cast<unsigned int>(received);
}

void CHistoricTable::StandbySkipRequest(unsigned short version, CBinaryInput& in)
{
    switch (ReadU8(in)) {
    case TransferTypeQueryState:
        return;
    case TransferTypeUpdate:
        StandbySkipRequestUpdate(version, in);
        return;
    default:
        throw std::logic_error("HistoricTable invalid TransferType");
    }
}

void CHistoricTable::StandbySkipRequestUpdate(unsigned short /*version*/, CBinaryInput& in)
{
    BodyBounds bounds(in);
    bounds.Skip(ReadU32(in) * kDeletionBytes);
    bounds.Skip(ReadU32(in) * kSplitBytes);
    uint32_t const recordSize = ReadU32(in);
    for (;;) {
        if (in.ReadInt64() == StandbyEndMarker)
            break;
        bounds.Skip(8);   // end time
        bounds.Skip(static_cast<uint64_t>(ReadU32(in)) * recordSize);
    }
}
