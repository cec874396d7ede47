#pragma once

// Helpers for the historic record table tests: records, a table that lets
// tests look inside, and a file system whose files fail on demand.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "HistoricTable.h"
#include "HistoricTableErrorSummary.h"
#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVFileUnix.h"
#include "ZVTimestamp.h"

namespace historytest {

// The 100-ns value of a UTC time.
inline long long Utc(unsigned year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0,
                     unsigned second = 0)
{
    CZVTimestamp t;
    t.SetDateAndHHMMSSFFF(year, month, day, hour, minute, second, 0);
    return t.GetValue();
}

// A record: the timestamp (little-endian) and then bytes made from tag, so
// that two records with the same timestamp still differ.
inline std::vector<unsigned char> MakeRecord(unsigned size, long long t, unsigned tag)
{
    std::vector<unsigned char> record(size);
    for (unsigned i = 0; i < 8 && i < size; ++i)
        record[i] = static_cast<unsigned char>(static_cast<unsigned long long>(t) >> (8 * i));
    for (unsigned i = 8; i < size; ++i)
        record[i] = static_cast<unsigned char>(tag * 31 + i);
    return record;
}

inline long long TimestampOf(unsigned char const* record)
{
    unsigned long long v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | record[i];
    return static_cast<long long>(v);
}

inline std::vector<unsigned char> ReadWholeFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The timestamps of the whole records of a file, in file order.
inline std::vector<long long> FileTimestamps(std::string const& path, unsigned recordSize)
{
    std::vector<unsigned char> bytes = ReadWholeFile(path);
    std::vector<long long> stamps;
    for (size_t offset = 0; offset + recordSize <= bytes.size(); offset += recordSize)
        stamps.push_back(TimestampOf(bytes.data() + offset));
    return stamps;
}

// The sorted names of the record files in a folder.
inline std::vector<std::string> RecordFileNames(std::string const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".zvhis")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline void WriteBytesToFile(std::string const& path, std::vector<unsigned char> const& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The name of the file that spans [start, end).
inline std::string SpanName(long long start, long long end)
{
    CHistoricTable::HistoricFile file;
    file.m_StartTime = start;
    file.m_Duration = end - start;
    char name[32];
    file.GetFileName(name);
    return name;
}

// A table whose insides tests may look at.
class TestHistoricTable : public CHistoricTable {
public:
    using CHistoricTable::CHistoricTable;
    using CHistoricTable::m_DeletedFiles;
    using CHistoricTable::m_Files;
    using CHistoricTable::m_SplitCommands;
    using CHistoricTable::m_TransferState;

    size_t CachedCount()
    {
        m_CacheLock.Enter();
        size_t n = m_CachedRecords.size();
        m_CacheLock.Leave();
        return n;
    }
    std::vector<long long> CachedTimestamps()
    {
        std::vector<long long> stamps;
        m_CacheLock.Enter();
        for (auto const& r : m_CachedRecords)
            stamps.push_back(r.m_Timestamp);
        m_CacheLock.Leave();
        return stamps;
    }
    void Write(long long t, unsigned tag = 0)
    {
        std::vector<unsigned char> record = MakeRecord(m_nRecordSize, t, tag);
        WriteNewRecord(t, record.data());
    }
    // The file that receives a record at t, as its name.
    std::string TargetName(long long t)
    {
        LockWrite();
        HistoricFile* file = FindTargetFileForRecord(t);
        std::string name;
        if (file != nullptr) {
            char buffer[32];
            file->GetFileName(buffer);
            name = buffer;
        }
        UnLockWrite();
        return name;
    }
    std::string PathOf(std::string const& name) const { return m_FolderPath.GetPath() + "/" + name; }
};

// A table over a folder, released at the end of the scope.
class ScopedTable {
public:
    ScopedTable(ZVFileSystemInterface* fileSystem, unsigned recordSize, HistoricTableErrorSummary& summary,
                std::string const& folder)
        : m_pTable(new TestHistoricTable(fileSystem, recordSize, &summary))
    {
        m_pTable->AddRef();
        m_pTable->InitialiseFromPath(CZVFilePath(folder));
    }
    ~ScopedTable() { m_pTable->Release(); }
    ScopedTable(ScopedTable const&) = delete;
    ScopedTable& operator=(ScopedTable const&) = delete;

    TestHistoricTable* operator->() const { return m_pTable; }
    TestHistoricTable& operator*() const { return *m_pTable; }

private:
    TestHistoricTable* m_pTable;
};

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

} // namespace historytest
