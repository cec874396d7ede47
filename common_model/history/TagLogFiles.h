#pragma once

// A set of log files fetched in one go: the server compresses each file of a
// folder that matches a wildcard as it is added (raw deflate, with its CRC-32
// and sizes), sends the set in a transfer record, and the client writes it
// as a standard ZIP archive without compressing again.
//
// The archive is written through a temporary file that replaces the target
// only when complete; sets beyond the limits of a ZIP archive without ZIP64
// (65,535 entries, 4 GiB, names of 65,535 bytes) are refused.
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "CommonModelExport.h"
#include "ZVTimestamp.h"

class BinaryOutputBuffer;
class CBinaryInput;
class CBinaryOutput;
class CZVFilePath;

class COMMON_MODEL_API TagLogFiles {
public:
    // Piece size of reading and deflating a file.
    static constexpr unsigned PieceSize = 4096;
    static constexpr unsigned MaxZipEntries = 0xFFFF;
    static constexpr uint64_t MaxZipSize = 0xFFFFFFFFull;
    static constexpr unsigned MaxZipNameBytes = 0xFFFF;

    class COMMON_MODEL_API LogFile {
    public:
        LogFile(std::string const& name, CZVTimestamp const& modified);
        ~LogFile();
        LogFile(LogFile const&) = delete;
        LogFile& operator=(LogFile const&) = delete;
        LogFile(LogFile&&) noexcept;
        LogFile& operator=(LogFile&&) noexcept;

        // Adds bytes to the CRC-32 of the uncompressed data (zlib's crc32).
        void UpdateCRC(unsigned char const* data, unsigned int length);
        // Name, CRC-32, modification time, size, compressed size and bytes.
        void SaveLogFile(CBinaryOutput& out) const;
        // Reads the same. A name with a path part ("/", "\", "." or "..",
        // or empty) throws std::invalid_argument("invalid file name"); a
        // compressed size beyond the bytes left throws the stream's
        // end-of-data exception before anything is read.
        void LoadLogFile(CBinaryInput& in);

        // The ZIP pieces of this entry; each false when a write fails.
        bool ZipFileSaveLocalFileHeader(CBinaryOutput& out) const;
        bool ZipFileSaveCentralDirectoryHeader(CBinaryOutput& out) const;
        // DOS time, then DOS date, of the modification time as stored.
        bool ZipSaveModificationTimeAsDosDateTime(CBinaryOutput& out) const;
        bool ZipSaveFileName(CBinaryOutput& out) const;
        bool WriteCompressedData(CBinaryOutput& out) const;

        std::string const& GetName() const { return m_Name; }
        CZVTimestamp GetModificationTime() const { return m_Modified; }
        uint32_t GetCRC() const { return m_CRC; }
        uint32_t GetSize() const { return m_Size; }
        uint32_t GetCompressedSize() const;
        uint32_t GetLocalHeaderOffset() const { return m_LocalHeaderOffset; }

    private:
        friend class TagLogFiles;

        // Deflate (8), or stored (0) for an entry without compressed data.
        uint16_t CompressionMethod() const;
        bool ZipSaveEntryFields(CBinaryOutput& out) const;

        std::string m_Name;
        CZVTimestamp m_Modified;
        uint32_t m_CRC = 0;
        uint32_t m_Size = 0;
        // Raw deflate data; null while there is none.
        std::unique_ptr<BinaryOutputBuffer> m_pCompressed;
        mutable uint32_t m_LocalHeaderOffset = 0;
    };

    TagLogFiles();
    ~TagLogFiles();
    TagLogFiles(TagLogFiles const&) = delete;
    TagLogFiles& operator=(TagLogFiles const&) = delete;

    // Adds every file of the folder whose name matches the wildcard ("*"
    // and "?"), in listing order. False, adding nothing, for a wildcard that
    // holds "/", "\" or "..": it names files of this folder only.
    bool AddFilesFromWildCard(CZVFilePath const& folder, std::string const& wildcard);
    // Appends an entry and fills it by deflating folder/name. A file that
    // cannot be read stays in the set, empty; a read error ends its data
    // there.
    void AddLogFile(CZVFilePath const& folder, std::string const& name, CZVTimestamp const& modified);

    // u32 count, then each file's record.
    void SaveTagLogFiles(CBinaryOutput& out) const;
    // Appends the files of a record; after a throw nothing is appended.
    void LoadTagLogFiles(CBinaryInput& in);

    // Writes the set as a ZIP archive. False, with errorText set and no file
    // left behind, when the set exceeds the ZIP limits or writing fails.
    bool SaveToZipFile(CZVFilePath const& path, std::string& errorText) const;
    bool ZipSaveEndOfCentralDirectoryRecord(CBinaryOutput& out) const;

    std::list<LogFile> const& GetFiles() const { return m_Files; }
    uint32_t GetCentralDirectoryOffset() const { return m_CentralDirectoryOffset; }
    uint32_t GetCentralDirectoryEnd() const { return m_CentralDirectoryEnd; }

private:
    std::list<LogFile> m_Files;
    mutable uint32_t m_CentralDirectoryOffset = 0;
    mutable uint32_t m_CentralDirectoryEnd = 0;
};
