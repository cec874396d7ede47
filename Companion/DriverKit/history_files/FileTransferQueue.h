#pragma once

// A tag's queue of files waiting to be written to a device, kept in one of
// the tag's files ("PendingWrites") so that it survives a restart. Every
// change rewrites the tag file.
//
// The tag file holds "ZVFQ", a u32 format (1), then per queued file: u16
// name length, the name (UTF-8), u8 activate-after-write flag, u32 data
// length, the data (all little-endian). A file cut short, or an entry whose
// flag is neither 0 nor 1, loads the entries before it; the rest is logged
// as lost.
#include "DriverKitExport.h"

#include <cstdint>
#include <string>
#include <vector>

class COutputLog;
class CTagStatusReport;
class TagFileCollection;

class DRIVERKIT_API FileTransferQueue {
public:
    struct PendingFile {
        uint32_t m_Id;
        std::string m_Name;
        std::vector<uint8_t> m_Data;
        bool m_bActivate;
    };

    // files: the tag's files (null: the queue lives in memory only);
    // extension and version name the tag file.
    explicit FileTransferQueue(TagFileCollection* files, std::string extension = "PendingWrites",
                               unsigned int version = 370);

    // Takes the queue from the tag file (after the tag's files loaded).
    void InitialiseTransferQueue(COutputLog& log);
    // Queues a file; its id.
    uint32_t AddFile(std::string const& name, std::vector<uint8_t> data, bool activate);
    bool RemoveFile(uint32_t id);
    void ClearAllFiles();
    std::vector<PendingFile> const& GetFiles() const { return m_Files; }
    size_t GetCount() const { return m_Files.size(); }
    // "Pending Writes" with the count, then a line per file.
    void GetTagStatusReport(CTagStatusReport& report) const;

    static std::vector<uint8_t> Encode(std::vector<PendingFile> const& files);
    // The entries of bytes; false when bytes ended inside an entry (or hold
    // no queue), with what was read before it.
    static bool Decode(std::vector<uint8_t> const& bytes, std::vector<PendingFile>& files);

private:
    void Store();

    TagFileCollection* m_pFiles;
    std::string m_Extension;
    unsigned int m_Version;
    std::vector<PendingFile> m_Files;
    uint32_t m_NextId = 1;
};
