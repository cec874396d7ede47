#pragma once

// What the file scanner (CCSVFile) and the URL scanner (FileTagUrlScanner)
// share: an alarm tag that holds retrieved content (RetrievedDataFile) and
// serves it to I/O data tags as their data source, reads on its "ReadTimer",
// at server start, on "Refresh" and after its source or file type changed,
// and reports its state.
//
// A derived scanner supplies the read itself (StartRead) and the text that
// names its source in the status report.
#include "BaseTagAlarm.h"
#include "IODataSource.h"
#include "RetrievedDataFile.h"
#include "TimerEntry.h"

#include <cstdint>
#include <string>

class CMetadataTagAlarm;
class CZVObjPropertyGroup;
class TagConfigurationFields;
class MetadataTagType;

// The property group "Data File" of both scanners.
extern CZVObjPropertyGroup g_FileGroupDataFile;

class FileScannerTagBase : public CBaseTagAlarm, public IODataSourceVMValue, public CTimerBase {
public:
    // Quality and result of a data tag read while the content is not online.
    static constexpr uint16_t NotOnlineQuality = 24;
    // The configuration error code whose text is "File format error".
    static constexpr int FileFormatErrorCode = 10;

    // The settings both scanners read from their records.
    struct CommonSettings {
        int64_t m_ReadIntervalMs = 0;
        int64_t m_ReadOffsetMs = 0;
        uint16_t m_AlarmSeverity = 0;
        uint8_t m_FileType = RetrievedDataFile::FileTypeCSV;
        // The file name or URL.
        std::string m_Source;
    };

    // The common settings of a record: sourceField names the file or URL;
    // fields a version lacks take the defaults.
    static CommonSettings ReadCommonSettings(TagConfigurationFields const& fields, char const* sourceField,
                                             int64_t defaultIntervalMs, uint16_t defaultSeverity);

    IODataSource* GetIODataSource() override { return this; }

    // The data-source role: addresses, texts and browse lists come from the
    // content; reads give the content's value while it is online.
    DataAddress* ParseDataAddress(CBaseTagDataPoint* dataPoint, std::string const& text) override;
    char const* TranslateTagConfigurationErrorCode(int code) const override;
    bool GetIOItemNameEnum(int browseType, std::string const& position, TagIcon icon,
                           CTagPropertyEnumeration& entries) override;
    int IOReadVMValue(CBaseTagDataPoint* dataPoint, CValue& value, CValueQualityTimestampStatus& vqts) override;

    // A read-timer expiry: stores the timer state, logs the read count and
    // reads.
    void OnTimeout(CTimerEntry* entry, CZVTimestamp const& slotTime, int reason) override;
    // "Refresh" reads at once for a user holding the Refresh right and
    // completes at once; other commands go to the base.
    bool ExecuteTagCommand(TaskQueueReqTagCommand* request) override;
    void GetTagStatusReport(CTagStatusReport& report) const override;
    // Reads at once for the server start.
    void InitialiseTagsAfterLoadState() override;
    void SyncTagDatabaseFromLocalCache() override;

    RetrievedDataFile& GetDataFile() { return m_DataFile; }
    RetrievedDataFile const& GetDataFile() const { return m_DataFile; }
    CTimerEntry& GetReadTimer() { return m_ReadTimer; }
    CommonSettings const& GetCommonSettings() const { return m_Settings; }
    uint32_t GetReadCount() const { return m_ReadCount; }

protected:
    FileScannerTagBase(TagCreationContext& context, MetadataTagType const& dataType, CMetadataTagAlarm const& alarm,
                       uint16_t defaultSeverity, bool urlScanner);
    ~FileScannerTagBase() override;

    // Applies the alarm base configuration and the common settings: the read
    // timer, the severity, and a read at once when the source or file type
    // changed (not while the configuration loads with a read interval of 0).
    void ApplyCommonConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration,
                                  CommonSettings const& settings);
    // Reads the content now (a file read, or a transfer started).
    virtual void StartRead() = 0;
    // What the status report names the source by: the configured text.
    virtual std::string GetSourceText() const { return m_Settings.m_Source; }
    // After a read that ended: dependent tags read again and the data goes to
    // the tag database.
    void FinishRead();
    // The current time of the tag's task clock.
    CZVTimestamp Now() const;

private:
    void StoreTimerState();

    RetrievedDataFile m_DataFile;
    CTimerEntry m_ReadTimer;
    CommonSettings m_Settings;
    bool m_bConfigured = false;
    bool m_bUrlScanner;
    uint32_t m_ReadCount = 0;
};
