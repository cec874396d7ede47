#pragma once

// The file scanner ("FileScanner", alias "CSVFile"): reads a CSV or JSON file
// of the server's file system and serves its contents to I/O data tags.
// A file that cannot be opened is tried again "RetryAttempts" times,
// "RetryInterval" apart, before the scanner reports "Open file failed".
//
// Values written to its data tags are appended to the "update file", one
// line per write ("<item> = <value>"), in the configured encoding. A write
// that cannot be appended is retried like an open; after the last attempt
// every queued write fails. The update file must lie within the server's
// working folder.
//
// Configuration record after the alarm base: ReadInterval, ReadOffset,
// FileName, AlarmSeverity, RetryAttempts, RetryInterval, UpdateFileName,
// UpdateFileEncoding (45 bytes), FileType from version 333 (46 bytes).
#include "FileScannerTagBase.h"
#include "Value.h"
#include "ZVFilePath.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

class MetadataTagType;
class TaskQueueReqTagCommand;

MetadataTagType& MetadataCSVFile();
MetadataTagType& MetadataCSVFileData();

class CCSVFile : public FileScannerTagBase {
public:
    static constexpr unsigned int FileTypeVersion = 333;
    static constexpr unsigned int ConfigurationSizeBeforeFileType = 45;
    static constexpr unsigned int ConfigurationSize = 46;
    static constexpr uint16_t DefaultSeverity = 700;

    struct Settings {
        CommonSettings m_Common;
        uint16_t m_RetryAttempts = 3;
        int64_t m_RetryIntervalMs = 500;
        std::string m_UpdateFileName;
        uint8_t m_UpdateFileEncoding = 0;
    };

    // One queued write of the update file.
    struct WriteRequest {
        std::string m_TagName;
        CValue m_Value;
        TaskQueueReqTagCommand* m_pCommand;
    };

    explicit CCSVFile(TagCreationContext& context);
    ~CCSVFile() override;

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);
    static Settings ReadSettings(TagConfiguration const& configuration);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // Appends the write to the update file under the item text of the data
    // tag's address.
    bool IOWriteVMValue(CBaseTagDataPoint* dataPoint, CValue const& value, TaskQueueReqTagCommand* request) override;

    // Queues the write and runs the writer; true when the command completed
    // (written, or refused), false while it waits for a retry.
    bool WriteTag(std::string const& name, CValue const& value, TaskQueueReqTagCommand* command);

    Settings const& GetSettings() const { return m_Settings; }
    CZVFilePath const& GetDataFilePath() const { return m_DataFilePath; }
    CZVFilePath const& GetUpdateFilePath() const { return m_UpdateFilePath; }

    // The line a write appends (without its line end): the name, " = ",
    // then a text in double quotes (inner quotes doubled) or the value's
    // literal form.
    static std::string FormatUpdateLine(std::string const& name, CValue const& value);
    // The path of a configured name: a relative name lies in folder.
    static CZVFilePath ResolvePath(std::string const& folder, std::string const& name);
    // True when path names a file within folder (no ".." step leaves it).

protected:
    void StartRead() override;
    // The path the file is read from.
    std::string GetSourceText() const override { return m_DataFilePath.GetPath(); }

private:
    // One attempt at reading the file; false when a retry was scheduled.
    bool ReadCSVFile();
    void DoReadFile();
    // Appends every queued write (under m_WriteLock); schedules a retry or
    // fails them when the file cannot be opened.
    void OnEvent();
    void ScheduleOnTask(uint64_t& id, int64_t delayMs, void (CCSVFile::*work)());
    void CancelScheduled(uint64_t& id);
    void RetryRead();
    void RetryWrite();

    Settings m_Settings;
    CZVFilePath m_DataFilePath;
    CZVFilePath m_UpdateFilePath;
    uint16_t m_OpenRetries = 0;
    uint64_t m_ReadRetryId = 0;

    std::recursive_mutex m_WriteLock;
    std::list<WriteRequest> m_WriteQueue;
    uint16_t m_WriteRetries = 0;
    uint64_t m_WriteRetryId = 0;
};
