#pragma once

// A binary output to a disk file through a 1024-byte write cache (larger
// writes go straight to the file). In transacted mode the data goes to a
// temporary file beside the target ("name.ext" -> "nameTemp.ext") that
// CloseAndCommitTransactedFile flushes to disk and renames over the target in
// one step, so the target always holds either its old or its new content.
#include <cstdint>

#include "BinaryOutput.h"
#include "ZVError.h"
#include "ZVFilePath.h"

class COutputLog;
class ZVFile;
class ZVFileSystemInterface;

class ZVLIB_API CBinaryOutputFile : public CBinaryOutput, public CZVError {
public:
    static constexpr unsigned CacheSize = 1024;

    // Uses the process-wide file system.
    explicit CBinaryOutputFile(BinaryStringLength mode);
    // Uses the given file system (not owned; it must outlive the output).
    CBinaryOutputFile(ZVFileSystemInterface* fileSystem, BinaryStringLength mode);
    // CloseFile (a transacted file then stays uncommitted under its temporary
    // name) and deletes the file object.
    ~CBinaryOutputFile() override;
    CBinaryOutputFile(CBinaryOutputFile const&) = delete;
    CBinaryOutputFile& operator=(CBinaryOutputFile const&) = delete;

    // Creates or truncates the file itself; false with the error kept.
    bool OpenDirect(CZVFilePath const& path);
    // Creates or truncates the temporary file of the target, mode 0600 (the
    // committed file keeps it); false with the error kept.
    bool OpenTransacted(CZVFilePath const& path);

    bool Write(void const* data, unsigned n) override;
    // Writes the cached bytes; on failure the cache is kept.
    bool FlushCache();
    // Flushes and closes; true when nothing is open.
    bool CloseFile();
    // Closes the temporary file and moves it over the target, logging each
    // step to log (required). False, with the target as it was, on failure.
    bool CloseAndCommitTransactedFile(COutputLog* log);
    // A transacted file that will not be committed: closes it and erases
    // the temporary file, so that nothing half-written stays on the disk.
    void DiscardTransactedFile();
    // Bytes accepted since the open.
    unsigned GetTotalWriteLength() const { return m_TotalWritten; }

private:
    bool OpenFile(CZVFilePath const& path);
    bool LogFailure(COutputLog* log, CZVError const& error);

    [[maybe_unused]] ZVFileSystemInterface* m_FileSystem;
    CZVFilePath m_TargetPath;
    bool m_Transacted = false;
    CZVFilePath m_TemporaryPath;
    ZVFile* m_File;
    unsigned char m_Cache[CacheSize];
    uint32_t m_CacheFill = 0;
    uint32_t m_TotalWritten = 0;
};
