/*
 * Reads a data file into the tag's run-time data and appends values written through the tag as
 * lines to a separate update file. A read runs from StartRead through DoReadFile to ReadCSVFile
 * and ends in FinishRead once the content is in or the retries are used up. A write runs from
 * IOWriteVMValue through WriteTag into a queue, which OnEvent empties in one go, completing the
 * queued commands. Both directions retry a failed open through ScheduleOnTask, each with its own
 * id and counter but with the same configured attempts and interval. The queue is used only under
 * m_WriteLock.
 */
#include "CSVFile.h"

#include "DataAddress.h"
#include "DriverInstanceCollection.h"
#include "DriverTask.h"
#include "DriverTaskClock.h"
#include "FileDriver.h"
#include "FileModule.h"
#include "TagConfigurationFields.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "TaskQueueReq.h"
#include "TextEncoding.h"
#include "TextInputFile.h"
#include "TextOutputFile.h"
#include "TextOutputString.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVTimeInterval.h"

#include <cstring>
#include <vector>

namespace {

char const* const FileScannerHelp = "/drivers/file/file-scanner.html";

CZVObjPropertyGroup g_GroupUpdateFile(g_FileModule, FILE_MSG_GROUP_UPDATE_FILE, 12, 0);
CZVObjPropertyGroup g_GroupFileRetry(g_FileModule, FILE_MSG_GROUP_FILE_RETRY, 13, 0);

CValue TimeMs(long long ms)
{
    return CValue(CZVTimeInterval(ms * CZVTimeInterval::Millisecond));
}

// Run-time data.
MetadataTagType g_FileScannerData(g_FileModule, "FileScannerData", 106, MetadataTagBaseData(), nullptr,
                                  FILE_MSG_FILE_SCANNER, FileScannerHelp, 0);
CMetadataTagTimer g_FileScannerReadTimer(g_FileScannerData, 100, "ReadTimer", 0);
CZVObjPropertyType g_FileScannerState(g_FileScannerData, "FileState", 106, &g_PropGroupData, 5801, 12, ET_UINT);
CZVObjPropertyType g_FileScannerError(g_FileScannerData, "ErrorMessage", 106, &g_PropGroupData, 5800, 12, ET_WSTRING,
                                      80);
// The conditions compare FileState with the literal numbers 1 and 2, so these texts must stay in
// step with the state values that reads report.
CMetadataTagAlarm g_FileScannerAlarm(g_FileScannerData, 4, "FileAlarm", 1,
                                     {{"FileOpenError", FILE_MSG_OPEN_ERROR, "FileState = 1", "AlarmSeverity"},
                                      {"FileFormatError", FILE_MSG_FORMAT_ERROR, "FileState = 2", "AlarmSeverity"}});

// The tag type.
MetadataTagType g_FileScanner(g_FileModule, "FileScanner", 106, MetadataTagAlarm(), &CSVFileDriver(),
                              FILE_MSG_FILE_SCANNER, FileScannerHelp, 129);
// The default of 60000 ms is repeated as a fallback in ReadSettings, as are the 3 attempts and 500
// ms of the retry properties below; change both places together.
CZVObjPropertyType g_FileScannerReadInterval(g_FileScanner, "ReadInterval", 106, &g_FileGroupDataFile, 5820, 1,
                                             TimeMs(60000));
CZVObjPropertyType g_FileScannerReadOffset(g_FileScanner, "ReadOffset", 106, &g_FileGroupDataFile, 5821, 1, TimeMs(0));
CZVObjPropertyType g_FileScannerFileName(g_FileScanner, "FileName", 106, &g_FileGroupDataFile, 5822, 0x11,
                                         CValue("", ET_WSTRING));
CZVObjPropertyType g_FileScannerSeverity(g_FileScanner, "AlarmSeverity", 106, &g_PropGroupAlarmConfig, 5823, 1,
                                         CValue(uint16_t(700)), CValue(uint16_t(1)), CValue(uint16_t(1000)));
CZVObjPropertyType g_FileScannerRetryAttempts(g_FileScanner, "RetryAttempts", 106, &g_GroupFileRetry, 5825, 1,
                                              CValue(uint16_t(3)));
CZVObjPropertyType g_FileScannerRetryInterval(g_FileScanner, "RetryInterval", 106, &g_GroupFileRetry, 5824, 1,
                                              TimeMs(500));
CZVObjPropertyType g_FileScannerUpdateFileName(g_FileScanner, "UpdateFileName", 106, &g_GroupUpdateFile, 5803, 0x11,
                                               CValue("", ET_WSTRING));
// The order of the texts matters: UpdateEncoding maps the stored number to an encoding, with 0 as
// plain UTF-8 and 1 to 3 as the encodings that start with a byte order mark.
CZVObjPropertyTypeEnum g_FileScannerUpdateEncoding(g_FileScanner, "UpdateFileEncoding", 106, &g_GroupUpdateFile, 5802,
                                                   1, ET_USINT, 4, FILE_MSG_ENCODING_UTF8,
                                                   FILE_MSG_ENCODING_UTF8_BOM, FILE_MSG_ENCODING_UTF16LE,
                                                   FILE_MSG_ENCODING_UTF16BE);
CZVObjPropertyTypeEnum g_FileScannerFileType(g_FileScanner, "FileType", 333, &g_FileGroupDataFile, 5830, 0x401, ET_USINT,
                                             2, FILE_MSG_TYPE_CSV, FILE_MSG_TYPE_JSON);
CMetadataTagRuntimeDataType g_FileScannerRuntimeData(g_FileScanner, g_FileScannerData);
MetadataTagTypeCreatable g_FileScannerCreatable(g_FileScanner, static_cast<TagIcon>(15), CCSVFile::GetSizes,
                                                CCSVFile::Create);
MetadataTagTypeAlias g_FileScannerAlias(g_FileScanner, "CSVFile");
CMetadataTagCommand g_FileScannerRefresh(g_FileScanner, "Refresh", 0, nullptr, nullptr, FILE_MSG_CMD_REFRESH, 0);

// The text encoding of an "UpdateFileEncoding" value.
TextEncoding UpdateEncoding(uint8_t value)
{
    switch (value) {
    case 1:
        return TextEncodingUtf8WithBOM;
    case 2:
        return TextEncodingUtf16LEWithBOM;
    case 3:
        return TextEncodingUtf16BEWithBOM;
    // Takes 0 and also any number outside the list, so an unexpected setting still gives a usable
    // encoding.
    default:
        return TextEncodingUtf8;
    }
}

// Decides both which values FormatUpdateLine puts in quotes and which ones WriteTag checks for
// line breaks. A type added here gets both treatments together.
bool IsStringType(ElementaryType type)
{
    return type == ET_STRING || type == ET_WSTRING || type == ET_CHAR || type == ET_WCHAR;
}

} // namespace

MetadataTagType& MetadataCSVFile()
{
    return g_FileScanner;
}

MetadataTagType& MetadataCSVFileData()
{
    return g_FileScannerData;
}

CCSVFile::CCSVFile(TagCreationContext& context)
    : FileScannerTagBase(context, g_FileScannerData, g_FileScannerAlarm, DefaultSeverity, false)
{
}

CCSVFile::~CCSVFile()
{
    // Scheduled work holds a bare pointer to this tag, so both retries must be cancelled before
    // the object goes.
    CancelScheduled(m_ReadRetryId);
    CancelScheduled(m_WriteRetryId);
    // Writes still queued when the tag goes fail rather than wait forever.
    std::lock_guard<std::recursive_mutex> const hold(m_WriteLock);
    for (WriteRequest& write : m_WriteQueue) {
        write.m_pCommand->Complete(2);
        write.m_pCommand->Release();
    }
    m_WriteQueue.clear();
}

void CCSVFile::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // Configurations older than FileTypeVersion have no file type field, so they need the smaller
    // size.
    configurationSize = CBaseTagAlarm::GetTagAlarmConfigSize(version) +
                        (version < FileTypeVersion ? ConfigurationSizeBeforeFileType : ConfigurationSize);
    dataSize = RetrievedDataFile::DataSize;
}

CBaseTag* CCSVFile::Create(TagCreationContext& context)
{
    return new CCSVFile(context);
}

CCSVFile::Settings CCSVFile::ReadSettings(TagConfiguration const& configuration)
{
    TagConfigurationFields const fields(configuration, g_FileScanner);
    Settings settings;
    settings.m_Common = ReadCommonSettings(fields, "FileName", 60000, DefaultSeverity);
    settings.m_RetryAttempts = fields.Number<uint16_t>("RetryAttempts", 3);
    settings.m_RetryIntervalMs = fields.Number<int64_t>("RetryInterval", 500);
    settings.m_UpdateFileName = fields.Text("UpdateFileName");
    settings.m_UpdateFileEncoding = fields.Number<uint8_t>("UpdateFileEncoding", 0);
    return settings;
}

MetadataTagType const& CCSVFile::GetMetadataTagType() const
{
    return g_FileScanner;
}

// Puts a relative name under the folder, adding a slash only where one is missing: "/data" and
// "/data/" both turn "in.csv" into "/data/in.csv". An empty name stays empty instead of becoming
// the folder itself.
CZVFilePath CCSVFile::ResolvePath(std::string const& folder, std::string const& name)
{
    CZVFilePath path(name);
    if (name.empty() || path.IsAbsolute() || folder.empty())
        return path;
    return CZVFilePath(folder + (folder.back() == '/' ? "" : "/") + name);
}

void CCSVFile::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    Settings const settings = ReadSettings(configuration);
    std::string const& folder = GetCollection().GetWorkingFolder();
    {
        // The update file's settings and its path change under one lock, so OnEvent cannot combine
        // a new encoding with the old path.
        std::lock_guard<std::recursive_mutex> const hold(m_WriteLock);
        m_Settings = settings;
        m_UpdateFilePath = ResolvePath(folder, settings.m_UpdateFileName);
    }
    m_DataFilePath = ResolvePath(folder, settings.m_Common.m_Source);
    // Comes last, when the settings and both paths are already the new ones.
    ApplyCommonConfiguration(reason, configuration, settings.m_Common);
}

void CCSVFile::StartRead()
{
    // A read now replaces a retry that was waiting.
    CancelScheduled(m_ReadRetryId);
    // Each requested read gets the full number of retries. RetryRead enters at DoReadFile instead,
    // because passing through here would reset the count and retry without end.
    m_OpenRetries = 0;
    DoReadFile();
}

void CCSVFile::DoReadFile()
{
    // False means that a retry is scheduled, so the read is not finished yet. A final open failure
    // returns true and does get a read time and FinishRead.
    if (!ReadCSVFile())
        return;
    GetDataFile().SetReadTimeNow();
    FinishRead();
}

// Returns true when the read is over, with content or with a reported error, and false only while
// a retry waits on the task.
bool CCSVFile::ReadCSVFile()
{
    TextInputFile input;
    if (input.OpenFile(m_DataFilePath)) {
        GetDataFile().ReadContentAndReportResult(input);
        m_OpenRetries = 0;
        return true;
    }
    // The first open is not counted: with 3 attempts, the failures at counts 0, 1 and 2 each lead
    // to another try, and the fourth failed open is reported as the error.
    if (m_OpenRetries < m_Settings.m_RetryAttempts) {
        ++m_OpenRetries;
        if (GetTask() != nullptr) {
            ScheduleOnTask(m_ReadRetryId, m_Settings.m_RetryIntervalMs, &CCSVFile::RetryRead);
            return false;
        }
        // Without a task there is no later: try again at once.
        return ReadCSVFile();
    }
    GetDataFile().SetQuality(RetrievedDataFile::ErrorQuality);
    // Leaves room for four bytes per character, the longest UTF-8 form, and the terminating zero.
    char text[RetrievedDataFile::MaxErrorCharacters * 4 + 1];
    input.GetLastErrorString(text, sizeof text);
    GetDataFile().ReportError(RetrievedDataFile::StateOpenFailed, text, static_cast<int>(std::strlen(text)));
    m_OpenRetries = 0;
    return true;
}

void CCSVFile::RetryRead()
{
    // Cleared before the read, since this job has already run and DoReadFile may store the id of
    // the next retry here.
    m_ReadRetryId = 0;
    DoReadFile();
}

// Runs the given method once on the tag's task after the delay. The caller must have checked that
// there is a task.
void CCSVFile::ScheduleOnTask(uint64_t& id, int64_t delayMs, void (CCSVFile::*work)())
{
    // Keeps at most one job pending per id; otherwise the older job's id would be overwritten and
    // it could no longer be cancelled.
    CancelScheduled(id);
    CDriverTask* const task = GetTask();
    // The monotonic clock keeps the delay right when the system time is changed.
    CZVTimestamp const when(task->GetClock().MonotonicNow().GetValue() + delayMs * CZVTimeInterval::Millisecond);
    id = task->ScheduleAt(when, [this, work] {
        (this->*work)();
        // Scheduled work is no task callback of the tag: hand its data on.
        SyncTagDatabaseFromLocalCache();
    });
}

void CCSVFile::CancelScheduled(uint64_t& id)
{
    // Zero stands for nothing scheduled, so cancelling twice is harmless.
    if (id != 0 && GetTask() != nullptr)
        GetTask()->CancelScheduled(id);
    id = 0;
}

bool CCSVFile::IOWriteVMValue(CBaseTagDataPoint* dataPoint, CValue const& value, TaskQueueReqTagCommand* request)
{
    CTextOutputString item;
    if (DataAddress const* address = GetDataAddress(dataPoint))
        address->PrintAddressUsingDefaultPrecision(item);
    return WriteTag(item.GetString(), value, request);
}

// Builds one line of the update file. Text is quoted with inner quotes doubled, so the value a"b
// for the name Motor becomes Motor = "a""b"; other types are written as their literal.
std::string CCSVFile::FormatUpdateLine(std::string const& name, CValue const& value)
{
    CTextOutputString line;
    line.WriteString(name);
    line.WriteString(" = ");
    if (IsStringType(value.GetType())) {
        std::string text;
        value.GetStringValue(text);
        line.PrintChar('"');
        for (char c : text) {
            if (c == '"')
                line.PrintChar('"');
            line.PrintChar(c);
        }
        line.PrintChar('"');
    } else {
        value.GetAsLiteral(line);
    }
    return line.GetString();
}

// Returns whether the command is already completed: true after a refusal or when OnEvent settled
// it at once, false while it waits in the queue for a retry.
bool CCSVFile::WriteTag(std::string const& name, CValue const& value, TaskQueueReqTagCommand* command)
{
    std::lock_guard<std::recursive_mutex> const hold(m_WriteLock);
    if (m_Settings.m_UpdateFileName.empty()) {
        command->CompleteWithError(2, g_FileModule, FILE_MSG_NO_UPDATE_FILE);
        return true;
    }
    if (IsStringType(value.GetType())) {
        std::string text;
        value.GetStringValue(text);
        // A line break would end the write's line early and let the value
        // add lines of its own.
        if (text.find_first_of("\r\n") != std::string::npos) {
            command->CompleteWithError(2, g_FileModule, FILE_MSG_LINE_BREAK_REFUSED);
            return true;
        }
    }
    // The queue holds its own reference, given back after completion. It must be taken before
    // OnEvent can run, as that may complete and release the command within this call.
    command->AddRef();
    command->SetAssociated(true);
    m_WriteQueue.push_back({name, value, command});
    // While a retry waits, the write goes with it instead of spending an
    // attempt of its own.
    if (m_WriteRetryId == 0)
        OnEvent();
    return command->IsCompleted();
}

void CCSVFile::OnEvent()
{
    // WriteTag and RetryWrite call this with the lock already held, which is why the mutex is
    // recursive.
    std::lock_guard<std::recursive_mutex> const hold(m_WriteLock);
    if (m_WriteQueue.empty())
        return;
    CTextOutputFile file;
    file.SetEncoding(UpdateEncoding(m_Settings.m_UpdateFileEncoding));
    file.SetLineTermination(TextLineTerminationLF);
    if (file.OpenTextFileForAppend(m_UpdateFilePath)) {
        for (WriteRequest const& write : m_WriteQueue)
            file.WriteString(FormatUpdateLine(write.m_TagName, write.m_Value)), file.WriteNewLine();
        // The result of closing decides for the whole batch, so no command reports success before
        // the file has been closed without error.
        bool const written = file.CloseFile();
        for (WriteRequest& write : m_WriteQueue) {
            if (!written)
                write.m_pCommand->LogError(g_FileModule, FILE_MSG_UPDATE_FILE_FAILED, m_UpdateFilePath.GetPathCStr());
            write.m_pCommand->Complete(written ? 0 : 2);
            write.m_pCommand->Release();
        }
        m_WriteQueue.clear();
        m_WriteRetries = 0;
        return;
    }
    // The queue stays as it is while the retry waits, and writes arriving meanwhile join it.
    // Without a task there is no retry, and the first failed open fails the batch.
    if (m_WriteRetries < m_Settings.m_RetryAttempts && GetTask() != nullptr) {
        ++m_WriteRetries;
        ScheduleOnTask(m_WriteRetryId, m_Settings.m_RetryIntervalMs, &CCSVFile::RetryWrite);
        return;
    }
    for (WriteRequest& write : m_WriteQueue) {
        write.m_pCommand->LogError(g_FileModule, FILE_MSG_UPDATE_FILE_FAILED, m_UpdateFilePath.GetPathCStr());
        write.m_pCommand->Complete(2);
        write.m_pCommand->Release();
    }
    m_WriteQueue.clear();
    // The next write starts with a full set of retries.
    m_WriteRetries = 0;
}

void CCSVFile::RetryWrite()
{
    std::lock_guard<std::recursive_mutex> const hold(m_WriteLock);
    // Must be cleared before OnEvent, which may store a new id. If the old one stayed, WriteTag
    // would take a retry to be pending and leave later writes in the queue.
    m_WriteRetryId = 0;
    OnEvent();
}
