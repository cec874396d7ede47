/*
 * Generates a text from a report template and delivers it by email, MQTT and URL upload. A new
 * template is parsed when its file changes, or at the first run; a timer slot or the "Run" command
 * then generates the text, stores it in the "Text" file and starts the configured deliveries.
 * Those finish later: each has an id from one shared counter, and an outcome counts only while its
 * id is still the pending one. Results and states are kept in members and written to the database
 * as one fixed record.
 */
#include "MsgServicesTagTextReport.h"

#include "BinaryInput.h"
#include "BinaryOutputBuffer.h"
#include "ClientAccessContext.h"
#include "DriverInstanceCollection.h"
#include "DriverManager.h"
#include "DriverTask.h"
#include "MessageServicesDriver.h"
#include "MessageServicesText.h"
#include "MsgServicesRequestOutcome.h"
#include "PasswordMasterKey.h"
#include "SecuritySettingsAccessRights.h"
#include "TagAsyncUrlRequest.h"
#include "TagDataMemoryBlock.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TagName.h"
#include "TagStatusReport.h"
#include "TaskQueueReq.h"
#include "TextInput.h"
#include "TextOutputToBinaryOutput.h"
#include "TextReportParseContext.h"
#include "Value.h"
#include "ZVModule.h"
#include "ZVRandomGenerator.h"
#include "ZVSecureWString.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"
#include "MessageServicesModule.h"
#include "TagConfigurationFields.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "MsgServicesTagSMTPConnector.h"
#include "TagConfiguration.h"
#include "TagGraphicBindingOptions.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypePassword.h"
#include "ZVObjPropertyTypeRef.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

char const* const ReportHelp = "/drivers/message-services/text-report.html";
char const* const ReportConfigHelp = "/drivers/message-services/text-report.html#config";

// Objects of one source file are built in the order of their definitions, so the groups stand
// before the properties that take their address, and each type before what is registered on it.
// Moving a definition up can hand an unbuilt object to a constructor.
CZVObjPropertyGroup g_GroupRunInterval(g_MessageServicesModule, MS_MSG_GROUP_RUN_INTERVAL, 11, 0);
CZVObjPropertyGroup g_GroupEmailReport(g_MessageServicesModule, MS_MSG_GROUP_EMAIL_REPORT, 12, 0);
CZVObjPropertyGroup g_GroupMQTTPublish(g_MessageServicesModule, MS_MSG_GROUP_MQTT_PUBLISH, 13, 0);
CZVObjPropertyGroup g_GroupUploadURL(g_MessageServicesModule, MS_MSG_GROUP_UPLOAD_URL, 14, 0);

// Run-time data.
MetadataTagType g_ReportData(g_MessageServicesModule, "MsgServicesTextReportData", 100, MetadataTagBaseData(), nullptr,
                             MS_MSG_TEXT_REPORT, ReportHelp, 0);
// From here to the run timer, the order is the one in which SyncTagDatabaseFromLocalCache fills
// the record after the run time and the quality. A property added here needs its bytes at the same
// place there.
CZVObjPropertyType g_ReportStatusCode(g_ReportData, "ReportStatusCode", 100, &g_PropGroupData, 5867, 0x10C, ET_DINT);
CZVObjPropertyType g_ReportStatus(g_ReportData, "ReportStatus", 100, &g_PropGroupData, 5869, 0x0C, ET_STRING, 132);
CZVObjPropertyType g_ReportRunCount(g_ReportData, "RunCount", 100, &g_PropGroupData, 5883, 0x10C, ET_DINT);
CZVObjPropertyType g_ReportEmailState(g_ReportData, "EmailSendState", 100, &g_PropGroupData, 5875, 0x0C, ET_USINT);
CZVObjPropertyType g_ReportEmailStateText(g_ReportData, "EmailSendStateDescription", 100, &g_PropGroupData, 5876, 0x0C,
                                          ET_STRING, 132);
CZVObjPropertyType g_ReportMQTTState(g_ReportData, "MQTTPublishState", 100, &g_PropGroupData, 5886, 0x0C, ET_USINT);
CZVObjPropertyType g_ReportMQTTStateText(g_ReportData, "MQTTPublishStateDescription", 100, &g_PropGroupData, 5887,
                                         0x0C, ET_STRING, 132);
CZVObjPropertyType g_ReportUploadState(g_ReportData, "UploadURLState", 100, &g_PropGroupData, 5890, 0x0C, ET_USINT);
CZVObjPropertyType g_ReportUploadStateText(g_ReportData, "UploadURLStateDescription", 100, &g_PropGroupData, 5891,
                                           0x0C, ET_STRING, 132);
CMetadataTagTimer g_ReportRunTimer(g_ReportData, 100, "RunTimer", 1);

// The tag type.
MetadataTagType g_Report(g_MessageServicesModule, "MsgServicesTextReport", 323, MetadataTagBase(),
                         &MessageServicesDriver(), MS_MSG_TEXT_REPORT, ReportHelp, 0x2001);
CZVObjPropertyType g_ReportRunInterval(g_Report, "RunInterval", 323, &g_GroupRunInterval, 5870, ReportConfigHelp, 0x1,
                                       CValue(36000000LL, ET_TIME));
CZVObjPropertyType g_ReportRunOffset(g_Report, "RunOffset", 323, &g_GroupRunInterval, 5871, ReportConfigHelp, 0x1,
                                     CValue(0LL, ET_TIME));
CZVObjPropertyType g_ReportEmailAddress(g_Report, "EmailAddress", 323, &g_GroupEmailReport, 5872, ReportConfigHelp,
                                        0x10000011, CValue("", ET_WSTRING));
// The call builds the connector type if it does not exist yet, so it does not matter which of the
// two source files is initialised first.
CZVObjPropertyTypeRef g_ReportConnector(g_Report, "EmailSMTPConnector", 323, &g_GroupEmailReport, 5873, 0x1,
                                        &MetadataMsgServicesTagSMTPConnector());
CZVObjPropertyType g_ReportEmailSubject(g_Report, "EmailSubject", 323, &g_GroupEmailReport, 5874, ReportConfigHelp,
                                        0x11, CValue("Velmarck SCADA Report", ET_WSTRING));
// The MQTT connection type belongs to another plug-in: named, not linked.
CZVObjPropertyTypeRef g_ReportMQTTConnection(g_Report, "MQTTConnection", 325, &g_GroupMQTTPublish, 5884, 0x1,
                                             "MQTTConnection");
CZVObjPropertyType g_ReportMQTTTopicName(g_Report, "MQTTTopicName", 325, &g_GroupMQTTPublish, 5885, 0x11,
                                         CValue("", ET_WSTRING));
CZVObjPropertyType g_ReportUploadURL(g_Report, "UploadURL", 339, &g_GroupUploadURL, 5888, 0x11, CValue("", ET_WSTRING));
CZVObjPropertyType g_ReportUploadOptions(g_Report, "UploadURLOptions", 339, &g_GroupUploadURL, 5889, 0x11,
                                         CValue("", ET_WSTRING));
CZVObjPropertyType g_ReportUploadUserName(g_Report, "UploadURLUserName", 339, &g_GroupUploadURL, 5892, 0x11,
                                          CValue("", ET_WSTRING));
CZVObjPropertyTypePassword g_ReportUploadPassword(g_Report, "UploadURLPassword", 339, &g_GroupUploadURL, 5893, 0x1);
CMetadataTagRuntimeDataType g_ReportRuntimeData(g_Report, g_ReportData);
MetadataTagTypeCreatable g_ReportCreatable(g_Report, static_cast<TagIcon>(13), MsgServicesTagTextReport::GetSizes,
                                           MsgServicesTagTextReport::Create);
CMetadataTagCommand g_ReportRun(g_Report, "Run", CMetadataTagCommand::AccessRightNone, nullptr, nullptr,
                                MS_MSG_CMD_RUN_REPORT, 0);
CMetadataTagFile g_ReportFileTemplate(g_Report, "ReportTemplate", 0, 323, 0x90036, 5864);
CMetadataTagFile g_ReportFileDebug(g_Report, "Debug", 1, 323, 0, 5865);
CMetadataTagFile g_ReportFileText(g_Report, "Text", 0, 323, 27, 5866);
MetadataTagTypeBindingOptions g_ReportBindings(g_Report, MsgServicesTagTextReport::BindingOptions);

} // namespace

MetadataTagType& MetadataMsgServicesTagTextReport()
{
    return g_Report;
}

namespace {

// Both names must equal those of the files registered above, since parsing and running look the
// files up by these texts.
char const* const TemplateFile = "ReportTemplate";
char const* const OutputFile = "Text";
constexpr unsigned int ReportFileVersion = 339;

} // namespace

// The shared flag outlives the tag: posted work holds its own reference and can still read it when
// the tag is gone. The delivery states come last because they depend on whether the report is
// valid.
MsgServicesTagTextReport::MsgServicesTagTextReport(TagCreationContext& context)
    : CBaseTag(context), TextReport(context), m_RunTimer(this), m_pData(context.m_pData),
      m_pFiles(context.m_pTagFiles), m_pAlive(std::make_shared<bool>(true))
{
    AddTagTimer(m_RunTimer);
    SetReportState(GoodQuality, 0, "Not yet run");
    SetInitialDeliveryStates();
}

// Work already posted to the task finds the flag false and leaves the tag alone. Withdrawing the
// requests then covers those still on their way, which hold a pointer to this object as their
// callback.
MsgServicesTagTextReport::~MsgServicesTagTextReport()
{
    *m_pAlive = false;
    GetCollection().WithdrawTagRequests(this);
}

// The name and rights under which the report's commands reach the connector and the MQTT
// connection. It is built at first use and shared by all report tags.
CClientAccessContext const& MsgServicesTagTextReport::ReportAccessContext()
{
    static CClientAccessContext const context("TextReport", CSecuritySettingsAccessRights::DirectWrite);
    return context;
}

// Configurations from before UploadVersion are shorter because they end before the upload fields.
// The run-time record has one size for every version.
void MsgServicesTagTextReport::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    configurationSize = version < UploadVersion ? ConfigurationSizeBeforeUpload : ConfigurationSize;
    dataSize = DataSize;
}

CBaseTag* MsgServicesTagTextReport::Create(TagCreationContext& context)
{
    return new MsgServicesTagTextReport(context);
}

MsgServicesTagTextReport::Settings MsgServicesTagTextReport::ReadSettings(TagConfiguration const& configuration)
{
    TagConfigurationFields const fields(configuration, g_Report);
    Settings settings;
    settings.m_RunIntervalMS = fields.Int64("RunInterval");
    settings.m_RunOffsetMS = fields.Int64("RunOffset");
    settings.m_EmailAddress = fields.Text("EmailAddress");
    settings.m_EmailSMTPConnector = fields.Text("EmailSMTPConnector");
    settings.m_EmailSubject = fields.Text("EmailSubject");
    settings.m_MQTTConnection = fields.Text("MQTTConnection");
    settings.m_MQTTTopicName = fields.Text("MQTTTopicName");
    // Older records end before the upload fields: they read empty.
    settings.m_UploadURL = fields.Text("UploadURL");
    settings.m_UploadURLOptions = fields.Text("UploadURLOptions");
    settings.m_UploadURLUserName = fields.Text("UploadURLUserName");
    settings.m_UploadURLPassword = fields.Text("UploadURLPassword");
    return settings;
}

// Offers the report output as a text that opens the file when clicked. For a tag named
// Plant/Report the estimated length is 13 (12 characters and one more) and the action is
// OpenTagFile( "Plant/Report", "Text" ).
void MsgServicesTagTextReport::BindingOptions(CZVLocale const& locale, unsigned int, std::string const& fullName,
                                              std::string const&, CBaseTag const*, CTagGraphicBindingOptions& options)
{
    CTagGraphicBindingOption& option =
        options.AddNewBindingOption(locale, g_MessageServicesModule, MS_MSG_BINDING_REPORT_OUTPUT, BindingTypeText);
    option.SetEstimatedTextLength(static_cast<unsigned>(fullName.size() + 1));
    option.AddPropertyBinding("Text", "%s", fullName.c_str());
    option.AddPropertyBinding("TextUnderline", "True");
    option.AddPropertyBinding("ActionButtonUp", "OpenTagFile( \"%s\", \"Text\" )", fullName.c_str());
}

MetadataTagType const& MsgServicesTagTextReport::GetMetadataTagType() const
{
    return g_Report;
}

// Everything derived from the settings is rebuilt here: timer, password, transfer options and
// delivery states. The states come last because they read the settings and the result of the
// option parse.
void MsgServicesTagTextReport::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    CBaseTag::ChangeConfiguration(reason, configuration);
    m_Settings = ReadSettings(configuration);
    m_RunTimer.ChangeTimerConfiguration(m_Settings.m_RunIntervalMS, m_Settings.m_RunOffsetMS);
    // Replaced by an empty value first, so that nothing of the previous password remains when the
    // new text is empty or cannot be read.
    m_Password = PasswordValue();
    m_Password.SetFromBase64String(m_Settings.m_UploadURLPassword);
    m_Options.ClearCurlOptions();
    m_OptionsError.clear();
    // No options count as valid options. Only a text that fails to parse turns this false, which
    // keeps Upload from starting and shows the error in the upload state.
    m_bOptionsValid = true;
    if (configuration.GetVersion() >= UploadVersion && !m_Settings.m_UploadURLOptions.empty())
        m_bOptionsValid =
            m_Options.ParseCurlOptions(GetCollection().GetServerLocale(), m_Settings.m_UploadURLOptions, m_OptionsError);
    SetInitialDeliveryStates();
    m_bDataChanged = true;
}

// Only the template matters here; for any other file the answer is false and nothing changes. For
// the template the result tells whether it parsed, and the new state is synced at once instead of
// at the next run.
bool MsgServicesTagTextReport::ChangeTagFile(char const* extension)
{
    if (extension == nullptr || std::strcmp(extension, TemplateFile) != 0)
        return false;
    ParseReport();
    SyncTagDatabaseFromLocalCache();
    return IsValidReport();
}

// Resolves a configured tag name against this tag's full name, so the connector and the MQTT
// connection may be given relative to the report.
std::string MsgServicesTagTextReport::AbsoluteName(std::string const& name) const
{
    CTagName absolute(name);
    absolute.ToAbsolute(GetFullName());
    return absolute.TagName();
}

// Formats into a local buffer and assigns the status at the end, so an argument may even refer to
// the text being replaced. Text from outside must be passed through "%s", because a percent sign
// in it would otherwise be read as a format. The caller marks the data as changed.
void MsgServicesTagTextReport::SetStatus(Status& status, uint8_t state, char const* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    int const length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string description(text);
    // vsnprintf returns the length the full text would have had, so 256 or more means it was cut.
    // The text is then shortened to at most 252 bytes on a character boundary, and the three dots
    // bring it to 255 before the limit for descriptions is applied.
    if (length >= static_cast<int>(sizeof text)) {
        CutUtf8(description, sizeof text - 4);
        description += "...";
    }
    CutUtf8(description, DescriptionBytes);
    status.m_State = state;
    status.m_Text = std::move(description);
}

void MsgServicesTagTextReport::SetReportState(uint16_t quality, int32_t code, std::string const& text)
{
    m_ReportQuality = quality;
    m_ReportStatusCode = code;
    m_ReportStatus = text;
    CutUtf8(m_ReportStatus, DescriptionBytes);
    m_bDataChanged = true;
}

// Sets the three deliveries to their state before a run. The tests go from the general to the
// particular: no valid report, then no target, then an incomplete target, then ready. An email
// address without a connector, for example, gives StateIncomplete, while a missing address gives
// StateNotConfigured whatever the connector is.
void MsgServicesTagTextReport::SetInitialDeliveryStates()
{
    bool const valid = IsValidReport();
    if (!valid)
        SetStatus(m_Email, StateNoReport, "No report to send");
    else if (m_Settings.m_EmailAddress.empty())
        SetStatus(m_Email, StateNotConfigured, "No email address configured");
    else if (m_Settings.m_EmailSMTPConnector.empty())
        SetStatus(m_Email, StateIncomplete, "No SMTP Connector configured");
    else
        SetStatus(m_Email, StateNotYetSent, "Not yet sent");

    if (!valid)
        SetStatus(m_MQTT, StateNoReport, "No report to publish");
    else if (m_Settings.m_MQTTConnection.empty())
        SetStatus(m_MQTT, StateNotConfigured, "No MQTT Connection configured");
    else if (m_Settings.m_MQTTTopicName.empty())
        SetStatus(m_MQTT, StateIncomplete, "No MQTT Topic Name configured");
    else
        SetStatus(m_MQTT, StateNotYetSent, "Not yet published");

    if (!valid)
        SetStatus(m_Upload, StateNoReport, "No report to upload");
    else if (m_Settings.m_UploadURL.empty())
        SetStatus(m_Upload, StateNotConfigured, "No URL configured");
    else if (!m_bOptionsValid)
        SetStatus(m_Upload, StateIncomplete, "Options error: %s", m_OptionsError.c_str());
    else
        SetStatus(m_Upload, StateNotYetSent, "Not yet published");
    m_bDataChanged = true;
}

// Replaces the current report with the one in the template file and resets all states to match.
// m_bParsed is set even when parsing fails, so the runs that follow do not parse the same faulty
// template again.
void MsgServicesTagTextReport::ParseReport()
{
    m_bParsed = true;
    ClearCurrentReport();
    TagFile* file = m_pFiles != nullptr ? m_pFiles->FindCreateTagFile(TemplateFile, ReportFileVersion) : nullptr;
    COutputLogToRawList scratch;
    // The messages go to the template file's own list, so they stay with the file after this
    // function returns. The local list only stands in when there is no file.
    COutputLogToRawList& messages = file != nullptr ? file->GetMessages() : scratch;
    messages.Clear();
    std::string const module = GetFullName() + "?File=" + TemplateFile;
    // The template's text input is released when this function ends. If there is none, the report
    // counts as invalid.
    std::unique_ptr<CTextInput> input(file != nullptr ? file->GetContent().GetTextInput() : nullptr);
    bool valid = false;
    if (input != nullptr) {
        input->SetName(module);
        TextReportParseContext context(input.get(), &messages);
        valid = ParseTextReport(module, context, &messages);
    }
    if (!valid)
        WriteTemplateErrors(messages);
    else
        SetReportState(GoodQuality, 0, "Not yet run");
    // Has to follow the parse, because the delivery states ask IsValidReport.
    SetInitialDeliveryStates();
    // Comes last so that it replaces "Not yet run": any message, even one from a template that
    // parsed, puts the report state to error with the first message's code and text.
    if (COutputLogToRawList::LogEntry const* first = messages.GetFirstEntry())
        SetReportState(ErrorQuality, first->m_Code, first->m_Text);
    m_bDataChanged = true;
}

// Puts the errors where the user expects the report, so an old output is not mistaken for the
// result of the new template. Without a file collection or an output file it does nothing.
void MsgServicesTagTextReport::WriteTemplateErrors(COutputLogToRawList const& messages)
{
    if (m_pFiles == nullptr)
        return;
    TagFile* file = m_pFiles->FindCreateTagFile(OutputFile, ReportFileVersion);
    if (file == nullptr)
        return;
    BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
    {
        CTextOutputToBinaryOutput text(&out);
        text.PrintLine("Unable to run the report due to the following errors in the report template:");
        text.PrintLine();
        for (auto const& entry : messages.GetLogEntries())
            text.PrintLine("* %s", entry.m_Text.c_str());
    }
    file->UpdateGeneratedTagFile(out);
}

// Reads back the stored output, so the deliveries send what the file holds. A missing file or an
// unreadable content gives an empty text.
std::string MsgServicesTagTextReport::ReadOutputText() const
{
    TagFile const* file = m_pFiles != nullptr ? m_pFiles->FindTagFile(OutputFile) : nullptr;
    if (file == nullptr)
        return std::string();
    TagFileContent const& content = file->GetContent();
    std::unique_ptr<CBinaryInput> in(content.GetBinaryInput(BinaryStringLengthNotAllowed));
    std::string text(content.GetFileContentLength(), '\0');
    if (in == nullptr)
        return std::string();
    in->Read(text.data(), static_cast<unsigned>(text.size()));
    return text;
}

// Does one run: generate, store, deliver, then record the result. The time is the caller's, the
// slot time for the timer and the current time for a command. Messages from the generator stay in
// the caller's list, so that a command can return them.
void MsgServicesTagTextReport::RunReport(CZVTimestamp const& time, COutputLogToRawList& messages)
{
    // A tag whose template file never arrived runs the empty template.
    if (!m_bParsed)
        ParseReport();
    // A template that did not parse has nothing to run: its errors stay in
    // "Text" and in the report state, and no run is counted.
    if (!IsValidReport())
        return;
    ++m_RunCount;
    m_bDataChanged = true;
    TagFile* file = m_pFiles != nullptr ? m_pFiles->FindCreateTagFile(OutputFile, ReportFileVersion) : nullptr;
    if (file == nullptr) {
        messages.PrintError("No report defined");
    } else {
        // The buffer takes the string length mode from the file's metadata, so the generated
        // content has the form registered for that file.
        BinaryOutputBuffer out(static_cast<BinaryStringLength>(file->GetMetadata().GetStringLengthMode()));
        {
            // The inner block ends the text writer's life before the buffer is stored, so that
            // anything it writes on destruction is included.
            CTextOutputToBinaryOutput text(&out);
            GenerateReport(m_InstructionLimit, text, &messages);
        }
        file->UpdateGeneratedTagFile(out);
        // The file is updated first, since this reads it back. The deliveries start whether or not
        // the generator left messages; those only decide the report state below.
        std::string const output = ReadOutputText();
        SendEmail(output);
        PublishMQTT(output);
        Upload();
    }
    // Set only for a run that was counted; a template with errors returns earlier and leaves the
    // previous run time in place.
    m_RunTimeMS = time.GetVMTimeMS();
    if (COutputLogToRawList::LogEntry const* first = messages.GetFirstEntry()) {
        // The state is set before the event is logged, because LogReportEvent adds m_ReportStatus
        // to the failure line.
        SetReportState(ErrorQuality, first->m_Code, first->m_Text);
        LogReportEvent(&time, MS_MSG_REPORT_RUN_FAILED);
    } else {
        SetReportState(GoodQuality, 0, "Report run successful");
        LogReportEvent(&time, MS_MSG_REPORT_RUN_OK);
    }
}

// The variable arguments must match the placeholders of the resource text for the given id: the
// sent event gets the address, the send failure the address and the reason, and the two run events
// nothing.
void MsgServicesTagTextReport::LogReportEvent(CZVTimestamp const*, unsigned int id, ...)
{
    char text[512];
    va_list args;
    va_start(args, id);
    unsigned length =
        g_MessageServicesModule.FormatResourceStringVA(GetCollection().GetServerLocale(), text, sizeof text, id, args);
    va_end(args);
    std::string line(text, length);
    if (id == MS_MSG_REPORT_RUN_FAILED) {
        // "Report run failed:" takes the run's first message after it.
        line += " ";
        line += m_ReportStatus;
    }
    GetCollection().GetDriverManager().LogSimpleEvent(ReportEventSeverity, 0, GetFullName().c_str(), line.c_str(),
                                                      static_cast<unsigned>(line.size()));
}

// Posts "SendMessageTo" to the connector and returns without waiting. The result comes back
// through OnTagRequestComplete, carrying the id given here. With no address or no connector
// nothing is sent and the state keeps its text.
void MsgServicesTagTextReport::SendEmail(std::string const& text)
{
    if (m_Settings.m_EmailSMTPConnector.empty() || m_Settings.m_EmailAddress.empty())
        return;
    // The order must be that of the connector's command: To, Subject, Message.
    CValue const arguments[3] = {CValue(m_Settings.m_EmailAddress.c_str(), ET_WSTRING),
                                 CValue(m_Settings.m_EmailSubject.c_str(), ET_WSTRING),
                                 CValue(text.c_str(), ET_WSTRING)};
    uint32_t const id = ++m_LastCommandId;
    // The id and the state are set before the request is posted, so the outcome finds its id in
    // place and "Sending" cannot overwrite a result. A newer run replaces the id, and the older
    // message's outcome is then ignored.
    m_PendingEmailId = id;
    SetStatus(m_Email, StateSending, "Sending to %s", m_Settings.m_EmailAddress.c_str());
    GetCollection().PostTagCommandRequest(ReportAccessContext(), AbsoluteName(m_Settings.m_EmailSMTPConnector),
                                          "SendMessageTo", 3, arguments, this, {nullptr, id, 0});
}

// Works like SendEmail with its own pending id, so both commands can be under way at once and
// finish in either order.
void MsgServicesTagTextReport::PublishMQTT(std::string const& text)
{
    if (m_Settings.m_MQTTConnection.empty() || m_Settings.m_MQTTTopicName.empty())
        return;
    CValue const arguments[2] = {CValue(m_Settings.m_MQTTTopicName.c_str(), ET_WSTRING),
                                 CValue(text.c_str(), ET_WSTRING)};
    uint32_t const id = ++m_LastCommandId;
    m_PendingMQTTId = id;
    SetStatus(m_MQTT, StateSending, "Publishing to %s", m_Settings.m_MQTTTopicName.c_str());
    GetCollection().PostTagCommandRequest(ReportAccessContext(), AbsoluteName(m_Settings.m_MQTTConnection),
                                          "DirectWriteString", 2, arguments, this, {nullptr, id, 0});
}

// Hands the stored output to an asynchronous transfer, whose end is reported to
// OnAsyncUrlRequestComplete. The id comes from the same counter as the commands, so no two
// deliveries under way share one.
void MsgServicesTagTextReport::Upload()
{
    // Invalid options start no transfer: the state keeps showing the error.
    if (m_Settings.m_UploadURL.empty() || !m_bOptionsValid)
        return;
    auto* request = new TagAsyncUrlRequest(*this);
    uint32_t const id = ++m_LastCommandId;
    m_PendingUploadId = id;
    request->SetClientRequestId(id);
    request->SetURL(m_Settings.m_UploadURL.c_str());
    request->SetTimeoutMS(UploadTimeoutMS);
    // Credentials are set only with a user name. If there is no key, no stored password or the
    // decryption fails, the password stays empty and the user name goes out alone.
    if (!m_Settings.m_UploadURLUserName.empty()) {
        std::string password;
        PasswordMasterKey const* key = GetCollection().GetPasswordMasterKey();
        CZVSecureWString clear;
        if (key != nullptr && !m_Password.IsEmpty() && m_Password.GetPassword(*key, clear) == PasswordValue::PasswordOK) {
            uint8_t* bytes = nullptr;
            unsigned length = 0;
            clear.GetAsUtf8(bytes, length);
            password.assign(reinterpret_cast<char const*>(bytes), length);
            // GetAsUtf8 returns an array that this function has to delete. It is overwritten
            // first, because freed memory keeps its content until something reuses it.
            ZVRandomGenerator::ClearMemory(bytes, length);
            delete[] bytes;
        }
        std::string credentials = GetCurlAuthString(m_Settings.m_UploadURLUserName, password);
        request->SetUserPassword(credentials.c_str());
        // Both strings hold the password in clear text, so they are overwritten before their
        // memory is released.
        ZVRandomGenerator::ClearMemory(credentials.data(), static_cast<unsigned>(credentials.size()));
        ZVRandomGenerator::ClearMemory(password.data(), static_cast<unsigned>(password.size()));
    }
    std::string const content = ReadOutputText();
    // The extra byte keeps the allocation from being empty for an empty report; the length passed
    // on is that of the content alone. This function does not delete the array after passing it
    // on.
    auto* bytes = new unsigned char[content.size() + 1];
    std::memcpy(bytes, content.data(), content.size());
    request->SetUploadContent(bytes, static_cast<unsigned>(content.size()));
    // Applied after the settings above, so the user's options meet a request that is already
    // filled in.
    m_Options.ApplyOptionsToRequest(request);
    SetStatus(m_Upload, StateSending, "Uploading to %s", m_Settings.m_UploadURL.c_str());
    // The pending id is dropped when the start fails, so that a late completion cannot replace the
    // failure text.
    if (!GetCollection().StartTagAsyncUrlRequest(request)) {
        m_PendingUploadId = 0;
        SetStatus(m_Upload, StateFailed, "%s", "The URL transfer could not be started");
    }
}

void MsgServicesTagTextReport::OnTagRequestComplete(TagRequestCallbackArg const& argument, std::string const&,
                                                    uint8_t code, COutputLogToRawList const& messages, TaskQueueReq*)
{
    // Any thread: the outcome is taken on the tag's own task (a tag that
    // runs on none has no task to take it).
    PostRequestOutcomeToTask(this, m_pAlive, argument, code, messages,
                             &MsgServicesTagTextReport::OnTagCommandOnOtherTagComplete);
}

// Matches the outcome of a posted command with the delivery that waits for it. If email has id 7
// and MQTT id 8, and the next run gives email id 10, a late outcome for 7 matches neither and
// changes nothing.
void MsgServicesTagTextReport::OnTagCommandOnOtherTagComplete(uint32_t id, uint8_t code,
                                                              std::string const& firstMessage, bool hasMessages)
{
    // Zero stands for no pending delivery, so an outcome with id 0 would otherwise match an idle
    // one.
    if (id == 0)
        return;
    // A command that failed without a message must not read as sent.
    std::string failure = firstMessage;
    // For code 5 without messages the text reads "Completion code 5"; to_string widens the 8-bit
    // code, so it prints as a number and not as a character.
    if (!hasMessages && code != 0)
        failure = "Completion code " + std::to_string(code);
    // A message alone is enough for a failure, even with code 0.
    bool const failed = hasMessages || code != 0;
    if (id == m_PendingEmailId) {
        // Cleared so that a second outcome with the same id is ignored.
        m_PendingEmailId = 0;
        if (failed) {
            SetStatus(m_Email, StateFailed, "%s", failure.c_str());
            // Email results are logged as events as well; MQTT and upload results show only in
            // their states.
            LogReportEvent(nullptr, MS_MSG_REPORT_SEND_FAILED, m_Settings.m_EmailAddress.c_str(), failure.c_str());
        } else {
            SetStatus(m_Email, StateSent, "Sent to %s", m_Settings.m_EmailAddress.c_str());
            LogReportEvent(nullptr, MS_MSG_REPORT_SENT, m_Settings.m_EmailAddress.c_str());
        }
        // Only marks the data. The work posted by PostRequestOutcomeToTask syncs right after this
        // function returns.
        m_bDataChanged = true;
    } else if (id == m_PendingMQTTId) {
        m_PendingMQTTId = 0;
        if (failed)
            SetStatus(m_MQTT, StateFailed, "%s", failure.c_str());
        else
            SetStatus(m_MQTT, StateSent, "Sent to %s", m_Settings.m_MQTTTopicName.c_str());
        m_bDataChanged = true;
    }
}

// Takes the end of a transfer if it is the one last started; a transfer overtaken by a newer run
// is ignored. Unlike the command outcomes, this one syncs the data itself.
void MsgServicesTagTextReport::OnAsyncUrlRequestComplete(TagAsyncUrlRequest* request)
{
    if (request == nullptr || request->GetClientRequestId() == 0 ||
        request->GetClientRequestId() != m_PendingUploadId)
        return;
    m_PendingUploadId = 0;
    if (request->GetCurlResultCode() == CURLE_OK) {
        SetStatus(m_Upload, StateSent, "Uploaded to %s", m_Settings.m_UploadURL.c_str());
    } else {
        // The request's own message is preferred, as it can be more specific; the library's
        // general text for the result code is used when that message is empty.
        std::string text = request->GetCurlErrorMessage();
        if (text.empty())
            text = curl_easy_strerror(request->GetCurlResultCode());
        SetStatus(m_Upload, StateFailed, "%s", text.c_str());
    }
    m_bDataChanged = true;
    SyncTagDatabaseFromLocalCache();
}

// Runs the report inside the command and returns true, since the request is finished by then. The
// deliveries it started are still under way, so their results show in the delivery states and not
// in the command's reply.
bool MsgServicesTagTextReport::ExecuteTagCommand(TaskQueueReqTagCommand* request)
{
    if (!request->IsFunction("Run"))
        return CBaseTag::ExecuteTagCommand(request);
    if (!m_bParsed)
        ParseReport();
    // Tested here although RunReport tests it too, because RunReport returns silently and the
    // caller would take that for success.
    if (!IsValidReport()) {
        request->LogError(g_MessageServicesModule, MS_MSG_REPORT_TEMPLATE_ERRORS);
        request->SetCompletionCode(TagCompletionFailed);
        return true;
    }
    std::string text;
    g_MessageServicesModule.FormatResourceString(GetCollection().GetServerLocale(), text, MS_MSG_REPORT_RUN_REQUESTED);
    GetCollection().GetDriverManager().LogTrackingEvent(ReportEventSeverity, 0, request->GetClientAccessContext(),
                                                        GetFullName().c_str(), text.c_str(),
                                                        static_cast<unsigned>(text.size()));
    // A run by command counts as a timer event as well; the count is part of the record written by
    // the sync below.
    m_RunTimer.IncrementEventCount();
    COutputLogToRawList messages;
    RunReport(CZVTimestamp::UTCNow(), messages);
    // Returns the generator's messages to the caller, so a run with errors is visible in the
    // command's result.
    request->LogErrors(messages);
    SyncTagDatabaseFromLocalCache();
    return true;
}

// Passes on the slot time rather than the current time, so the recorded run time stays on the
// configured schedule even if the task gets to it late.
void MsgServicesTagTextReport::OnTimeout(CTimerEntry*, CZVTimestamp const& slotTime, int)
{
    COutputLogToRawList messages;
    RunReport(slotTime, messages);
    SyncTagDatabaseFromLocalCache();
}

void MsgServicesTagTextReport::GetTagStatusReport(CTagStatusReport& report) const
{
    CBaseTag::GetTagStatusReport(report);
    CDataFormatSettings const* settings = &GetCollection().GetDataFormatSettings();
    report.AddTimestamp(settings, m_RunTimeMS);
    report.AddZVString("Status",
                       m_ReportQuality < GoodQuality ? CTagStatusReport::StatusColour_Error
                                                     : CTagStatusReport::StatusColour_Normal,
                       CTagStatusReport::StatusLineHint_Normal, m_ReportStatus);
    report.AddStatus("Run Count", "%d", static_cast<int>(m_RunCount));
    // Only a failed delivery is shown in the error colour. One that is incomplete or not
    // configured appears in the normal colour, with its text as the explanation.
    auto const line = [&report](char const* label, Status const& status) {
        report.AddZVString(label,
                           status.m_State == StateFailed ? CTagStatusReport::StatusColour_Error
                                                         : CTagStatusReport::StatusColour_Normal,
                           CTagStatusReport::StatusLineHint_Normal, status.m_Text);
    };
    line("Email Status", m_Email);
    line("MQTT Status", m_MQTT);
    line("Upload Status", m_Upload);
    ZVTimerStatus const timer = m_RunTimer.GetTimerState();
    // The settings are in milliseconds, and the factor converts them to the unit of
    // CZVTimeInterval.
    report.AddTimerStatus(settings, "Run Timer",
                          CZVTimeInterval(m_Settings.m_RunIntervalMS * CZVTimeInterval::Millisecond),
                          CZVTimeInterval(m_Settings.m_RunOffsetMS * CZVTimeInterval::Millisecond), &timer);
}

// Builds the whole record from the members and writes it in one update, so a reader does not get
// the state of one run with the text of another. Nothing is written while no change is marked, so
// code that changes a member must also set the flag.
void MsgServicesTagTextReport::SyncTagDatabaseFromLocalCache()
{
    if (!m_bDataChanged || m_pData == nullptr)
        return;
    // Zero-filled, so the bytes behind a short text are defined.
    uint8_t record[DataSize] = {};
    size_t offset = 0;
    auto const put = [&record, &offset](void const* data, size_t size) {
        std::memcpy(record + offset, data, size);
        offset += size;
    };
    // A text takes 2 length bytes and DescriptionBytes of space however short it is, which keeps
    // the fields after it at fixed offsets. The limit on the length protects the record even if a
    // longer text was set.
    auto const putText = [&record, &offset](std::string const& text) {
        auto const length = static_cast<uint16_t>(std::min<size_t>(text.size(), DescriptionBytes));
        std::memcpy(record + offset, &length, 2);
        std::memcpy(record + offset + 2, text.data(), length);
        offset += 2 + DescriptionBytes;
    };
    // The order and sizes of these calls are the record's layout. The run time, quality and code
    // take 8, 2 and 4 bytes, so the first text starts at offset 14; a changed call moves
    // everything behind it.
    put(&m_RunTimeMS, 8);
    put(&m_ReportQuality, 2);
    put(&m_ReportStatusCode, 4);
    putText(m_ReportStatus);
    put(&m_RunCount, 4);
    put(&m_Email.m_State, 1);
    putText(m_Email.m_Text);
    put(&m_MQTT.m_State, 1);
    putText(m_MQTT.m_Text);
    put(&m_Upload.m_State, 1);
    putText(m_Upload.m_Text);
    // The timer's counters and next event time close the record, in line with the run timer being
    // registered last on the data type.
    ZVTimerStatus const timer = m_RunTimer.GetTimerState();
    put(&timer.EventCount, 4);
    put(&timer.MissedEvents, 4);
    put(&timer.NextEventTime, 8);
    m_pData->UpdateData(record, DataSize);
    m_bDataChanged = false;
}
