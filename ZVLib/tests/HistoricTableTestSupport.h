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
#include "ZVTestFaultyFileSystem.h"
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

// The faulty file system of the shared test support, under the names the
// history tests use.
using faultfs::FaultPlan;
using faultfs::FaultyFile;
using faultfs::FaultyFileSystem;

} // namespace historytest
