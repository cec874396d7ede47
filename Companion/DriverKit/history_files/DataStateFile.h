#pragma once

// "Data.zvdat": the run-time data of every run-time tag, saved when the tag
// database stops (and periodically) and loaded when it starts.
//
//   "ZVDS"                 4 bytes
//   u32 format             1
//   u16 data-state version the version each tag's state was saved at
//   u32 record count
//   records                full name, type name (strings, 7-bit lengths),
//                          u32 length, that many bytes of the tag's state
//   u32 CRC-32 (zlib)      of every byte before it
//
// The writer goes through a temporary file that is flushed to disk and
// renamed over the target, with the folder flushed after, so a crash during
// a save leaves the previous file. The reader checks the whole file before
// it hands out any record: a bad magic, format or CRC, a count the bytes
// cannot hold or a record that runs past the end loads nothing and leaves
// the file as it is. Each record reaches the sink through a stream bounded
// to the record's length; what the sink throws or leaves unread is logged
// and stays with that record.
#include "BinaryOutputFile.h"
#include "DriverKitExport.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class COutputLog;
class CZVFilePath;

namespace DataStateFile {

constexpr char Magic[4] = {'Z', 'V', 'D', 'S'};
constexpr uint32_t Format = 1;
// Longest full or type name a record may carry, in code points.
constexpr unsigned MaxNameCodePoints = 1024;

// The data-state version for a product version (major * 100 + minor):
// 1 below 3.00, else 2.
DRIVERKIT_API uint16_t TranslateProductVersionToDataStateVersion(uint16_t productVersion);

// A growing byte vector as a binary output in the file's string form: where
// a tag's state is gathered before it becomes a record.
class DRIVERKIT_API VectorOutput : public CBinaryOutput {
public:
    explicit VectorOutput(std::vector<unsigned char>& bytes);
    bool Write(void const* data, unsigned n) override;

private:
    std::vector<unsigned char>& m_Bytes;
};

} // namespace DataStateFile

class DRIVERKIT_API CDataStateFileWriter {
public:
    CDataStateFileWriter();
    ~CDataStateFileWriter();
    CDataStateFileWriter(CDataStateFileWriter const&) = delete;
    CDataStateFileWriter& operator=(CDataStateFileWriter const&) = delete;

    // Opens the temporary file and writes the header for recordCount
    // records. False after logging.
    bool Begin(CZVFilePath const& path, uint16_t dataStateVersion, uint32_t recordCount, COutputLog& log);
    // One record; save writes the tag's state. False after logging (the save
    // is then abandoned: Commit fails).
    bool WriteRecord(std::string const& fullName, std::string const& typeName,
                     std::function<void(CBinaryOutput&)> const& save);
    bool WriteRecord(std::string const& fullName, std::string const& typeName, void const* bytes, uint32_t length);
    // Writes the CRC and moves the file over the target. False, the target as
    // it was, when a write failed or fewer or more records than announced
    // were written.
    bool Commit(COutputLog& log);
    // Why the save failed (as logged after the file's name); empty while
    // nothing failed.
    std::string const& GetFailure() const { return m_Failure; }

private:
    // Logs the reason after the file's name, keeps it and fails the save:
    // false.
    bool Fail(COutputLog& log, std::string const& reason);
    // The file's last error text.
    std::string FileError() const;
    // Bytes gathered before they go to the file and into the CRC.
    static constexpr size_t FlushBytes = 64 * 1024;
    bool Flush();

    CBinaryOutputFile m_File;
    COutputLog* m_pLog = nullptr;
    std::string m_Path;
    std::string m_Failure;
    uint32_t m_Crc = 0;
    uint32_t m_Announced = 0;
    uint32_t m_Written = 0;
    bool m_bFailed = true;
    std::vector<unsigned char> m_Pending;
};

// Receives the records of a file that passed its checks.
class CDataStateRecordSink {
public:
    // The tag's state in `in` (exactly the record's bytes). May throw as a
    // binary input does; a tag that is unknown or of another type is the
    // sink's to skip and log.
    virtual void LoadRecord(std::string const& fullName, std::string const& typeName, uint16_t dataStateVersion,
                            CBinaryInput& in) = 0;

protected:
    ~CDataStateRecordSink() = default;
};

class DRIVERKIT_API CDataStateFileReader {
public:
    // Reads the file; false (logged, nothing handed out) when it is missing,
    // cannot be read or fails a check. A failing record is logged and the
    // others still load; it does not make the result false.
    static bool Load(CZVFilePath const& path, CDataStateRecordSink& sink, COutputLog& log);
    // The same over bytes in memory.
    static bool LoadFromBytes(unsigned char const* data, size_t size, CDataStateRecordSink& sink, COutputLog& log);
};
