// The historic record table: construction, the file map, file names, the
// choice of the file for a record and the consistency check.
#include "HistoricTable.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "HistoricTableErrorSummary.h"
#include "OutputLog.h"
#include "TextOutput.h"
#include "Utf8String.h"
#include "ZVFile.h"
#include "ZVFileSystemInterface.h"
#include "ZVFindFiles.h"
#include "ZVFolderWalk.h"
#include "ZVScopedLock.h"
#include "ZVString.h"
#include "ZVTimestamp.h"
#include "detail/HistoricTableDetail.h"

namespace {

// Keeps a table of timestamped records as a folder of files, each holding one time span whose
// start and end are written in its name. m_Files maps each file's end time to its entry;
// InitialiseFromPath fills it from the names found on disk, and FindTargetFileForRecord adds
// entries as records need them. Spans are half open: a record at the end time belongs to a later
// file. Unwritten records wait in m_CachedRecords under m_CacheLock, while m_Files has its own
// read/write lock. Opening, erasing and renaming follow m_LinkFreeBelow when it is set.
char const kFileNameFormat[] = "%04u%02u%02u%02u%02u_%04u%02u%02u%02u%02u.zvhis";
char const kFilePattern[] = "*.zvhis";

// The latest end a file name can express: 9999-12-31 23:59 UTC.
long long LastNameableTime()
{
    // Computed once, on the first call, and then reused.
    static long long const last = [] {
        CZVTimestamp t;
        t.SetDateAndHHMM(9999, 12, 31, 23, 59);
        return t.GetValue();
    }();
    return last;
}

// The period boundary at or before t (t >= 0).
long long PeriodFloor(long long t)
{
    // Integer division rounds toward zero, so a negative t would move up to a later boundary. With
    // a period of 100, 250 gives 200, but -1 would give 0.
    return (t / CHistoricTable::FilePeriod) * CHistoricTable::FilePeriod;
}

// The number made of n decimal digits, or -1 when one is not a digit.
int ParseDigits(char const* text, int n)
{
    // At most four digits are asked for here, so the value cannot overflow, and -1 cannot be
    // mistaken for a parsed number.
    int value = 0;
    for (int i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// YYYYMMDDhhmm at text.
bool ParseNameTime(char const* text, CZVTimestamp& time)
{
    // Reads exactly 12 characters without looking for a terminator, so the caller must have
    // checked the length. "202403051407" gives 2024, 3, 5, 14 and 7.
    int year = ParseDigits(text, 4);
    int month = ParseDigits(text + 4, 2);
    int day = ParseDigits(text + 6, 2);
    int hour = ParseDigits(text + 8, 2);
    int minute = ParseDigits(text + 10, 2);
    // Must come before the casts below, which would turn -1 into a huge unsigned value.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0)
        return false;
    return time.SetDateAndHHMM(static_cast<unsigned>(year), static_cast<unsigned>(month),
                               static_cast<unsigned>(day), static_cast<unsigned>(hour),
                               static_cast<unsigned>(minute));
}

// Does not return: the constructor uses it for arguments the table cannot work with.
void FatalTableError(char const* what)
{
    std::fprintf(stderr, "CHistoricTable: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

// Accepts a name only if it has the fixed layout, a start before its end, and prints back
// identically. The start and end arguments are written only on success, so a caller's values
// survive a refusal.
bool ParseHistoricFileName(char const* name, unsigned int length, CZVTimestamp& start, CZVTimestamp& end)
{
    // The length is tested before name[12] and name[25] are read, which keeps those and the digit
    // reads inside the name.
    if (name == nullptr || length != CHistoricTable::FileNameLength || name[12] != '_' || name[25] != '.')
        return false;
    CZVTimestamp parsedStart, parsedEnd;
    if (!ParseNameTime(name, parsedStart) || !ParseNameTime(name + 13, parsedEnd))
        return false;
    if (parsedStart.GetValue() >= parsedEnd.GetValue())
        return false;
    // Only the name the table computes for this span is accepted: an hour of
    // 24 or a minute of 60 parses to a valid time, but the file would then be
    // looked for (read, deleted, split) under another name.
    CHistoricTable::HistoricFile file;
    file.m_StartTime = parsedStart.GetValue();
    file.m_Duration = parsedEnd.GetValue() - parsedStart.GetValue();
    char expected[32];
    if (file.GetFileName(expected) != static_cast<int>(CHistoricTable::FileNameLength) ||
        std::memcmp(expected, name, CHistoricTable::FileNameLength) != 0)
        return false;
    start = parsedStart;
    end = parsedEnd;
    return true;
}

// --- HistoricFile ---------------------------------------------------------------

int CHistoricTable::HistoricFile::GetFileName(char* buffer) const
{
    // The buffer must hold 32 bytes: two 12-digit times, the underscore and the 6-character
    // extension make 31 characters, plus the terminator.
    CZVTimestamp::TimestampStruct s, e;
    CZVTimestamp::GetTimestampStruct(m_StartTime, s);
    CZVTimestamp::GetTimestampStruct(m_StartTime + m_Duration, e);
    zv_sprintf(buffer, 32, kFileNameFormat, s.Year, s.Month, s.Day, s.Hour, s.Minute, e.Year, e.Month, e.Day,
               e.Hour, e.Minute);
    return static_cast<int>(std::strlen(buffer));
}

Utf16String* CHistoricTable::HistoricFile::GetFileName() const
{
    char name[32];
    int length = GetFileName(name);
    return Utf16StringCopy(name, static_cast<unsigned>(length));
}

void CHistoricTable::HistoricFile::GetFilePath(CZVFilePath const& folder, CZVFilePath& path) const
{
    char name[32];
    int length = GetFileName(name);
    // Whatever path held before is replaced, so callers can pass a reused object.
    path = folder;
    path.AppendFileName(std::string(name, static_cast<size_t>(length)));
}

bool CHistoricTable::HistoricFile::OverlapsSearchRange(long long start, long long end) const
{
    // Both comparisons include equality. A file spanning 100 to 200 matches a search from 200 to
    // 300, although its records all lie before 200, so a match does not promise a record in the
    // range.
    return m_StartTime <= end && m_StartTime + m_Duration >= start;
}

CHistoricTable::FileContents::~FileContents()
{
    // The contents own their records, so these must not be freed elsewhere while they are still in
    // the list.
    FreeListOfCachedRecord(m_Records);
}

// --- the table ----------------------------------------------------------------

CHistoricTable::CHistoricTable(ZVFileSystemInterface* fileSystem, unsigned int recordSize,
                               HistoricTableErrorSummary* summary)
    : m_TransferState(TransferStateInactive),
      m_pFileSystem(fileSystem),
      m_nRecordSize(recordSize),
      m_pErrorSummary(summary),
      m_bFilesWriteLockActive(false),
      m_nCacheLimit(DefaultCacheLimit)
{
    // Every record begins with its 8-byte timestamp; a smaller record would
    // make every read and split run past its buffer.
    if (recordSize < 8)
        FatalTableError("the record size must be at least 8 bytes");
    if (fileSystem == nullptr || summary == nullptr)
        FatalTableError("a file system and an error summary are required");
}

CHistoricTable::~CHistoricTable()
{
    ListOfCachedRecord records;
    {
        CZVScopedLock lock(m_CacheLock);
        // Moving the list out takes the records in one step, so counting and freeing them happen
        // after the lock is released.
        records.splice(records.end(), m_CachedRecords);
    }
    // Records that were never written are gone now: count them, so that the
    // loss shows in the table's error summary.
    if (!records.empty())
        m_pErrorSummary->AddRecordLostCount(static_cast<unsigned int>(records.size()));
    FreeListOfCachedRecord(records);
}

void CHistoricTable::AddRef()
{
    m_RefCount.Increment();
}

void CHistoricTable::Release()
{
    // The table deletes itself with its last reference, so it must be created with new and not
    // touched after a caller's final Release.
    if (m_RefCount.Decrement() == 0)
        delete this;
}

void CHistoricTable::LockWrite()
{
    m_FilesLock.LockWrite();
    // Set after the lock is taken and cleared before it is given up, so the flag changes only
    // while the write lock is held.
    m_bFilesWriteLockActive = true;
}

void CHistoricTable::UnLockWrite()
{
    m_bFilesWriteLockActive = false;
    m_FilesLock.UnLockWrite();
}

void CHistoricTable::SetCacheLimit(unsigned int records)
{
    CZVScopedLock lock(m_CacheLock);
    m_nCacheLimit = records;
}

unsigned int CHistoricTable::GetCacheLimit() const
{
    CZVScopedLock lock(m_CacheLock);
    return m_nCacheLimit;
}

void CHistoricTable::InitialiseFromPath(CZVFilePath const& folder)
{
    // Existing entries in m_Files are not cleared here; files found in the folder are added to
    // them.
    m_FolderPath = folder;
    CZVScopedWriteLock lock(*this);
    CZVFilePath pattern(folder);
    pattern.AppendFileName(kFilePattern);
    CZVFindFiles find;
    for (bool found = find.FirstFile(pattern.GetPath()); found; found = find.NextFile()) {
        if (find.IsDirectory())
            continue;
        std::string name;
        find.GetName(name);
        CZVTimestamp start, end;
        // Files with other names are passed over silently here; ValidateFiles is what reports
        // them.
        if (!ParseHistoricFileName(name.c_str(), static_cast<unsigned>(name.size()), start, end))
            continue;
        auto entry = AddNewFile(start.GetValue(), end.GetValue());
        // The division drops an incomplete record at the end: 40 bytes with 16-byte records count
        // as 2. The constructor's minimum record size rules out a division by zero.
        entry->second.m_nRecords = find.GetSize() / m_nRecordSize;
        // AddNewFile marks the newest timestamp as known, which holds only for an empty file. A
        // file with records has not been read yet, so its newest time is still unknown.
        entry->second.m_bNewestKnown = entry->second.m_nRecords == 0;
    }
    // A copy a drop of old records was making when the server stopped: the
    // file it was made from is whole (it is replaced in one step).
    CZVFilePath copies(folder);
    copies.AppendFileName(std::string(kFilePattern) + kDropCopySuffix);
    CZVFindFiles leftovers;
    for (bool found = leftovers.FirstFile(copies.GetPath()); found; found = leftovers.NextFile()) {
        std::string name;
        leftovers.GetName(name);
        CZVTimestamp start, end;
        // The search pattern already matched the suffix; the exact length and the parse of the
        // leading part make sure that only copies of real table files are erased.
        if (leftovers.IsDirectory() || name.size() != FileNameLength + std::strlen(kDropCopySuffix) ||
            !ParseHistoricFileName(name.c_str(), FileNameLength, start, end))
            continue;
        CZVFilePath path(folder);
        path.AppendFileName(name);
        int error = 0;
        (void)EraseTableFile(path, error);
    }
}

void CHistoricTable::ReachFilesWithoutLinksBelow(CZVFilePath const& base)
{
    // An empty base leaves the ordinary file calls in use. Set it before InitialiseFromPath if the
    // removal of leftover copies there is to follow it as well.
    m_LinkFreeBelow = base.GetPath();
}

ZVFile* CHistoricTable::NewTableFile() const
{
    // The caller must close and delete the returned file, as ValidateFiles does.
    ZVFile* file = m_pFileSystem->GetFile();
    file->ReachWithoutLinksBelow(m_LinkFreeBelow);
    return file;
}

void CHistoricTable::InitRead(ReadContext& context, long long start, long long end,
                              ReadContext::ReadContextState state) const
{
    context.InitReadContext(m_pFileSystem, start, end, m_nRecordSize, state);
    // A context may have read another table before.
    context.m_pFile->ReachWithoutLinksBelow(m_LinkFreeBelow);
}

bool CHistoricTable::EraseTableFile(CZVFilePath const& path, int& error) const
{
    error = 0;
    if (m_LinkFreeBelow.empty()) {
        // The erase runs on a local copy because the error is read back from the same path object.
        CZVFilePath erased(path);
        if (erased.EraseFile())
            return true;
        error = erased.GetLastError();
    } else {
        if (ZVFolderWalk::UnlinkBelow(m_LinkFreeBelow, path.GetPath()))
            return true;
        // errno has to be saved at once, before another call can overwrite it.
        error = errno;
    }
    // A file that was already missing counts as erased. The result is then true while error still
    // holds ENOENT, so callers must judge by the result and not by error.
    return error == ENOENT;
}

bool CHistoricTable::RenameTableFile(CZVFilePath const& from, CZVFilePath const& to, int& error) const
{
    error = 0;
    // Follows the same two routes as EraseTableFile, but a missing source file is a failure here,
    // because there is nothing to put in place of the target.
    if (m_LinkFreeBelow.empty()) {
        CZVFilePath renamed(from);
        if (renamed.RenameFile(to))
            return true;
        error = renamed.GetLastError();
        return false;
    }
    if (ZVFolderWalk::RenameBelow(m_LinkFreeBelow, from.GetPath(), to.GetPath()))
        return true;
    error = errno;
    return false;
}

void CHistoricTable::ReportOpenFailure(COutputLog& log, ZVFile& file, CZVFilePath const& path, char const* how)
{
    // Saved first, so that the later calls all work from the same error.
    int const error = file.GetLastError();
    // These two codes mean a refused link only when a link-free base is set; otherwise they get
    // the ordinary message at the end.
    bool const refused = !m_LinkFreeBelow.empty() && (error == ELOOP || error == ENOTDIR);
    // Counted on every failure, also when the log message below is held back.
    m_pErrorSummary->AddFileSystemError(error);
    // The folder of the table (or one above it) is no longer the one the
    // server started with; the server log says so once for the folder.
    if (error == ESTALE) {
        // exchange returns the old value, so only one of several threads logs. The flag is shared
        // with the link refusal below: once either message is logged, both stay quiet while it is
        // set.
        if (!m_bLinkRefusalLogged.exchange(true))
            log.PrintError("Open file '%s' (%s) refused: its folder was replaced while the server ran; the table's "
                           "records are not written until the folder is back",
                           path.GetPathCStr(), how);
        return;
    }
    if (refused) {
        if (!m_bLinkRefusalLogged.exchange(true))
            log.PrintError("Open file '%s' (%s) refused: a symbolic link (or a file) in place of the history "
                           "table's folder or file is not followed; the table's records are not written until it "
                           "is a folder again",
                           path.GetPathCStr(), how);
        return;
    }
    char text[256];
    log.PrintError("Open file '%s' (%s) returns: %s", path.GetPathCStr(), how,
                   file.GetLastErrorString(text, sizeof text));
}

void CHistoricTable::DeleteAll()
{
    ListOfCachedRecord records;
    {
        CZVScopedLock lock(m_CacheLock);
        // The cache lock is released before the files lock is taken, so the two are not held
        // together here.
        records.splice(records.end(), m_CachedRecords);
    }
    // The owner replaces the table's contents: these records are discarded on
    // purpose and not counted as lost.
    FreeListOfCachedRecord(records);

    LockWrite();
    for (auto const& [end, file] : m_Files) {
        CZVFilePath path;
        file.GetFilePath(m_FolderPath, path);
        // A file that cannot be erased comes back at the next start; its
        // entry goes all the same.
        int error = 0;
        (void)EraseTableFile(path, error);
    }
    // Cleared only after the loop, which still walks the entries to build their paths.
    m_Files.clear();
    UnLockWrite();
}

void CHistoricTable::PrintContents(CTextOutput& out) const
{
    // Takes no lock, so the caller must keep m_Files from changing meanwhile. Files come out in
    // order of their end time.
    for (auto const& [end, file] : m_Files) {
        char name[32];
        file.GetFileName(name);
        out.PrintLine("%s, %d records", name, static_cast<int>(file.m_nRecords));
    }
}

bool CHistoricTable::ValidateFiles(COutputLog& log) const
{
    // Checks in both directions: first each entry against its file, then each file in the folder
    // against the entries. A fault clears the result but the check goes on, so one run reports
    // problems across the whole table.
    bool ok = true;
    CZVScopedReadLock lock(m_FilesLock);
    for (auto const& [key, file] : m_Files) {
        char name[32];
        file.GetFileName(name);
        log.Print("Checking %s...", name);
        long long end = file.m_StartTime + file.m_Duration;
        // The key is a second copy of the end time and FindTargetFileForRecord searches by it, so
        // a mismatch would send records to the wrong file.
        if (key != end) {
            log.PrintError("** File key %lld does not match the expected end time %lld", key, end);
            ok = false;
            continue;
        }
        ZVFile* f = NewTableFile();
        CZVFilePath path;
        file.GetFilePath(m_FolderPath, path);
        if (!f->OpenFileForRead(path, false)) {
            log.PrintError("** File could not be opened");
            ok = false;
        } else if (f->GetFileSize() !=
                   static_cast<unsigned long long>(static_cast<uint32_t>(m_nRecordSize * file.m_nRecords))) {
            log.PrintError("** File size is %lld, but expected size is %lld",
                           static_cast<long long>(f->GetFileSize()),
                           static_cast<long long>(static_cast<uint32_t>(m_nRecordSize * file.m_nRecords)));
            ok = false;
        } else {
            // Reads only the 8-byte timestamp of each record and skips the rest, 8 more bytes for
            // 16-byte records. A short read ends the loop, and i numbers records from 0 in the
            // messages.
            for (int i = 0;; ++i) {
                unsigned char stamp[8];
                unsigned int count = 0;
                if (!f->ReadBytes(stamp, 8, count) || count < 8)
                    break;
                long long t = HistoricRecordTimestamp(stamp);
                // The start belongs to the file and the end does not: a file from 100 to 200 may
                // hold 100 and 199, but not 200.
                if (t < file.m_StartTime) {
                    log.PrintError("** Record %d timestamp %lld is before the file start time %lld", i, t,
                                   file.m_StartTime);
                    ok = false;
                    // One bad record ends the check of this file, which limits it to one message.
                    break;
                }
                if (t >= end) {
                    log.PrintError("** Record %d timestamp %lld is after the file end time %lld", i, t, end);
                    ok = false;
                    break;
                }
                if (!f->SkipBytes(m_nRecordSize - 8))
                    break;
            }
        }
        // Read-only: a failed close loses nothing.
        (void)f->CloseFile();
        delete f;
    }

    CZVFilePath pattern(m_FolderPath);
    pattern.AppendFileName(kFilePattern);
    CZVFindFiles find;
    for (bool found = find.FirstFile(pattern.GetPath()); found; found = find.NextFile()) {
        std::string name;
        find.GetName(name);
        CZVTimestamp start, end;
        bool expected = false;
        if (!find.IsDirectory() &&
            ParseHistoricFileName(name.c_str(), static_cast<unsigned>(name.size()), start, end)) {
            auto entry = m_Files.find(end.GetValue());
            // The key covers only the end time, so the start must be compared as well before the
            // name counts as one of the table's own.
            expected = entry != m_Files.end() && entry->second.m_StartTime == start.GetValue();
        }
        if (!expected) {
            log.PrintError("** Unexpected file '%s' found", name.c_str());
            ok = false;
        }
    }
    return ok;
}

CHistoricTable::MapOfHistoricFile::iterator CHistoricTable::AddNewFile(long long start, long long end)
{
    // Changes only the map; no file is created on disk. If an entry with this end time exists
    // already, it is reused and its counters are reset to zero.
    HistoricFile& file = m_Files[end];
    file.m_StartTime = start;
    file.m_Duration = end - start;
    file.m_nRecords = 0;
    file.m_nRecordsInFlight = 0;
    file.m_nRecordsTransferred = 0;
    // With no records yet, the lowest possible value lets any later timestamp count as newer.
    file.m_NewestTimestamp = LLONG_MIN;
    file.m_bNewestKnown = true;
    return m_Files.find(end);
}

CHistoricTable::HistoricFile* CHistoricTable::FindMatchingFile(long long start, long long end,
                                                               unsigned int records)
{
    auto entry = m_Files.find(end);
    // Start, end and record count must all agree; the same span with a different number of records
    // is no match. The result points into m_Files and is valid only while the entry stays there.
    if (entry == m_Files.end() || entry->second.m_StartTime != start || entry->second.m_nRecords != records)
        return nullptr;
    return &entry->second;
}

CHistoricTable::HistoricFile* CHistoricTable::FindTargetFileForRecord(long long timestamp)
{
    // File names hold the years 1601 to 9999 only; a record outside them
    // would land in a file whose name does not describe its span.
    if (timestamp < 0 || timestamp >= LastNameableTime())
        return nullptr;
    // The caller needs the files lock for writing, since a record outside the present spans adds
    // an entry. The range check above also ensures the non-negative time that PeriodFloor
    // requires.
    long long floor = PeriodFloor(timestamp);
    long long start, end;
    if (m_Files.empty()) {
        // The first file of a table spans two periods.
        start = floor;
        // With a period of 100, a first record at 250 gives a file from 200 to 400.
        end = floor + 2 * FilePeriod;
    } else {
        // Finds the first file that ends after the timestamp. A record exactly at a file's end
        // therefore moves on to the next one, in keeping with the half-open spans.
        auto next = m_Files.upper_bound(timestamp);
        if (next == m_Files.end()) {
            long long newestEnd = m_Files.rbegin()->first;
            // Starting no earlier than the newest end avoids an overlap with that file. With a
            // period of 100, a newest end of 250 and a record at 270, the floor is 200, so the new
            // file runs from 250 to 350.
            start = newestEnd > floor ? newestEnd : floor;
            end = start + FilePeriod;
        } else if (timestamp >= next->second.m_StartTime) {
            return &next->second;
        } else {
            // Older than the file found: a file from the period boundary up to
            // that file's start.
            start = floor;
            end = next->second.m_StartTime;
        }
    }
    // A record may be in range while its file would end too late to be named. Testing before
    // AddNewFile leaves no entry behind for the refused record.
    if (end > LastNameableTime())
        return nullptr;
    // The entry is in the map at once, so the next record in the same span finds this file and
    // adds no second one.
    return &AddNewFile(start, end)->second;
}
