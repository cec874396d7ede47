#pragma once

// A file system whose local files fail on demand: opens, writes (whole or
// after part of the bytes, as a full disk does), reads and truncation, each
// for the paths that contain a given text.
#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>

#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVFileUnix.h"

namespace faultfs {

// What the faulty files do. Each fault applies to the paths that contain its
// text (an empty text: every path) while it is switched on.
struct FaultPlan {
    struct Fault {
        bool on = false;
        std::string pathContains;
        void Set(std::string const& text = std::string())
        {
            on = true;
            pathContains = text;
        }
        bool Hits(std::string const& path) const
        {
            return on && (pathContains.empty() || path.find(pathContains) != std::string::npos);
        }
    };
    Fault failOpen;                     // OpenFileForAppend fails
    int openError = ENOSPC;
    Fault failOpenForWrite;             // OpenFileForWrite fails with openError
    Fault failWrite;                    // WriteBytes fails ...
    unsigned failWriteAfterBytes = 0;   // ... after writing this many bytes of the call
    int writeError = ENOSPC;
    bool failTruncate = false;
    Fault failRead;                     // ReadBytes fails
    std::function<void()> onOpenForAppend;

    int appendOpens = 0;
    int writeCalls = 0;
};

// A local file that fails as the plan says.
class FaultyFile : public ZVFile {
public:
    explicit FaultyFile(FaultPlan& plan) : m_Plan(plan) {}

    bool OpenFileForWrite(CZVFilePath const& path) override
    {
        m_Path = path.GetPath();
        if (m_Plan.failOpenForWrite.Hits(m_Path)) {
            SetLastError(m_Plan.openError);
            return false;
        }
        return Result(m_File.OpenFileForWrite(path));
    }
    bool OpenFileForAppend(CZVFilePath const& path) override
    {
        m_Path = path.GetPath();
        ++m_Plan.appendOpens;
        if (m_Plan.onOpenForAppend)
            m_Plan.onOpenForAppend();
        if (m_Plan.failOpen.Hits(m_Path)) {
            SetLastError(m_Plan.openError);
            return false;
        }
        return Result(m_File.OpenFileForAppend(path));
    }
    bool OpenFileForRead(CZVFilePath const& path, bool flag) override
    {
        m_Path = path.GetPath();
        return Result(m_File.OpenFileForRead(path, flag));
    }
    bool CloseFile() override { return Result(m_File.CloseFile()); }
    bool WriteBytes(void const* data, unsigned int n) override
    {
        ++m_Plan.writeCalls;
        if (m_Plan.failWrite.Hits(m_Path)) {
            unsigned part = std::min(n, m_Plan.failWriteAfterBytes);
            if (part > 0)
                (void)m_File.WriteBytes(data, part);
            SetLastError(m_Plan.writeError);
            return false;
        }
        return Result(m_File.WriteBytes(data, n));
    }
    bool ReadBytes(void* buffer, unsigned int n, unsigned int& count) override
    {
        if (m_Plan.failRead.Hits(m_Path)) {
            count = 0;
            SetLastError(EIO);
            return false;
        }
        return Result(m_File.ReadBytes(buffer, n, count));
    }
    bool TruncateFile(long long length) override
    {
        if (m_Plan.failTruncate) {
            SetLastError(EIO);
            return false;
        }
        return Result(m_File.TruncateFile(length));
    }
    bool SkipBytes(unsigned int n) override { return Result(m_File.SkipBytes(n)); }
    bool SeekToOffset(unsigned int offset) override { return Result(m_File.SeekToOffset(offset)); }
    unsigned long long GetFileSize() const override { return m_File.GetFileSize(); }
    bool IsFileOpen() const override { return m_File.IsFileOpen(); }

private:
    bool Result(bool ok)
    {
        PropagateErrorFrom(m_File);
        return ok;
    }

    FaultPlan& m_Plan;
    ZVFileUnix m_File;
    std::string m_Path;
};

class FaultyFileSystem : public ZVFileSystemInterface {
public:
    ZVFile* GetFile() override { return new FaultyFile(plan); }

    FaultPlan plan;
};

} // namespace faultfs
