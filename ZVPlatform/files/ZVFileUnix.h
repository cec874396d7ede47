#pragma once

// A local file over a POSIX descriptor.
#include <cstdint>

#include "ZVFile.h"

class ZVPLATFORM_API ZVFileUnix : public ZVFile {
public:
    ZVFileUnix();
    // Closes the file.
    ~ZVFileUnix() override;

    // Mode 0664 (as masked by umask) for files created by the open operations;
    // 0600 after MakeFilesOwnerOnly.
    bool OpenFileForWrite(CZVFilePath const& path) override;
    bool OpenFileForAppend(CZVFilePath const& path) override;
    bool OpenFileForRead(CZVFilePath const& path, bool flag) override;
    bool CloseFile() override;
    bool WriteBytes(void const* data, unsigned int n) override;
    bool ReadBytes(void* buffer, unsigned int n, unsigned int& count) override;
    bool TruncateFile(long long length) override;
    // fdatasync.
    bool SyncFile() override;
    bool SkipBytes(unsigned int n) override;
    bool SeekToOffset(unsigned int offset) override;
    // Size at open plus the bytes written since, or the truncated length.
    unsigned long long GetFileSize() const override { return m_Size; }
    bool IsFileOpen() const override { return m_Fd != -1; }

private:
    bool Open(CZVFilePath const& path, int flags);
    // Opens path with flags and takes the file's size, moving to the end
    // first when toEnd; on failure the file is closed again.
    bool OpenAndTakeSize(CZVFilePath const& path, int flags, bool toEnd);
    bool FailWithErrno();

    int m_Fd;
    uint64_t m_Size;
};
