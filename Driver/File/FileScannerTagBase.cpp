/*
 * Drives the reading of a file or URL on a timer and serves the retrieved content to data tags. A
 * timer expiry, a Refresh command, the server start or a changed source goes through m_ReadTimer
 * to OnTimeout, which calls the derived scanner's StartRead. The derived class fills m_DataFile
 * and ends with FinishRead, which makes dependent tags read again through IOReadVMValue. Those
 * reads see only what m_DataFile holds at that moment; they never start a read of the source.
 */
#include "FileScannerTagBase.h"

#include "DataAddress.h"
#include "DriverInstanceCollection.h"
#include "DriverTask.h"
#include "DriverTaskClock.h"
#include "ErrorLog.h"
#include "FileModule.h"
#include "TagConfigurationFields.h"
#include "OutputLog.h"
#include "SecuritySettingsAccessRights.h"
#include "TagStatusReport.h"
#include "TaskQueueReq.h"
#include "Value.h"
#include "ValueQualityTimestampStatus.h"
#include "ZVObjPropertyGroup.h"

CZVObjPropertyGroup g_FileGroupDataFile(g_FileModule, FILE_MSG_GROUP_DATA_FILE, 10, 0);

// The content object and the timer are members, so they exist before the body registers them with
// the alarm base and the tag.
FileScannerTagBase::FileScannerTagBase(TagCreationContext& context, MetadataTagType const& dataType,
                                       CMetadataTagAlarm const& alarm, uint16_t defaultSeverity, bool urlScanner)
    : CBaseTagAlarm(context), m_DataFile(*this, dataType, alarm, defaultSeverity, context.m_pData), m_ReadTimer(this),
      m_bUrlScanner(urlScanner)
{
    AddAlarmCondition(&m_DataFile.GetCondition());
    AddTagTimer(m_ReadTimer);
}

FileScannerTagBase::~FileScannerTagBase() = default;

FileScannerTagBase::CommonSettings FileScannerTagBase::ReadCommonSettings(TagConfigurationFields const& fields,
                                                                         char const* sourceField,
                                                                         int64_t defaultIntervalMs,
                                                                         uint16_t defaultSeverity)
{
    CommonSettings settings;
    settings.m_ReadIntervalMs = fields.Number<int64_t>("ReadInterval", defaultIntervalMs);
    settings.m_ReadOffsetMs = fields.Number<int64_t>("ReadOffset", 0);
    settings.m_Source = fields.Text(sourceField);
    settings.m_FileType = fields.Number<uint8_t>("FileType", RetrievedDataFile::FileTypeCSV);
    settings.m_AlarmSeverity = fields.Number<uint16_t>("AlarmSeverity", defaultSeverity);
    return settings;
}

// A tag without a task has no task clock; the system's UTC time stands in.
CZVTimestamp FileScannerTagBase::Now() const
{
    CDriverTask const* task = GetTask();
    return task != nullptr ? task->GetClock().Now() : CZVTimestamp::UTCNow();
}

void FileScannerTagBase::ApplyCommonConfiguration(TagConfigChangeReason reason,
                                                  TagConfiguration const& configuration,
                                                  CommonSettings const& settings)
{
    ChangeTagAlarmConfiguration(reason, configuration);
    m_ReadTimer.ChangeTimerConfiguration(settings.m_ReadIntervalMs, settings.m_ReadOffsetMs);
    StoreTimerState();
    m_DataFile.GetCondition().SetSeverity(settings.m_AlarmSeverity);
    // This must be compared before m_Settings is overwritten below. The first configuration counts
    // as a change even if it equals the default settings, because m_bConfigured is still false.
    bool const sourceChanged = !m_bConfigured || settings.m_Source != m_Settings.m_Source ||
                               settings.m_FileType != m_Settings.m_FileType;
    m_Settings = settings;
    m_bConfigured = true;
    if (!sourceChanged)
        return;
    // The file type is set before the early return and before the read, so whichever read comes
    // next already uses it.
    m_DataFile.SetFileType(settings.m_FileType);
    // A scanner that reads only on request does not read while the
    // configuration loads: its start-up read follows.
    bool const loading = reason == TagConfigChangeStartup || reason == TagConfigChangePasteImportRestore;
    // For example, an interval of 300000 at startup falls through and triggers a read, while 0
    // returns here and leaves the first read to InitialiseTagsAfterLoadState.
    if (loading && settings.m_ReadIntervalMs == 0)
        return;
    m_ReadTimer.DoOnTimeoutNowForConfigurationChange();
}

void FileScannerTagBase::StoreTimerState()
{
    m_DataFile.StoreTimerState(m_ReadTimer.GetTimerState());
}

// The count is raised before it is logged, so the first read appears as #1.
void FileScannerTagBase::OnTimeout(CTimerEntry*, CZVTimestamp const&, int)
{
    StoreTimerState();
    PrintLog(10, "Read #%u", ++m_ReadCount);
    StartRead();
}

// The URL scanner calls this after failed reads too, so that dependent tags pick up the error
// quality and not just new values.
void FileScannerTagBase::FinishRead()
{
    UpdateTagsAfterGoodScan();
    m_DataFile.MarkChanged();
}

// Refresh is claimed here whether or not the user holds the right; without it only the read is
// left out, and the base does not see the command.
bool FileScannerTagBase::ExecuteTagCommand(TaskQueueReqTagCommand* request)
{
    if (!request->IsFunction("Refresh"))
        return CBaseTagAlarm::ExecuteTagCommand(request);
    if (request->CheckUserRight(CSecuritySettingsAccessRights::Refresh))
        m_ReadTimer.DoOnTimeoutNowForManualTrigger();
    return true;
}

void FileScannerTagBase::InitialiseTagsAfterLoadState()
{
    m_ReadTimer.DoOnTimeoutNowForManualTrigger();
    CBaseTagAlarm::InitialiseTagsAfterLoadState();
}

void FileScannerTagBase::SyncTagDatabaseFromLocalCache()
{
    m_DataFile.UpdateTagDBData();
    CBaseTagAlarm::SyncTagDatabaseFromLocalCache();
}

void FileScannerTagBase::GetTagStatusReport(CTagStatusReport& report) const
{
    CBaseTagAlarm::GetTagStatusReport(report);
    report.AddZVString(m_bUrlScanner ? "URL" : "File Name", GetSourceText());
    report.AddTimestamp(&GetCollection().GetDataFormatSettings(), m_DataFile.GetReadTimeMS());
    uint16_t const state = m_DataFile.GetFileState();
    report.AddZVString("Current State", RetrievedDataFile::GetStateName(state, m_bUrlScanner));
    // The file scanner reports the error text in every state, the URL scanner only while it is not
    // online.
    if (!m_bUrlScanner || state != RetrievedDataFile::StateOnline)
        report.AddZVString("Error Message", m_DataFile.GetErrorMessage());
    ZVTimerStatus const timer = m_ReadTimer.GetTimerState();
    report.AddTimerStatus(&GetCollection().GetDataFormatSettings(), "Read Timer",
                          CZVTimeInterval(m_Settings.m_ReadIntervalMs * CZVTimeInterval::Millisecond),
                          CZVTimeInterval(m_Settings.m_ReadOffsetMs * CZVTimeInterval::Millisecond), &timer);
    m_DataFile.GetCondition().GetTagStatusReport(report);
}

DataAddress* FileScannerTagBase::ParseDataAddress(CBaseTagDataPoint*, std::string const& text)
{
    return m_DataFile.ParseDataAddress(text);
}

char const* FileScannerTagBase::TranslateTagConfigurationErrorCode(int code) const
{
    return code == FileFormatErrorCode ? "File format error" : nullptr;
}

bool FileScannerTagBase::GetIOItemNameEnum(int browseType, std::string const& position, TagIcon,
                                           CTagPropertyEnumeration& entries)
{
    return m_DataFile.GetIOItemNameEnum(browseType, position, entries);
}

// While the content is not online the value is left untouched, and the result carries
// NotOnlineQuality with the current time. Once online, the timestamp is the time the content was
// read, so repeated reads of unchanged content keep the same timestamp.
int FileScannerTagBase::IOReadVMValue(CBaseTagDataPoint* dataPoint, CValue& value,
                                      CValueQualityTimestampStatus& vqts)
{
    if (m_DataFile.GetFileState() != RetrievedDataFile::StateOnline) {
        vqts.m_Quality = NotOnlineQuality;
        vqts.m_Timestamp = Now();
        vqts.m_Status = RetrievedDataFile::ValueNotAvailable;
        return RetrievedDataFile::ValueNotAvailable;
    }
    // Messages from fetching the value are discarded; the caller learns of a failure from the
    // result code and ErrorQuality.
    COutputLogNull discarded;
    CErrorLog log(&discarded);
    int const result = m_DataFile.GetValue(GetDataAddress(dataPoint), value, log);
    vqts.m_Quality = result != RetrievedDataFile::ValueOk ? RetrievedDataFile::ErrorQuality : m_DataFile.GetQuality();
    vqts.m_Timestamp = CZVTimestamp(m_DataFile.GetReadTimeMS() * CZVTimeInterval::Millisecond);
    vqts.m_Status = static_cast<uint8_t>(result);
    return result;
}
