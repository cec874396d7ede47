// The historic record table: caching new records, appending them to the
// files, and the housekeeping that deletes old files and splits large ones.
#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "HistoricTable.h"
#include "HistoricTableErrorSummary.h"
#include "OutputLog.h"
#include "ZVFile.h"
#include "ZVFileSystemInterface.h"
#include "ZVMonotonicClock.h"
#include "ZVScopedLock.h"
#include "ZVTimestamp.h"
#include "detail/HistoricTableDetail.h"

struct CHistoricTable::FlushBatch {
    HistoricFile* m_pFile = nullptr;
    std::vector<size_t> m_Records;   // positions in the flushed list
};

namespace {

// The most bytes one write call carries: a file's share of a flush goes out in
// one write unless it is larger than this.
constexpr size_t kMaxWriteBytes = 4u << 20;
// Bytes read at a time when a whole file is read for a split.
constexpr size_t kReadBlockBytes = 64u << 10;

void ReportUnroutable(COutputLog& log, CHistoricTable::ListOfCachedRecord::const_iterator first, size_t count)
{
    log.PrintError("Dropped %u records whose timestamps no file name can hold (first %lld)",
                   static_cast<unsigned>(count), first->m_Timestamp);
}

// Reads an open file from where it stands to its end in blocks of whole
// records, handing each block to consume (false from it stops the read);
// a partial record at the end is left out. False when a read fails.
template <typename Consume>
bool ReadWholeRecords(ZVFile& file, unsigned int recordSize, Consume&& consume)
{
    size_t const blockBytes = std::max<size_t>(1, kReadBlockBytes / recordSize) * recordSize;
    std::vector<unsigned char> block(blockBytes);
    size_t fill = 0;
    for (;;) {
        unsigned int count = 0;
        if (!file.ReadBytes(block.data() + fill, static_cast<unsigned int>(blockBytes - fill), count))
            return false;
        if (count == 0)
            return true;
        fill += count;
        size_t const whole = fill - fill % recordSize;
        if (whole != 0 && !consume(block.data(), whole))
            return true;
        std::memmove(block.data(), block.data() + whole, fill - whole);
        fill -= whole;
    }
}

}  // namespace

// --- writing ----------------------------------------------------------------------

void CHistoricTable::WriteNewRecord(long long timestamp, void const* record)
{
    // Copy outside the lock; only the splice of the ready node happens under it.
    std::unique_ptr<unsigned char[]> data(new unsigned char[m_nRecordSize]);
    std::memcpy(data.get(), record, m_nRecordSize);
    ListOfCachedRecord one;
    one.push_back(CachedRecord {timestamp, data.get()});
    data.release();
    CZVScopedLock lock(m_CacheLock);
    m_CachedRecords.splice(m_CachedRecords.end(), one);
}

void CHistoricTable::FreeListOfCachedRecord(ListOfCachedRecord& records)
{
    for (auto& record : records)
        delete[] record.m_pData;
    records.clear();
}

void CHistoricTable::RouteRecordsToFiles(ListOfCachedRecord const& records, RecordOrder& order,
                                         std::vector<FlushBatch>& batches, std::vector<size_t>& unroutable)
{
    order.reserve(order.size() + records.size());
    size_t last = 0;
    for (auto it = records.begin(); it != records.end(); ++it) {
        size_t position = order.size();
        order.push_back(it);
        HistoricFile* file = FindTargetFileForRecord(it->m_Timestamp);
        if (file == nullptr) {
            unroutable.push_back(position);
            continue;
        }
        // A flush rarely touches more than two files: try the last one first.
        if (last >= batches.size() || batches[last].m_pFile != file) {
            last = 0;
            while (last < batches.size() && batches[last].m_pFile != file)
                ++last;
            if (last == batches.size()) {
                batches.emplace_back();
                batches.back().m_pFile = file;
            }
        }
        batches[last].m_Records.push_back(position);
    }
}

size_t CHistoricTable::GetCachedRecordCount() const
{
    CZVScopedLock lock(m_CacheLock);
    return m_CachedRecords.size();
}

size_t CHistoricTable::AppendBatchToFile(COutputLog& log, RecordOrder const& order, FlushBatch const& batch,
                                         std::vector<unsigned char>& buffer)
{
    CZVFilePath path;
    batch.m_pFile->GetFilePath(m_FolderPath, path);
    char errorText[256];
    std::unique_ptr<ZVFile> file(NewTableFile());
    // History and events are for the server's user alone, as the other
    // files it stores.
    file->MakeFilesOwnerOnly();
    if (!file->OpenFileForAppend(path)) {
        ReportOpenFailure(log, *file, path, "Append");
        return 0;
    }
    NoteOpened();
    unsigned long long size = file->GetFileSize();
    // A partial record at the end (left by a failed write that could not be
    // undone) would shift every record appended after it: cut it off first.
    unsigned long long aligned = size - size % m_nRecordSize;
    if (aligned != size) {
        // Truncating leaves the position where it was: move it back as well.
        if (aligned > UINT_MAX || !file->TruncateFile(static_cast<long long>(aligned)) ||
            !file->SeekToOffset(static_cast<unsigned int>(aligned))) {
            log.PrintError("Write file '%s' returns: %s", path.GetPathCStr(),
                           file->GetLastErrorString(errorText, sizeof errorText));
            m_pErrorSummary->AddFileSystemError(file->GetLastError());
            (void)file->CloseFile();
            return 0;
        }
        size = aligned;
    }

    size_t const count = batch.m_Records.size();
    size_t const perWrite = std::max<size_t>(1, kMaxWriteBytes / m_nRecordSize);
    size_t done = 0;
    while (done < count) {
        size_t n = std::min(count - done, perWrite);
        buffer.resize(n * m_nRecordSize);
        for (size_t i = 0; i < n; ++i)
            std::memcpy(buffer.data() + i * m_nRecordSize, order[batch.m_Records[done + i]]->m_pData,
                        m_nRecordSize);
        if (!file->WriteBytes(buffer.data(), static_cast<unsigned int>(n * m_nRecordSize))) {
            log.PrintError("Write file '%s' returns: %s", path.GetPathCStr(),
                           file->GetLastErrorString(errorText, sizeof errorText));
            m_pErrorSummary->AddFileSystemError(file->GetLastError());
            if (!file->TruncateFile(static_cast<long long>(size))) {
                log.PrintError("Truncate file '%s' returns: %s", path.GetPathCStr(),
                               file->GetLastErrorString(errorText, sizeof errorText));
                m_pErrorSummary->AddFileSystemError(file->GetLastError());
                // The whole records that reached the file stay there and count
                // as written (they must not be written twice); a partial one is
                // cut off at the next open.
                unsigned long long now = file->GetFileSize();
                if (now > size)
                    done += std::min<size_t>(static_cast<size_t>((now - size) / m_nRecordSize), n);
            }
            break;
        }
        size += n * m_nRecordSize;
        done += n;
    }
    batch.m_pFile->m_nRecords += static_cast<uint32_t>(done);
    if (batch.m_pFile->m_bNewestKnown) {
        for (size_t i = 0; i < done; ++i)
            batch.m_pFile->m_NewestTimestamp =
                std::max(batch.m_pFile->m_NewestTimestamp, order[batch.m_Records[i]]->m_Timestamp);
    }
    if (!file->CloseFile()) {
        log.PrintError("Close file '%s' returns: %s", path.GetPathCStr(),
                       file->GetLastErrorString(errorText, sizeof errorText));
        m_pErrorSummary->AddFileSystemError(file->GetLastError());
    }
    return done;
}

bool CHistoricTable::WriteRecordsToFiles(COutputLog& log, RecordOrder const& order,
                                         std::vector<FlushBatch>& batches, size_t& written,
                                         std::vector<size_t>* failed)
{
    bool ok = true;
    std::vector<unsigned char> buffer;
    for (auto const& batch : batches) {
        size_t done = AppendBatchToFile(log, order, batch, buffer);
        written += done;
        if (done < batch.m_Records.size()) {
            ok = false;
            if (failed != nullptr)
                failed->insert(failed->end(), batch.m_Records.begin() + static_cast<std::ptrdiff_t>(done),
                               batch.m_Records.end());
        }
    }
    return ok;
}

bool CHistoricTable::FlushListOfCachedRecord(COutputLog* log, ListOfCachedRecord const& records, size_t& written)
{
    assert(m_bFilesWriteLockActive);
    COutputLogNull null;
    COutputLog& out = HistoricLogOrNull(log, null);
    written = 0;
    RecordOrder order;
    std::vector<FlushBatch> batches;
    std::vector<size_t> unroutable;
    RouteRecordsToFiles(records, order, batches, unroutable);
    if (!unroutable.empty())
        ReportUnroutable(out, order[unroutable.front()], unroutable.size());
    bool ok = WriteRecordsToFiles(out, order, batches, written, nullptr);
    return ok && unroutable.empty();
}

unsigned int CHistoricTable::FlushRecords(COutputLog* log)
{
    ListOfCachedRecord records;
    {
        CZVScopedLock lock(m_CacheLock);
        records.splice(records.end(), m_CachedRecords);
    }
    if (records.empty())
        return 0;

    COutputLogNull null;
    COutputLog& out = HistoricLogOrNull(log, null);
    RecordOrder order;
    std::vector<FlushBatch> batches;
    std::vector<size_t> unroutable, failed;
    size_t written = 0;
    {
        CZVScopedWriteLock lock(*this);
        RouteRecordsToFiles(records, order, batches, unroutable);
        WriteRecordsToFiles(out, order, batches, written, &failed);
    }
    if (!unroutable.empty())
        ReportUnroutable(out, order[unroutable.front()], unroutable.size());

    // The records that were not written go back to the head of the cache, in
    // their order, ahead of those written meanwhile; the next flush tries
    // again. Beyond the cache limit the oldest of them are dropped.
    std::sort(failed.begin(), failed.end());
    ListOfCachedRecord kept, dropped;
    for (size_t position : failed)
        kept.splice(kept.end(), records, order[position]);
    size_t keptCount = kept.size();
    unsigned int limit;
    {
        CZVScopedLock lock(m_CacheLock);
        limit = m_nCacheLimit;
        m_CachedRecords.splice(m_CachedRecords.begin(), kept);
        while (keptCount > 0 && m_CachedRecords.size() > limit) {
            dropped.splice(dropped.end(), m_CachedRecords, m_CachedRecords.begin());
            --keptCount;
        }
    }

    if (!dropped.empty())
        out.PrintError("Dropped %u unwritten records: the cache limit is %u records",
                       static_cast<unsigned>(dropped.size()), limit);
    size_t lost = unroutable.size() + dropped.size();
    if (lost != 0)
        m_pErrorSummary->AddRecordLostCount(static_cast<unsigned int>(lost));
    FreeListOfCachedRecord(dropped);
    FreeListOfCachedRecord(records);
    return static_cast<unsigned int>(written);
}

// --- housekeeping ---------------------------------------------------------------

void CHistoricTable::HouseKeepFiles(COutputLog* log, unsigned int maxRecords, unsigned int maxFileBytes)
{
    TrimFilesToGetTargetNumberOfRecords(log, maxRecords);
    SplitLargestFile(log, maxFileBytes / m_nRecordSize);
}

unsigned int CHistoricTable::RecordLimitSlack(unsigned int maxRecords, unsigned int maxFileBytes) const
{
    return std::max({1u, maxFileBytes / m_nRecordSize, maxRecords / 4});
}

void CHistoricTable::KeepRecordLimit(COutputLog* log, unsigned int maxRecords, unsigned int maxFileBytes)
{
    CloseNewestFileAtSize(log, std::max(1u, maxFileBytes / m_nRecordSize));
    TrimFilesToGetTargetNumberOfRecords(log, maxRecords);
    DropOldestRecordsBeyond(log, maxRecords, RecordLimitSlack(maxRecords, maxFileBytes));
}

bool CHistoricTable::ReadNewestTimestamp(HistoricFile& file)
{
    CZVFilePath path;
    file.GetFilePath(m_FolderPath, path);
    std::unique_ptr<ZVFile> f(NewTableFile());
    if (!f->OpenFileForRead(path, false))
        return false;
    long long newest = LLONG_MIN;
    bool const ok = ReadWholeRecords(*f, m_nRecordSize, [&](unsigned char const* data, size_t bytes) {
        for (size_t offset = 0; offset < bytes; offset += m_nRecordSize)
            newest = std::max(newest, HistoricRecordTimestamp(data + offset));
        return true;
    });
    (void)f->CloseFile();
    if (ok) {
        file.m_NewestTimestamp = newest;
        file.m_bNewestKnown = true;
    }
    return ok;
}

bool CHistoricTable::CloseNewestFileAtSize(COutputLog* log, unsigned int recordsPerFile)
{
    COutputLogNull null;
    COutputLog& out = HistoricLogOrNull(log, null);
    CZVScopedWriteLock lock(*this);
    if (m_Files.empty())
        return false;
    auto const newest = std::prev(m_Files.end());
    HistoricFile const old = newest->second;
    long long const end = newest->first;
    if (old.m_nRecords < recordsPerFile || recordsPerFile == 0)
        return false;
    if (!old.m_bNewestKnown && !ReadNewestTimestamp(newest->second))
        return false;
    long long const newestTime = newest->second.m_NewestTimestamp;
    if (newestTime < 0)
        return false;
    // File names hold whole minutes: the file ends at the minute after its
    // newest record, and records of that minute still go to it.
    long long const close = (newestTime / MinuteUnits + 1) * MinuteUnits;
    if (close >= end || close <= old.m_StartTime || m_Files.count(close) != 0)
        return false;

    HistoricFile closed = newest->second;
    closed.m_Duration = close - closed.m_StartTime;
    CZVFilePath oldPath, closedPath;
    old.GetFilePath(m_FolderPath, oldPath);
    closed.GetFilePath(m_FolderPath, closedPath);
    char oldName[32], closedName[32];
    old.GetFileName(oldName);
    closed.GetFileName(closedName);
    int renameError = 0;
    if (!RenameTableFile(oldPath, closedPath, renameError)) {
        out.PrintError("Rename file '%s' to '%s' returns: %s", oldPath.GetPathCStr(), closedName,
                       std::strerror(renameError));
        m_pErrorSummary->AddFileSystemError(renameError);
        return false;
    }
    m_Files.erase(newest);
    HistoricFile& first = m_Files.emplace(close, closed).first->second;
    HistoricFile& second = AddNewFile(close, end)->second;
    // The next file is made now, as a split makes both its parts: readers
    // and the standby find every entry of the map on disk.
    {
        CZVFilePath path;
        second.GetFilePath(m_FolderPath, path);
        std::unique_ptr<ZVFile> file(NewTableFile());
        file->MakeFilesOwnerOnly();
        if (file->OpenFileForAppend(path))
            (void)file->CloseFile();
    }
    out.Print("Closed %s at %u records -> %s", oldName, static_cast<unsigned>(old.m_nRecords), closedName);
    if (IsStandbyTransferActive()) {
        // The standby repeats it as a split whose second part is empty; what
        // it holds of the file stays the leading records of the first part.
        m_SplitCommands.push_back(SplitCommand {old.m_StartTime, end, close});
        first.m_nRecordsTransferred = std::min(old.m_nRecords, old.m_nRecordsInFlight + old.m_nRecordsTransferred);
        first.m_nRecordsInFlight = 0;
        second.m_nRecordsTransferred = 0;
        second.m_nRecordsInFlight = 0;
    }
    return true;
}

unsigned int CHistoricTable::DropOldestRecordsBeyond(COutputLog* log, unsigned int maxRecords, unsigned int slack)
{
    COutputLogNull null;
    COutputLog& out = HistoricLogOrNull(log, null);
    CZVScopedWriteLock lock(*this);
    unsigned long long total = 0;
    for (auto const& entry : m_Files)
        total += entry.second.m_nRecords;
    if (total <= static_cast<unsigned long long>(maxRecords) + slack)
        return 0;
    auto oldest = m_Files.begin();
    while (oldest != m_Files.end() && oldest->second.m_nRecords == 0)
        ++oldest;
    if (oldest == m_Files.end())
        return 0;
    unsigned long long const excess = total - maxRecords;
    // After the trim the newer files hold at most the limit, so the oldest
    // holds the excess; more than it holds is left by a file the trim could
    // not delete, whose records stay. All of it (the newer files hold the
    // limit exactly, as an empty newest file does for a limit of 0) empties
    // the file.
    if (excess > oldest->second.m_nRecords)
        return 0;
    auto const drop = static_cast<uint32_t>(excess);
    if (!DropLeadingRecords(out, oldest, drop))
        return 0;
    m_nDroppedUnlogged += drop;
    long long const now = CZVMonotonicClock::NowValue();
    if (m_LastDropLogTime == LLONG_MIN || now - m_LastDropLogTime >= MinuteUnits) {
        char name[32];
        oldest->second.GetFileName(name);
        out.Print("Dropped the oldest %llu records beyond the limit of %u from within one-minute files (last %s)",
                  m_nDroppedUnlogged, maxRecords, name);
        m_nDroppedUnlogged = 0;
        m_LastDropLogTime = now;
    }
    return drop;
}

bool CHistoricTable::DropLeadingRecords(COutputLog& log, MapOfHistoricFile::iterator entry, uint32_t drop)
{
    HistoricFile& file = entry->second;
    CZVFilePath path;
    file.GetFilePath(m_FolderPath, path);
    CZVFilePath temporary(std::string(path.GetPathCStr()) + kDropCopySuffix);
    unsigned long long const offset = static_cast<unsigned long long>(drop) * m_nRecordSize;
    if (offset > UINT_MAX)
        return false;
    char errorText[256];
    std::unique_ptr<ZVFile> from(NewTableFile());
    std::unique_ptr<ZVFile> to(NewTableFile());
    int error = 0;
    to->MakeFilesOwnerOnly();
    auto fail = [&](ZVFile& failed, char const* what, CZVFilePath const& which) {
        log.PrintError("%s file '%s' returns: %s", what, which.GetPathCStr(),
                       failed.GetLastErrorString(errorText, sizeof errorText));
        m_pErrorSummary->AddFileSystemError(failed.GetLastError());
        if (from->IsFileOpen())
            (void)from->CloseFile();
        if (to->IsFileOpen())
            (void)to->CloseFile();
        (void)EraseTableFile(temporary, error);
        return false;
    };
    if (!from->OpenFileForRead(path, false))
        return fail(*from, "Open", path);
    if (!from->SeekToOffset(static_cast<unsigned int>(offset)))
        return fail(*from, "Seek", path);
    if (!to->OpenFileForWrite(temporary))
        return fail(*to, "Open", temporary);

    uint32_t kept = 0;
    long long newest = LLONG_MIN;
    bool written = true;
    bool const read = ReadWholeRecords(*from, m_nRecordSize, [&](unsigned char const* data, size_t bytes) {
        written = to->WriteBytes(data, static_cast<unsigned int>(bytes));
        if (!written)
            return false;
        for (size_t at = 0; at < bytes; at += m_nRecordSize)
            newest = std::max(newest, HistoricRecordTimestamp(data + at));
        kept += static_cast<uint32_t>(bytes / m_nRecordSize);
        return true;
    });
    if (!read)
        return fail(*from, "Read", path);
    if (!written)
        return fail(*to, "Write", temporary);
    (void)from->CloseFile();
    if (!to->CloseFile())
        return fail(*to, "Close", temporary);
    if (!RenameTableFile(temporary, path, error)) {
        log.PrintError("Replace file '%s' returns: %s", path.GetPathCStr(), std::strerror(error));
        m_pErrorSummary->AddFileSystemError(error);
        (void)EraseTableFile(temporary, error);
        return false;
    }
    file.m_nRecords = kept;
    file.m_NewestTimestamp = newest;
    file.m_bNewestKnown = true;
    if (IsStandbyTransferActive()) {
        // The standby's copy starts with the records dropped here: it deletes
        // it and receives the file again whole.
        m_DeletedFiles.push_back(entry->first);
        file.m_nRecordsTransferred = 0;
        file.m_nRecordsInFlight = 0;
    }
    return true;
}

int CHistoricTable::TrimFilesToGetTargetNumberOfRecords(COutputLog* log, unsigned int targetRecords)
{
    COutputLogNull null;
    COutputLog& out = HistoricLogOrNull(log, null);
    int deleted = 0;
    LockWrite();
    // Newest first: the files that fit in the target stay (the last one
    // counted may take the sum past it); the first file reached with the sum
    // already past the target and every older file expire.
    unsigned long long sum = 0;
    bool expired = false;
    long long cutoff = 0;
    for (auto it = m_Files.rbegin(); it != m_Files.rend(); ++it) {
        if (sum > targetRecords) {
            expired = true;
            cutoff = it->first;
            break;
        }
        sum += it->second.m_nRecords;
    }
    if (expired) {
        for (auto it = m_Files.begin(); it != m_Files.end() && it->first <= cutoff;) {
            char name[32];
            it->second.GetFileName(name);
            CZVFilePath path;
            it->second.GetFilePath(m_FolderPath, path);
            // An entry whose file was never created (its open failed) has
            // nothing to delete and must not hold up the trim.
            int error = 0;
            if (!EraseTableFile(path, error)) {
                out.Print("Error deleting expired file '%s'", name);
                break;
            }
            out.Print("Deleted expired file '%s' (%d records)", name, static_cast<int>(it->second.m_nRecords));
            if (IsStandbyTransferActive())
                m_DeletedFiles.push_back(it->first);
            it = m_Files.erase(it);
            ++deleted;
        }
    }
    UnLockWrite();
    return deleted;
}

bool CHistoricTable::SplitLargestFile(COutputLog* log, unsigned int recordsPerFile)
{
    LockWrite();
    uint32_t limit = static_cast<uint32_t>(recordsPerFile * 4u) / 3u;
    auto candidate = m_Files.end();
    uint32_t largest = 0;
    for (auto it = m_Files.begin(); it != m_Files.end(); ++it) {
        if (it->second.m_Duration > MinuteUnits && it->second.m_nRecords > largest) {
            candidate = it;
            largest = it->second.m_nRecords;
        }
    }
    bool split = false;
    if (candidate != m_Files.end() && largest > limit)
        split = SplitFile(log, candidate, recordsPerFile);
    UnLockWrite();
    return split;
}

bool CHistoricTable::SplitFile(COutputLog* log, MapOfHistoricFile::iterator file, unsigned int recordsPerFile)
{
    COutputLogNull null;
    COutputLog& out = HistoricLogOrNull(log, null);
    FileContents contents;
    if (!ReadFileContents(file->second, contents))
        return false;
    size_t count = contents.m_Records.size();
    if (recordsPerFile >= count) {
        // The entry counts more records than the file holds (it was shortened
        // outside the table): there is no split point. Take over the true
        // count so that the file is not picked again for nothing.
        HistoricFile& entry = file->second;
        if (count < entry.m_nRecords) {
            char name[32];
            entry.GetFileName(name);
            out.Print("Split %s: the file holds %u whole records, not %u", name, static_cast<unsigned>(count),
                      entry.m_nRecords);
            entry.m_nRecords = static_cast<uint32_t>(count);
            if (entry.m_nRecordsTransferred > entry.m_nRecords)
                entry.m_nRecordsTransferred = entry.m_nRecords;
            if (entry.m_nRecordsInFlight > entry.m_nRecords - entry.m_nRecordsTransferred)
                entry.m_nRecordsInFlight = entry.m_nRecords - entry.m_nRecordsTransferred;
        }
        return false;
    }
    std::sort(contents.m_Timestamps.begin(), contents.m_Timestamps.end());
    long long t = contents.m_Timestamps[recordsPerFile];
    long long split = (t / MinuteUnits) * MinuteUnits;
    long long start = file->second.m_StartTime;
    if (split == start)
        split += MinuteUnits;
    // Not after the end (nothing to split off), and not before the start
    // (records outside the file's span).
    if (split >= file->first || split < start)
        return false;
    return ReplaceFileBySplit(out, file, contents, split, true);
}

void CHistoricTable::SplitFileAtTimestamp(COutputLog* log, MapOfHistoricFile::iterator file, long long splitTime)
{
    COutputLogNull null;
    COutputLog& out = HistoricLogOrNull(log, null);
    FileContents contents;
    if (!ReadFileContents(file->second, contents))
        return;
    // A split outside the span would make a file of no or negative length.
    if (splitTime <= file->second.m_StartTime || splitTime >= file->first) {
        char name[32];
        file->second.GetFileName(name);
        out.Print("Split %s (%d records) FAILED", name, static_cast<int>(contents.m_Records.size()));
        return;
    }
    ReplaceFileBySplit(out, file, contents, splitTime, false);
}

bool CHistoricTable::ReplaceFileBySplit(COutputLog& log, MapOfHistoricFile::iterator file, FileContents& contents,
                                        long long splitTime, bool forStandby)
{
    HistoricFile const old = file->second;
    long long const oldEnd = file->first;
    char oldName[32];
    old.GetFileName(oldName);
    int const count = static_cast<int>(contents.m_Records.size());

    // A file that already ends at the split time (spans that overlap) would
    // have its entry overwritten by the first part.
    if (m_Files.count(splitTime) != 0) {
        log.Print("Split %s (%d records) FAILED", oldName, count);
        return false;
    }
    m_Files.erase(file);
    auto first = AddNewFile(old.m_StartTime, splitTime);
    auto second = AddNewFile(splitTime, oldEnd);
    CZVFilePath firstPath, secondPath;
    first->second.GetFilePath(m_FolderPath, firstPath);
    second->second.GetFilePath(m_FolderPath, secondPath);

    // Leftovers of an earlier failed split under the new names would keep
    // their records ahead of these: remove them first.
    int error = 0;
    bool ok = EraseTableFile(firstPath, error) && EraseTableFile(secondPath, error);
    if (ok) {
        RecordOrder order;
        std::vector<FlushBatch> batches(2);
        batches[0].m_pFile = &first->second;
        batches[1].m_pFile = &second->second;
        order.reserve(contents.m_Records.size());
        for (auto it = contents.m_Records.cbegin(); it != contents.m_Records.cend(); ++it) {
            batches[it->m_Timestamp < splitTime ? 0 : 1].m_Records.push_back(order.size());
            order.push_back(it);
        }
        size_t written = 0;
        ok = WriteRecordsToFiles(log, order, batches, written, nullptr);
    }
    if (!ok) {
        log.Print("Split %s (%d records) FAILED", oldName, count);
        (void)EraseTableFile(firstPath, error);
        (void)EraseTableFile(secondPath, error);
        m_Files.erase(first);
        m_Files.erase(second);
        m_Files.emplace(oldEnd, old);
        return false;
    }

    char firstName[32], secondName[32];
    first->second.GetFileName(firstName);
    second->second.GetFileName(secondName);
    log.Print("Split %s (%d records) -> %s and %s", oldName, count, firstName, secondName);
    if (forStandby && IsStandbyTransferActive()) {
        HistoricFile& a = first->second;
        HistoricFile& b = second->second;
        if (contents.m_bInTimeOrder) {
            // The standby holds the leading (earliest) records of the old
            // file: the same records lead the two new files.
            m_SplitCommands.push_back(SplitCommand {old.m_StartTime, oldEnd, splitTime});
            uint32_t held = old.m_nRecordsInFlight + old.m_nRecordsTransferred;
            if (held < a.m_nRecords) {
                a.m_nRecordsTransferred = held;
                b.m_nRecordsTransferred = 0;
            } else {
                a.m_nRecordsTransferred = a.m_nRecords;
                b.m_nRecordsTransferred = held - a.m_nRecords;
            }
        } else {
            // Out of order, the standby's copy cannot be split the same way:
            // it deletes its copy and receives both new files whole.
            m_DeletedFiles.push_back(oldEnd);
            a.m_nRecordsTransferred = 0;
            b.m_nRecordsTransferred = 0;
        }
        a.m_nRecordsInFlight = 0;
        b.m_nRecordsInFlight = 0;
    }
    if (!EraseTableFile(contents.m_Path, error))
        log.PrintError("Error deleting split file '%s': %s", oldName, std::strerror(error));
    return true;
}

bool CHistoricTable::ReadFileContents(HistoricFile& file, FileContents& contents)
{
    file.GetFilePath(m_FolderPath, contents.m_Path);
    std::unique_ptr<ZVFile> f(NewTableFile());
    if (!f->OpenFileForRead(contents.m_Path, false))
        return false;
    contents.m_bInTimeOrder = true;
    contents.m_Timestamps.reserve(file.m_nRecords);

    size_t const blockBytes = std::max<size_t>(1, kReadBlockBytes / m_nRecordSize) * m_nRecordSize;
    std::vector<unsigned char> block(blockBytes);
    size_t fill = 0;
    long long previous = 0;
    bool ok = true;
    for (;;) {
        unsigned int count = 0;
        if (!f->ReadBytes(block.data() + fill, static_cast<unsigned int>(blockBytes - fill), count)) {
            // Stopping here would pass a file as complete that is not: a split
            // would then drop the records never read.
            ok = false;
            break;
        }
        if (count == 0)
            break;
        fill += count;
        size_t whole = fill - fill % m_nRecordSize;
        for (size_t offset = 0; offset < whole; offset += m_nRecordSize) {
            std::unique_ptr<unsigned char[]> data(new unsigned char[m_nRecordSize]);
            std::memcpy(data.get(), block.data() + offset, m_nRecordSize);
            long long t = HistoricRecordTimestamp(data.get());
            contents.m_Timestamps.push_back(t);
            if (t < previous)
                contents.m_bInTimeOrder = false;
            previous = t;
            contents.m_Records.push_back(CachedRecord {t, data.get()});
            data.release();
        }
        std::memmove(block.data(), block.data() + whole, fill - whole);
        fill -= whole;
    }
    // Read-only: a failed close loses nothing.
    (void)f->CloseFile();
    return ok;
}
