#pragma once

// A table of fixed-size binary records keyed by time, kept in one folder of
// rolling files. Each file covers a half-open span [start, end) of whole
// minutes and is named after it:
//   "YYYYMMDDhhmm_YYYYMMDDhhmm.zvhis" (UTC start and end).
// A file has no header: it is the records, each exactly the record size, in
// append order. Bytes 0..7 of a record are its timestamp (signed 64-bit
// little-endian, 100-ns units since 1601-01-01 UTC); the rest is the owner's.
//
// Writing is in two steps: WriteNewRecord only caches the record; the owner's
// FlushRecords appends the cache to the files (one open and one write per file
// per flush). A record the table accepted is never dropped silently: records
// that cannot be written stay at the head of the cache for the next flush,
// up to the cache limit, and whatever is really dropped is counted in the
// error summary. The owner also calls HouseKeepFiles, which deletes the
// oldest files beyond a record count and splits a file that grew too large,
// and may call KeepRecordLimit after each flush, which keeps a record count
// at any rate of records.
//
// Readers take the read lock of GetLock() for the whole of a read and move a
// ReadContext with BeginRead.../NextRecord/EndRead.
//
// Locks: the files lock (reader/writer) guards the file map, the files on disk
// and the standby bookkeeping; the cache lock guards only the cache. The two
// are never held together, so writers of new records never wait for file
// work. The error summary's lock may be taken while the files lock is held.
//
// Lifetime: reference counted. The creator calls AddRef once after new; every
// holder calls Release once; the last Release deletes the table. The files
// outlive the table.
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "ZVCriticalSection.h"
#include "ZVFilePath.h"
#include "ZVLibExport.h"
#include "ZVReaderWriterLock.h"
#include "ZVRefCount.h"

class CBinaryInput;
class CBinaryOutput;
class COutputLog;
class CTextOutput;
class HistoricTableErrorSummary;
class ZVFile;
class ZVFileSystemInterface;
struct Utf16String;

class ZVLIB_API CHistoricTable {
public:
    // State of the copy of this table on a standby server (main side).
    enum TransferState : int {
        TransferStateInactive = 0,
        TransferStateActiveQueryState = 1,
        TransferStateActiveWaiting = 2,
        TransferStateActiveTransferIncrement = 3,
    };
    // First byte of every standby request and reply.
    enum TransferType : uint8_t {
        TransferTypeQueryState = 1,
        TransferTypeUpdate = 2,
    };

    // The file period: 32,768 minutes in 100-ns units. Period boundaries are
    // counted from 1601-01-01 00:00 UTC; the first file of a table spans two.
    static constexpr long long FilePeriod = 0x11E1A3000000LL;
    // One minute: the resolution of file names and split times. A file whose
    // span is not longer than this is never split.
    static constexpr long long MinuteUnits = 600000000LL;
    // Length of a file name.
    static constexpr unsigned int FileNameLength = 31;
    // Default most records the cache keeps after failed flushes (see
    // SetCacheLimit).
    static constexpr unsigned int DefaultCacheLimit = 65536;
    // Appended to a file's name for the copy a drop of its oldest records
    // makes (DropOldestRecordsBeyond); one left by a stop is removed at start.
    static constexpr char const* kDropCopySuffix = ".tmp";

    // One file of the table (the value of the file map; the key is its end).
    struct ZVLIB_API HistoricFile {
        long long m_StartTime = 0;
        long long m_Duration = 0;             // end - start
        uint32_t m_nRecords = 0;              // records in the file
        uint32_t m_nRecordsInFlight = 0;      // sent to the standby, not yet confirmed
        uint32_t m_nRecordsTransferred = 0;   // leading records the standby holds
        // The newest timestamp of the file's records (LLONG_MIN: none), when
        // known; a file found at start is read for it when it is needed.
        long long m_NewestTimestamp = LLONG_MIN;
        bool m_bNewestKnown = true;

        // The file name into buffer (at least 32 bytes); returns its length (31).
        int GetFileName(char* buffer) const;
        // The file name as a new length-prefixed UTF-16 string owned by the
        // caller (free with Utf16StringFree).
        Utf16String* GetFileName() const;
        // path = folder + "/" + file name.
        void GetFilePath(CZVFilePath const& folder, CZVFilePath& path) const;
        // start <= end (of the range) and start + duration >= start (of the
        // range): both bounds inclusive.
        bool OverlapsSearchRange(long long start, long long end) const;
    };
    typedef std::map<long long, HistoricFile> MapOfHistoricFile;

    // A record in memory. m_pData holds record-size bytes allocated with
    // new[]; it belongs to whoever holds the list (FreeListOfCachedRecord).
    struct CachedRecord {
        long long m_Timestamp;
        unsigned char* m_pData;
    };
    typedef std::list<CachedRecord> ListOfCachedRecord;

    // A split the standby must repeat.
    struct SplitCommand {
        long long m_StartTime;
        long long m_EndTime;
        long long m_SplitTime;
    };
    typedef std::list<SplitCommand> ListOfSplitCommand;

    // The contents of one file, read for a split. Frees its records when
    // destroyed.
    struct ZVLIB_API FileContents {
        FileContents() = default;
        ~FileContents();
        FileContents(FileContents const&) = delete;
        FileContents& operator=(FileContents const&) = delete;

        CZVFilePath m_Path;
        ListOfCachedRecord m_Records;           // file order
        bool m_bInTimeOrder = true;             // no timestamp below the one before it
        std::vector<long long> m_Timestamps;    // sorted before a split time is chosen
    };

    // The position of one read. Reusable; keeps its file object and buffer
    // across reads. Belongs to one thread. After each successful step callers
    // read m_FileIterator (the file entry), m_nRecordIndex (the index of the
    // record in its file) and m_pRecord (record-size bytes, valid until the
    // next step).
    class ZVLIB_API ReadContext {
    public:
        enum ReadContextState : int {
            ReadContextNone = 0,
            ReadContextRange = 1,    // a time range over all files
            ReadContextFile = 2,     // every record of one file
            ReadContextRecord = 3,   // one record
        };

        ReadContext();
        ~ReadContext();
        ReadContext(ReadContext const&) = delete;
        ReadContext& operator=(ReadContext const&) = delete;

        // Makes the file object when the context has none, sets the range and
        // the state, (re)allocates the buffer for recordSize and zeroes the
        // counters.
        void InitReadContext(ZVFileSystemInterface* fileSystem, long long start, long long end,
                             unsigned int recordSize, ReadContextState state);
        // From m_FileIterator on, the first file overlapping the range that
        // yields a record in it (a one-file read looks at its file only);
        // true with that file left open.
        bool HistoricFileNextRecord(CZVFilePath const& folder, MapOfHistoricFile const& files);
        // The next record of the open file whose timestamp is inside the range.
        bool HistoricFileReadNextRecord();
        // The timestamp of the current record.
        long long GetRecordTimestamp() const;

        long long m_StartTime;   // inclusive
        long long m_EndTime;     // inclusive
        ReadContextState m_State;
        MapOfHistoricFile::const_iterator m_FileIterator;
        uint32_t m_nRecordIndex;
        ZVFile* m_pFile;
        uint32_t m_nRecordSize;
        unsigned char* m_pBuffer;
        unsigned char const* m_pRecord;
        uint32_t m_nFilesOpened;
        uint32_t m_nRecordsRead;   // records read from files, those outside the range included

    private:
        friend class CHistoricTable;
        // Records are read ahead in blocks: the buffer holds m_nBufferRecords
        // records, of which the bytes [m_nBufferPos, m_nBufferFill) are unread.
        void ResetReadAhead();
        bool ReadRecordIntoBuffer();

        uint32_t m_nBufferRecords;
        uint32_t m_nBufferFill;
        uint32_t m_nBufferPos;
        bool m_bEndOfFile;
    };

    // An empty table: no folder, no files, empty cache, transfer state 0,
    // reference count 0. recordSize (at least 8) is fixed for the table's
    // life; neither the file system nor the summary is owned, and both must
    // outlive the table.
    CHistoricTable(ZVFileSystemInterface* fileSystem, unsigned int recordSize,
                   HistoricTableErrorSummary* summary);
    // Frees the cached records without writing them; records still cached are
    // counted as lost. The files stay on disk.
    virtual ~CHistoricTable();
    CHistoricTable(CHistoricTable const&) = delete;
    CHistoricTable& operator=(CHistoricTable const&) = delete;

    void AddRef();
    // Deletes the table when the last holder releases it.
    void Release();

    // Sets the folder (which should exist) and enters the files found in it.
    // Names that are not valid file names are skipped; nothing is reported.
    void InitialiseFromPath(CZVFilePath const& folder);
    // Every later open and erase of the table's files reaches them from base
    // (a folder above the table's, which may itself be a link) without
    // following a symbolic link: a link put in place of the table's folder,
    // or of one of its files, also while the table is open, is refused, its
    // path logged once, and nothing is read or written where it leads.
    void ReachFilesWithoutLinksBelow(CZVFilePath const& base);

    CZVReaderWriterLock& GetLock() const { return m_FilesLock; }
    void LockWrite();
    void UnLockWrite();

    // Frees the cache (not counted as lost), erases every file of the map from
    // the folder (failures ignored) and empties the map.
    void DeleteAll();
    // "<name>, <n> records" per file, oldest first. The caller holds the read lock.
    void PrintContents(CTextOutput& out) const;
    // Checks the map against the files and the folder, reporting into log;
    // true when nothing was wrong. Takes the read lock.
    bool ValidateFiles(COutputLog& log) const;

    unsigned int GetRecordSize() const { return m_nRecordSize; }
    CZVFilePath const& GetFolderPath() const { return m_FolderPath; }

    // The most records the cache keeps after a failed flush: records that
    // could not be written are put back ahead of the newer ones, and when the
    // cache then holds more than this many records the oldest put-back
    // records are dropped and counted as lost.
    void SetCacheLimit(unsigned int records);
    unsigned int GetCacheLimit() const;

    // --- files and records (the caller holds the write lock where it changes the map)
    // Enters (or resets) the file with key end: start, duration end - start, counts 0.
    MapOfHistoricFile::iterator AddNewFile(long long start, long long end);
    // The file with key end when its start and record count match; else null.
    HistoricFile* FindMatchingFile(long long start, long long end, unsigned int records);
    // The file that receives a record with this timestamp, entered in the map
    // when needed. Null for a timestamp no file name can hold (before 1601 or
    // from 9999 on). The caller holds the write lock.
    HistoricFile* FindTargetFileForRecord(long long timestamp);

    // --- writing
    // Caches a copy of record-size bytes; timestamp must equal the record's
    // first 8 bytes. Takes only the cache lock.
    void WriteNewRecord(long long timestamp, void const* record);
    // Appends the cache to the files; returns the number of records written.
    // Records that could not be written stay cached (see SetCacheLimit).
    unsigned int FlushRecords(COutputLog* log);
    // Records cached and not yet written (a failed flush leaves them here).
    size_t GetCachedRecordCount() const;
    // Appends each record of the list to its file, one write per file; a file
    // that fails does not stop the others. written = records written; true
    // when all were. The caller holds the write lock (LockWrite).
    bool FlushListOfCachedRecord(COutputLog* log, ListOfCachedRecord const& records, size_t& written);
    // Frees every record's bytes and empties the list.
    static void FreeListOfCachedRecord(ListOfCachedRecord& records);

    // --- housekeeping
    // Trim to maxRecords, then split the largest file with more than 4/3 of
    // maxFileBytes / record size records. Each step takes the write lock.
    void HouseKeepFiles(COutputLog* log, unsigned int maxRecords, unsigned int maxFileBytes);
    // Deletes the oldest files beyond the target; returns the number deleted.
    int TrimFilesToGetTargetNumberOfRecords(COutputLog* log, unsigned int targetRecords);
    // Splits at most one file; true when one was split.
    bool SplitLargestFile(COutputLog* log, unsigned int recordsPerFile);
    // Splits a file so that the first part holds about recordsPerFile records.
    // The caller holds the write lock.
    bool SplitFile(COutputLog* log, MapOfHistoricFile::iterator file, unsigned int recordsPerFile);
    // Keeps the table within a record limit as records come (the owner calls
    // it after each flush): closes the newest file once it holds
    // maxFileBytes (CloseNewestFileAtSize), deletes the oldest files beyond
    // maxRecords, and when the files left still hold more than maxRecords +
    // RecordLimitSlack records (more records came within one minute than the
    // limit, and a file never spans less than a minute) drops the oldest
    // records of the oldest file, keeping maxRecords. Each step takes the
    // write lock.
    void KeepRecordLimit(COutputLog* log, unsigned int maxRecords, unsigned int maxFileBytes);
    // Records the table may hold beyond maxRecords after KeepRecordLimit: one
    // file's worth, or a quarter of the limit when that is more (so that the
    // records kept are rewritten at most once per quarter of the limit).
    unsigned int RecordLimitSlack(unsigned int maxRecords, unsigned int maxFileBytes) const;
    // When the newest file holds recordsPerFile records or more, ends it at
    // the minute after its newest record (the file is renamed) and enters a
    // new empty file from there to its old end, as a split that puts every
    // record in the first part would; true when it did.
    bool CloseNewestFileAtSize(COutputLog* log, unsigned int recordsPerFile);
    // When the files hold more than maxRecords + slack records, drops the
    // oldest records of the oldest file so that maxRecords are left (the file
    // is rewritten under its name); returns the number dropped.
    unsigned int DropOldestRecordsBeyond(COutputLog* log, unsigned int maxRecords, unsigned int slack);
    // Splits a file at splitTime (the standby repeating a split of the main).
    // The caller holds the write lock.
    void SplitFileAtTimestamp(COutputLog* log, MapOfHistoricFile::iterator file, long long splitTime);
    // Reads every whole record of a file; false when it cannot be opened.
    bool ReadFileContents(HistoricFile& file, FileContents& contents);

    // --- reading: the caller holds the read lock from the begin call to EndRead.
    // Records with start <= timestamp <= end, oldest file first.
    bool BeginRead(long long start, long long end, ReadContext& context) const;
    // Records with timestamp <= time, from the file before the one holding time.
    bool BeginReadFLowerBound(long long time, ReadContext& context) const;
    // Every record of the named file.
    bool BeginReadFile(char const* name, unsigned int length, ReadContext& context) const;
    // The record at index in the named file.
    bool BeginReadRecord(char const* name, unsigned int length, unsigned int index,
                         ReadContext& context) const;
    bool NextRecord(ReadContext& context) const;
    // Closes the context's file; call after every begun read.
    void EndRead(ReadContext& context) const;

    // --- standby replication (main and standby side)
    // A main server keeps a standby's copy of the table equal to its own with
    // a request/reply exchange whose bodies the functions below build and
    // apply; the link that carries them belongs to the owner. version is the
    // link's protocol version: passed on, not used.
    //
    // Query-state request: u8 1. Its reply: u8 1, u32 n, then n times the
    // standby's file (i64 start, i64 end, u32 records), oldest first.
    // Update request: u8 2; u32 n and n i64 end times of files to delete;
    // u32 m and m splits (i64 start, i64 split time, i64 end); u32 record
    // size; file blocks (i64 start, i64 end, u32 k, k records) up to an i64
    // INT64_MIN in place of a block's start. Its reply: u8 2.

    // Bytes of records one update request carries at most.
    static constexpr unsigned int StandbyRecordBytesPerRequest = 0x20000;
    // The i64 that ends the file blocks of an update request.
    static constexpr long long StandbyEndMarker = INT64_MIN;

    // "Inactive", "ActiveQueryState", "ActiveWaiting",
    // "ActiveTransferIncrement", else "???".
    static char const* GetTransferStateText(TransferState state);
    // True in the states in which trims and splits are recorded for the
    // standby (2 and 3).
    bool IsStandbyTransferActive() const
    {
        return m_TransferState == TransferStateActiveWaiting ||
               m_TransferState == TransferStateActiveTransferIncrement;
    }
    TransferState GetTransferState() const { return m_TransferState; }

    // Main side. Called by the one thread that drives the transfer.
    // Writes the next request into out (a query in state 0, an update in
    // state 2 when there is something to send); true when one was written.
    // Takes the read lock.
    bool MainGetNextStandbyRequest(unsigned short version, CBinaryOutput& out);
    // In state 2, writes an update request when there is data to transfer;
    // true when one was written (the state becomes 3). Each file block
    // announces exactly the records that follow it. Takes the read lock.
    bool MainGetNextStandbyRequestForUpdate(unsigned short version, CBinaryOutput& out);
    // State 0, or state 2 with deletions, splits or records the standby lacks.
    // Takes the read lock.
    bool MainHasDataToTransfer();
    // Applies the standby's reply under the write lock; false (reported into
    // log, which may be null) on a reply that is malformed, of an unknown
    // type or not the answer to the request outstanding. The state stays as
    // it was on false.
    bool MainProcessStandbyReply(COutputLog* log, unsigned short version, CBinaryInput& in);
    // The two replies without the type byte. The caller holds the write lock.
    // A malformed query reply throws before it changes anything.
    void MainProcessStandbyReplyQueryState(unsigned short version, CBinaryInput& in);
    void MainProcessStandbyReplyUpdate(unsigned short version, CBinaryInput& in);
    // Reads past a reply without applying it; throws when it is truncated.
    void MainSkipStandbyReply(unsigned short version, CBinaryInput& in);
    // Back to state 0, forgetting all that is known of the standby. Takes the
    // write lock.
    void MainResetTransferState();

    // Standby side.
    // Applies a request under the write lock and writes the reply into out;
    // recordsAdded = records received by an update (else 0). False, reported
    // into log (may be null), on a malformed or unknown request.
    bool StandbyProcessRequest(COutputLog* log, unsigned short version, CBinaryInput& in, CBinaryOutput& out,
                               unsigned int& recordsAdded);
    // The two requests without the type byte; they throw on malformed input.
    // The caller holds the write lock (LockWrite). The update applies its
    // deletions and splits, then writes its records once the whole request
    // has been read, and returns the number of records received.
    void StandbyProcessRequestQueryState(COutputLog* log, unsigned short version, CBinaryInput& in,
                                         CBinaryOutput& out);
    unsigned int StandbyProcessRequestUpdate(COutputLog* log, unsigned short version, CBinaryInput& in,
                                             CBinaryOutput& out);
    // Read past a request without applying it; throw when it is truncated
    // or of an unknown type.
    void StandbySkipRequest(unsigned short version, CBinaryInput& in);
    void StandbySkipRequestUpdate(unsigned short version, CBinaryInput& in);

protected:
    // One file's share of a flush: its entry and the positions of its records
    // in the flushed list, in list order.
    struct FlushBatch;
    // The records of a list in list order.
    typedef std::vector<ListOfCachedRecord::const_iterator> RecordOrder;

    // Picks the file of every record (FindTargetFileForRecord) and groups the
    // records by file. Records no file can hold go to unroutable.
    void RouteRecordsToFiles(ListOfCachedRecord const& records, RecordOrder& order,
                             std::vector<FlushBatch>& batches, std::vector<size_t>& unroutable);
    // Appends each batch to its file, one write per file. The positions of
    // records that were not written go to failed (when given). True when all
    // records were written.
    bool WriteRecordsToFiles(COutputLog& log, RecordOrder const& order, std::vector<FlushBatch>& batches,
                             size_t& written, std::vector<size_t>* failed);
    // Appends one batch to its file; returns how many leading records of the
    // batch were written (all, or those before a failure).
    size_t AppendBatchToFile(COutputLog& log, RecordOrder const& order, FlushBatch const& batch,
                             std::vector<unsigned char>& buffer);
    // The common part of SplitFile and SplitFileAtTimestamp: replaces the file
    // by [start, split) and [split, end) holding the records read, and records
    // the split for the standby when forStandby is set and the transfer is
    // active. On failure the file and its entry stay as they were.
    bool ReplaceFileBySplit(COutputLog& log, MapOfHistoricFile::iterator file, FileContents& contents,
                            long long splitTime, bool forStandby);
    // A new file object for the table's files (the caller deletes it), and
    // a read context readied for them.
    ZVFile* NewTableFile() const;
    void InitRead(ReadContext& context, long long start, long long end, ReadContext::ReadContextState state) const;
    // Erases a file of the table; a file that is not there counts as erased.
    // False, with the error number in error, when it cannot be erased.
    bool EraseTableFile(CZVFilePath const& path, int& error) const;
    // Renames a file of the table to another of its names, replacing a file
    // there in one step; False, with the error number in error, when it
    // cannot.
    bool RenameTableFile(CZVFilePath const& from, CZVFilePath const& to, int& error) const;
    // Logs that file could not open path: a link refused is logged once
    // (until an open succeeds again), every other failure each time.
    void ReportOpenFailure(COutputLog& log, ZVFile& file, CZVFilePath const& path, char const* how);
    // An open succeeded: a later refused link is logged again.
    void NoteOpened() { m_bLinkRefusalLogged = false; }
    // Reads a file's timestamps for its newest one; false when it cannot be
    // read. The caller holds the write lock.
    bool ReadNewestTimestamp(HistoricFile& file);
    // Rewrites a file without its first drop records (the standby receives
    // it again whole). The caller holds the write lock.
    bool DropLeadingRecords(COutputLog& log, MapOfHistoricFile::iterator file, uint32_t drop);
    // MainHasDataToTransfer for a caller that holds the files lock.
    bool MainHasDataToTransferLocked() const;
    // Appends one file's block (records from the first the standby lacks, at
    // most maxRecords) to out; returns the records written, 0 when the file
    // could not be read (nothing is written then).
    uint32_t WriteStandbyFileBlock(CBinaryOutput& out, long long end, HistoricFile const& file,
                                   uint32_t maxRecords) const;
    // Erases the standby's file with this end time when there is one; false
    // when the end time has no entry.
    bool StandbyDeleteFile(COutputLog& log, long long end);

    TransferState m_TransferState;
    ZVFileSystemInterface* m_pFileSystem;
    uint32_t m_nRecordSize;
    HistoricTableErrorSummary* m_pErrorSummary;
    CZVRefCount m_RefCount;
    mutable CZVReaderWriterLock m_FilesLock;
    bool m_bFilesWriteLockActive;
    CZVFilePath m_FolderPath;
    // Where the walk to the files starts that follows no link (see
    // ReachFilesWithoutLinksBelow); empty: the files are opened by path.
    std::string m_LinkFreeBelow;
    // A refused link was logged and no open succeeded since.
    std::atomic<bool> m_bLinkRefusalLogged {false};
    MapOfHistoricFile m_Files;
    std::list<long long> m_DeletedFiles;
    ListOfSplitCommand m_SplitCommands;
    mutable CZVCriticalSection m_CacheLock;
    ListOfCachedRecord m_CachedRecords;
    uint32_t m_nCacheLimit;   // guarded by the cache lock
    // Leading entries of m_DeletedFiles and m_SplitCommands that the update
    // request awaiting its reply carried: the reply clears only these, so
    // that entries queued meanwhile go out with the next request.
    uint32_t m_nDeletedFilesInFlight = 0;
    uint32_t m_nSplitCommandsInFlight = 0;
    // The entries of m_DeletedFiles right after those in flight that come
    // before every split not yet sent. The standby applies all deletions of a
    // request before its splits, so a deletion made after a split of the same
    // request would reach it too early; such a deletion waits for the next
    // request, and then counts here.
    uint32_t m_nDeletedFilesBeforeSplits = 0;
    // Records DropOldestRecordsBeyond dropped since it last said so in the
    // log (at most once a minute), and when that was (monotonic clock).
    unsigned long long m_nDroppedUnlogged = 0;
    long long m_LastDropLogTime = LLONG_MIN;
};
