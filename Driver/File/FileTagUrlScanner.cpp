/*
 * Fetches a CSV or JSON document from a URL without blocking the tag and stores it as the
 * scanner's content. ChangeConfiguration prepares the URL, password and transfer options, then
 * lets the base class decide whether to read at once. StartReadRequest builds a size-limited
 * request and hands it to the driver collection; OnAsyncUrlRequestComplete later parses the reply
 * or reports the error. The two share m_bReadInProgress, which allows one transfer at a time and
 * must be cleared on every path that ends a transfer. Each finished attempt, good or bad, ends in
 * FinishRead.
 */
#include "FileTagUrlScanner.h"

#include "DriverInstanceCollection.h"
#include "FileDriver.h"
#include "FileModule.h"
#include "TagConfigurationFields.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "PasswordMasterKey.h"
#include "TagAsyncUrlRequest.h"
#include "TagConfiguration.h"
#include "TextInputFromRawData.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVObjPropertyTypePassword.h"
#include "ZVRandomGenerator.h"
#include "ZVSecureWString.h"
#include "ZVTimeInterval.h"

#include <climits>
#include <cstring>

namespace {

char const* const UrlScannerHelp = "/drivers/file/url-scanner.html";

CZVObjPropertyGroup g_GroupAuthentication(g_FileModule, FILE_MSG_GROUP_AUTHENTICATION, 12, 0);

// Property defaults are given in milliseconds and wrapped as time intervals: 300000 becomes five
// minutes.
CValue UrlTimeMs(long long ms)
{
    return CValue(CZVTimeInterval(ms * CZVTimeInterval::Millisecond));
}

// Run-time data.
MetadataTagType g_UrlScannerData(g_FileModule, "UrlScannerData", 106, MetadataTagBaseData(), nullptr,
                                 FILE_MSG_URL_SCANNER, UrlScannerHelp, 0);
// Objects in one source file are initialised from top to bottom, so a tag type must stay above the
// timers, properties and alarms that name it.
CMetadataTagTimer g_UrlScannerReadTimer(g_UrlScannerData, 100, "ReadTimer", 0);
CZVObjPropertyType g_UrlScannerState(g_UrlScannerData, "FileState", 100, &g_PropGroupData, 5801, 12, ET_UINT);
CZVObjPropertyType g_UrlScannerError(g_UrlScannerData, "ErrorMessage", 100, &g_PropGroupData, 5800, 12, ET_WSTRING,
                                     80);
// The three conditions test one FileState number for different values, so at most one holds at a
// time. All of them name the same AlarmSeverity property.
CMetadataTagAlarm g_UrlScannerAlarm(g_UrlScannerData, 4, "FileAlarm", 1,
                                    {{"UrlReadError", FILE_MSG_OPEN_ERROR, "FileState = 1", "AlarmSeverity"},
                                     {"FileFormatError", FILE_MSG_FORMAT_ERROR, "FileState = 2", "AlarmSeverity"},
                                     {"InvalidOptions", FILE_MSG_INVALID_OPTIONS, "FileState = 3", "AlarmSeverity"}});

// The tag type.
MetadataTagType g_UrlScanner(g_FileModule, "UrlScanner", 333, MetadataTagAlarm(), &CSVFileDriver(),
                             FILE_MSG_URL_SCANNER, UrlScannerHelp, 129);
// This default and the one of ReadTimeout are repeated as fallbacks in ReadSettings; change both
// places together, or blocks lacking the field will behave differently from new tags.
CZVObjPropertyType g_UrlScannerReadInterval(g_UrlScanner, "ReadInterval", 333, &g_FileGroupDataFile, 5820, 1,
                                            UrlTimeMs(300000));
CZVObjPropertyType g_UrlScannerReadOffset(g_UrlScanner, "ReadOffset", 333, &g_FileGroupDataFile, 5821, 1, UrlTimeMs(0));
CZVObjPropertyType g_UrlScannerReadTimeout(g_UrlScanner, "ReadTimeout", 333, &g_FileGroupDataFile, 5805, 1,
                                           UrlTimeMs(30000));
CZVObjPropertyType g_UrlScannerURL(g_UrlScanner, "URL", 333, &g_FileGroupDataFile, 5831, 0x11, CValue("", ET_WSTRING));
CZVObjPropertyTypeEnum g_UrlScannerFileType(g_UrlScanner, "FileType", 333, &g_FileGroupDataFile, 5830, 0x401, ET_USINT,
                                            2, FILE_MSG_TYPE_CSV, FILE_MSG_TYPE_JSON);
CZVObjPropertyType g_UrlScannerSeverity(g_UrlScanner, "AlarmSeverity", 333, &g_PropGroupAlarmConfig, 5823, 1,
                                        CValue(uint16_t(750)), CValue(uint16_t(1)), CValue(uint16_t(1000)));
CZVObjPropertyType g_UrlScannerUserName(g_UrlScanner, "UserName", 333, &g_GroupAuthentication, 5832, 0x11,
                                        CValue("", ET_WSTRING));
CZVObjPropertyTypePassword g_UrlScannerPassword(g_UrlScanner, "Password", 333, &g_GroupAuthentication, 5833, 1);
// This property starts at 339, later than its neighbours at 333, so older configuration blocks do
// not contain it.
CZVObjPropertyType g_UrlScannerOptions(g_UrlScanner, "URLOptions", 339, &g_FileGroupDataFile, 5834, 0x11,
                                       CValue("", ET_WSTRING));
CMetadataTagRuntimeDataType g_UrlScannerRuntimeData(g_UrlScanner, g_UrlScannerData);
MetadataTagTypeCreatable g_UrlScannerCreatable(g_UrlScanner, static_cast<TagIcon>(15), FileTagUrlScanner::GetSizes,
                                               FileTagUrlScanner::Create);
CMetadataTagCommand g_UrlScannerRefresh(g_UrlScanner, "Refresh", 0, nullptr, nullptr, FILE_MSG_CMD_REFRESH, 0);

// A transfer of the scanner whose reply may not grow beyond the limit.
class BoundedUrlRequest : public TagAsyncUrlRequest {
public:
    // This lets libcurl refuse a reply whose announced length is already too large. Replies that
    // announce no length are caught by the count in OnWriteReply.
    explicit BoundedUrlRequest(CBaseTag const& tag) : TagAsyncUrlRequest(tag)
    {
        curl_easy_setopt(GetCurlHandle(), CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(FileTagUrlScanner::MaxReplyBytes));
    }

    // Runs for each piece of the reply as it arrives. The sum is formed as long long so that it
    // cannot wrap. If the limit were 100 with 90 bytes held, a piece of 10 would still be
    // accepted, while a piece of 20 would make 110 and be refused without being stored.
    unsigned int OnWriteReply(char* data, unsigned int size) override
    {
        // Any other count than size fails the transfer.
        if (static_cast<long long>(m_Reply.size()) + size > FileTagUrlScanner::MaxReplyBytes)
            return 0;
        return TagAsyncUrlRequest::OnWriteReply(data, size);
    }
};

} // namespace

MetadataTagType& MetadataFileTagUrlScanner()
{
    return g_UrlScanner;
}

MetadataTagType& MetadataFileTagUrlScannerData()
{
    return g_UrlScannerData;
}

FileTagUrlScanner::FileTagUrlScanner(TagCreationContext& context)
    : FileScannerTagBase(context, g_UrlScannerData, g_UrlScannerAlarm, DefaultSeverity, true)
{
}

FileTagUrlScanner::~FileTagUrlScanner() = default;

// The record size depends on the version: blocks older than OptionsVersion end before the
// URLOptions field.
void FileTagUrlScanner::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    configurationSize = CBaseTagAlarm::GetTagAlarmConfigSize(version) +
                        (version < OptionsVersion ? ConfigurationSizeBeforeOptions : ConfigurationSize);
    dataSize = RetrievedDataFile::DataSize;
}

CBaseTag* FileTagUrlScanner::Create(TagCreationContext& context)
{
    return new FileTagUrlScanner(context);
}

FileTagUrlScanner::Settings FileTagUrlScanner::ReadSettings(TagConfiguration const& configuration)
{
    TagConfigurationFields const fields(configuration, g_UrlScanner);
    Settings settings;
    settings.m_Common = ReadCommonSettings(fields, "URL", 300000, DefaultSeverity);
    settings.m_ReadTimeoutMs = fields.Number<int64_t>("ReadTimeout", 30000);
    settings.m_UserName = fields.Text("UserName");
    settings.m_Password = fields.Text("Password");
    settings.m_URLOptions = fields.Text("URLOptions");
    return settings;
}

MetadataTagType const& FileTagUrlScanner::GetMetadataTagType() const
{
    return g_UrlScanner;
}

// ApplyCommonConfiguration must come last, since it may trigger a read at once and that read uses
// the URL, password and options set here.
void FileTagUrlScanner::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    m_Settings = ReadSettings(configuration);
    m_Url = m_Settings.m_Common.m_Source;
    m_Password.SetFromBase64String(m_Settings.m_Password);
    m_OptionsError.clear();
    m_bOptionsValid = true;
    // Clearing first keeps options of the previous configuration from lingering. A block that is
    // too old for options, or has an empty text, counts as valid with none set.
    m_Options.ClearCurlOptions();
    if (configuration.GetVersion() >= OptionsVersion && !m_Settings.m_URLOptions.empty())
        m_bOptionsValid =
            m_Options.ParseCurlOptions(GetCollection().GetServerLocale(), m_Settings.m_URLOptions, m_OptionsError);
    ApplyCommonConfiguration(reason, configuration, m_Settings.m_Common);
}

// A read asked for during a transfer is logged and dropped, not queued; the next timer expiry or
// Refresh asks again.
void FileTagUrlScanner::StartReadRequest()
{
    if (m_bReadInProgress) {
        PrintLog(7, "Start read request when read in progress");
        return;
    }
    RetrievedDataFile& file = GetDataFile();
    // Options that failed to parse end the attempt before any request is built. The in-progress
    // flag is not yet set, so a corrected configuration can read straight away.
    if (!m_bOptionsValid) {
        file.SetQuality(RetrievedDataFile::ErrorQuality);
        file.ReportError(RetrievedDataFile::StateInvalidOptions, m_OptionsError.c_str(),
                         static_cast<int>(m_OptionsError.size()));
        FinishRead();
        return;
    }
    // Set before the request is handed over, so that a completion finds the flag set and its
    // clearing is not overwritten afterwards.
    m_bReadInProgress = true;
    auto* request = new BoundedUrlRequest(*this);
    request->SetURL(m_Url.c_str());
    request->SetTimeoutMS(static_cast<long>(m_Settings.m_ReadTimeoutMs));
    // Without a user name no credentials are set, even if a password is configured. If there is no
    // master key or the password does not decrypt, the name goes out with an empty password.
    if (!m_Settings.m_UserName.empty()) {
        std::string password;
        PasswordMasterKey const* key = GetCollection().GetPasswordMasterKey();
        CZVSecureWString clear;
        if (key != nullptr && !m_Password.IsEmpty() && m_Password.GetPassword(*key, clear) == PasswordValue::PasswordOK) {
            uint8_t* bytes = nullptr;
            unsigned length = 0;
            clear.GetAsUtf8(bytes, length);
            password.assign(reinterpret_cast<char const*>(bytes), length);
            // The buffer from GetAsUtf8 belongs to this code: it is overwritten first and then
            // released, because delete[] alone would leave the clear text in memory.
            ZVRandomGenerator::ClearMemory(bytes, length);
            delete[] bytes;
        }
        std::string credentials = GetCurlAuthString(m_Settings.m_UserName, password);
        request->SetUserPassword(credentials.c_str());
        // Both strings still hold the clear password, so they are overwritten before their
        // destructors free them, but only once SetUserPassword has been given the text.
        ZVRandomGenerator::ClearMemory(credentials.data(), static_cast<unsigned>(credentials.size()));
        ZVRandomGenerator::ClearMemory(password.data(), static_cast<unsigned>(password.size()));
    }
    m_Options.ApplyOptionsToRequest(request);
    // A request that did not start is finished off here: leaving the flag set would make every
    // later read return at the check above.
    if (!GetCollection().StartTagAsyncUrlRequest(request)) {
        m_bReadInProgress = false;
        file.SetQuality(RetrievedDataFile::ErrorQuality);
        char const text[] = "The URL transfer could not be started";
        // An array's sizeof includes the terminating null, hence the minus 1: 38 bytes, 37
        // characters.
        file.ReportError(RetrievedDataFile::StateOpenFailed, text, static_cast<int>(sizeof text - 1));
        FinishRead();
    }
}

// Ends the transfer begun by StartReadRequest, for success and failure alike.
void FileTagUrlScanner::OnAsyncUrlRequestComplete(TagAsyncUrlRequest* request)
{
    RetrievedDataFile& file = GetDataFile();
    CURLcode const code = request->GetCurlResultCode();
    if (code != CURLE_OK) {
        file.SetQuality(RetrievedDataFile::ErrorQuality);
        std::string text = request->GetCurlErrorMessage();
        // The request may hold no message of its own; libcurl's general text for the code then
        // keeps the report from being empty.
        if (text.empty())
            text = curl_easy_strerror(code);
        file.ReportError(RetrievedDataFile::StateOpenFailed, text.c_str(), static_cast<int>(text.size()));
    } else {
        std::string const& reply = request->GetReply();
        // The input takes an unsigned length, so a larger size is capped and not wrapped to a
        // small number.
        unsigned const length = reply.size() > UINT_MAX ? UINT_MAX : static_cast<unsigned>(reply.size());
        TextInputFromRawData input(reinterpret_cast<unsigned char const*>(reply.data()), length, m_Url);
        file.ReadContentAndReportResult(input);
    }
    // Cleared before FinishRead, so that a read triggered while dependent tags update is not
    // turned away as still in progress.
    m_bReadInProgress = false;
    FinishRead();
}
