#pragma once

// An open-able file object as handed out by a ZVFileSystemInterface. Storage
// code works through this interface so that tests and other platforms can
// substitute their own files. Offsets and sizes are below 2 GiB.
//
// Each operation returns false on failure and keeps the operating-system
// error number (CZVError) for the caller.
#include "ZVError.h"
#include "ZVPlatformExport.h"

#include <string>
#include <utility>

class CZVFilePath;

class ZVPLATFORM_API ZVFile : public CZVError {
public:
    ZVFile() : m_bAllowSeekBeyondEndOfFile(false) {}
    virtual ~ZVFile() {}
    ZVFile(ZVFile const&) = delete;
    ZVFile& operator=(ZVFile const&) = delete;

    // Creates or truncates the file and opens it write-only.
    virtual bool OpenFileForWrite(CZVFilePath const& path) = 0;
    // Creates the file when missing and opens it write-only, positioned at
    // the end.
    virtual bool OpenFileForAppend(CZVFilePath const& path) = 0;
    // Opens an existing file read-only. The flag has no effect here.
    virtual bool OpenFileForRead(CZVFilePath const& path, bool flag) = 0;
    // True when nothing is open; the file is closed even when close fails.
    virtual bool CloseFile() = 0;
    // Writes all n bytes; false when not all of them could be written.
    virtual bool WriteBytes(void const* data, unsigned int n) = 0;
    // Reads up to n bytes; count = bytes read (0 at the end of the file).
    virtual bool ReadBytes(void* buffer, unsigned int n, unsigned int& count) = 0;
    virtual bool TruncateFile(long long length) = 0;
    // Puts what was written on the disk before it returns (the data and
    // what reading it back needs, such as the file's size), so that a power
    // cut after it loses none of it. A file that is no file of the
    // operating system (a test's) has nothing to put there.
    virtual bool SyncFile() { return true; }
    // Moves the position n bytes forward.
    virtual bool SkipBytes(unsigned int n) = 0;
    // Moves to offset; an offset beyond the end fails (without an error
    // number) unless AllowSeekBeyondEndOfFile was called.
    virtual bool SeekToOffset(unsigned int offset) = 0;
    virtual unsigned long long GetFileSize() const = 0;
    virtual bool IsFileOpen() const = 0;

    void AllowSeekBeyondEndOfFile() { m_bAllowSeekBeyondEndOfFile = true; }
    // The next opens for writing leave the file readable and writable by
    // its owner only (mode 0600), also a file that was already there.
    void MakeFilesOwnerOnly() { m_bOwnerOnly = true; }
    // The next opens of a path below folder reach the file from folder
    // (which may itself be a link) through the folders between without
    // following a symbolic link, and do not follow one in the file's place:
    // such an open fails with ELOOP or ENOTDIR. Empty: opens as before.
    void ReachWithoutLinksBelow(std::string folder) { m_LinkFreeBelow = std::move(folder); }

protected:
    bool m_bAllowSeekBeyondEndOfFile;
    bool m_bOwnerOnly = false;
    std::string m_LinkFreeBelow;
};
