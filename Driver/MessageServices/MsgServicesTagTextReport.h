#pragma once

// The text report: a tag that runs a report template and sends its output
// by e-mail, to an MQTT topic or to a URL.
//
// Configuration record: RunInterval, RunOffset, EmailAddress,
// EmailSMTPConnector, EmailSubject, MQTTConnection, MQTTTopicName (56
// bytes), then from version 339 UploadURL, UploadURLOptions,
// UploadURLUserName, UploadURLPassword (88 bytes). Run-time data (573
// bytes): the report status, run count, the three delivery states and their
// texts, the run timer.
//
// The tag parses its "ReportTemplate" file on every change (TextReport),
// runs the report into its "Text" file on its run timer and on the command
// "Run", then delivers the text: by e-mail ("SendMessageTo" on an SMTP
// connector), to an MQTT topic ("DirectWriteString" on an MQTT connection)
// and by an upload to a URL. Commands to other tags go under the context
// "TextReport", which holds only the right those two commands need.
#include "BaseTag.h"
#include "PasswordValue.h"
#include "TagRequestCallback.h"
#include "TextReport.h"
#include "TimerEntry.h"
#include "ZVAsyncUrlRequestOptions.h"

#include <cstdint>
#include <memory>
#include <string>

class CClientAccessContext;
class CTagDataMemoryBlock;
class CTagGraphicBindingOptions;
class CZVLocale;
class MetadataTagType;
class TagConfiguration;

MetadataTagType& MetadataMsgServicesTagTextReport();

class MsgServicesTagTextReport : public CBaseTag,
                                 public CTimerBase,
                                 public TextReport,
                                 private CTagRequestCallback {
public:
    // The configuration version that added the upload fields.
    static constexpr unsigned int UploadVersion = 339;
    static constexpr unsigned int ConfigurationSizeBeforeUpload = 56;
    static constexpr unsigned int ConfigurationSize = 88;
    static constexpr unsigned int DataSize = 573;

    struct Settings {
        int64_t m_RunIntervalMS = 0;
        int64_t m_RunOffsetMS = 0;
        std::string m_EmailAddress;
        std::string m_EmailSMTPConnector;
        std::string m_EmailSubject;
        std::string m_MQTTConnection;
        std::string m_MQTTTopicName;
        std::string m_UploadURL;
        std::string m_UploadURLOptions;
        std::string m_UploadURLUserName;
        // Base64 text of the encrypted password value; never logged.
        std::string m_UploadURLPassword;
    };

    explicit MsgServicesTagTextReport(TagCreationContext& context);
    ~MsgServicesTagTextReport() override;

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);
    static Settings ReadSettings(TagConfiguration const& configuration);
    // Adds "Link to Report Output": a text showing the tag's name that opens
    // the report's output file when clicked.
    static void BindingOptions(CZVLocale const& locale, unsigned int linkVersion, std::string const& fullName,
                               std::string const& relativeName, CBaseTag const* tag,
                               CTagGraphicBindingOptions& options);

    // The three delivery states (each with a description of at most
    // DescriptionBytes bytes).
    enum DeliveryState : uint8_t {
        StateNoReport = 1,
        StateNotConfigured = 2,
        StateIncomplete = 3, // no connector / no topic / options error
        StateNotYetSent = 4,
        StateSending = 5,
        StateFailed = 6,
        StateSent = 7,
    };
    static constexpr unsigned int DescriptionBytes = 132;
    static constexpr uint16_t GoodQuality = 192;
    static constexpr uint16_t ErrorQuality = 4;
    static constexpr uint32_t DefaultInstructionLimit = 50000;
    static constexpr long UploadTimeoutMS = 15000;
    static constexpr uint16_t ReportEventSeverity = 5;

    struct Status {
        uint8_t m_State = 0;
        std::string m_Text;
    };

    // The context commands to other tags are posted under: user "TextReport"
    // holding only the direct-write right ("SendMessageTo" asks for none).
    static CClientAccessContext const& ReportAccessContext();

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    bool ChangeTagFile(char const* extension) override;
    void GetTagStatusReport(CTagStatusReport& report) const override;
    bool ExecuteTagCommand(TaskQueueReqTagCommand* request) override;
    void OnAsyncUrlRequestComplete(TagAsyncUrlRequest* request) override;
    void SyncTagDatabaseFromLocalCache() override;
    void OnTimeout(CTimerEntry* entry, CZVTimestamp const& slotTime, int reason) override;
    std::string GetHostFullTagName() const override { return GetFullName(); }

    // Parses the "ReportTemplate" file again.
    void ParseReport();
    // One run at time (UTC): generates "Text", delivers it, logs event 131
    // or 132. The run's messages go to messages. A template that did not
    // parse runs nothing.
    void RunReport(CZVTimestamp const& time, COutputLogToRawList& messages);
    // A command this tag posted completed (on the tag's task): without
    // messages and with code 0 it succeeded, else it failed with the first
    // message. Only the pending e-mail and MQTT ids are taken.
    using CBaseTag::OnTagCommandOnOtherTagComplete;
    void OnTagCommandOnOtherTagComplete(uint32_t id, uint8_t code, std::string const& firstMessage, bool hasMessages);
    uint32_t GetPendingEmailId() const { return m_PendingEmailId; }
    uint32_t GetPendingMQTTId() const { return m_PendingMQTTId; }
    uint32_t GetPendingUploadId() const { return m_PendingUploadId; }

    Settings const& GetSettings() const { return m_Settings; }
    CTagDataMemoryBlock* GetDataBlock() const { return m_pData; }
    CTimerEntry& GetRunTimer() { return m_RunTimer; }
    Status const& GetEmailStatus() const { return m_Email; }
    Status const& GetMQTTStatus() const { return m_MQTT; }
    Status const& GetUploadStatus() const { return m_Upload; }
    uint16_t GetReportQuality() const { return m_ReportQuality; }
    int32_t GetReportStatusCode() const { return m_ReportStatusCode; }
    std::string const& GetReportStatus() const { return m_ReportStatus; }
    int32_t GetRunCount() const { return m_RunCount; }
    int64_t GetRunTimeMS() const { return m_RunTimeMS; }
    bool AreUploadOptionsValid() const { return m_bOptionsValid; }
    uint32_t GetInstructionLimit() const { return m_InstructionLimit; }
    void SetInstructionLimit(uint32_t limit) { m_InstructionLimit = limit; }

private:
    void OnTagRequestComplete(TagRequestCallbackArg const& argument, std::string const& tagName, uint8_t code,
                              COutputLogToRawList const& messages, TaskQueueReq* request) override;
    void SetInitialDeliveryStates();
    void WriteTemplateErrors(COutputLogToRawList const& messages);
    void SetReportState(uint16_t quality, int32_t code, std::string const& text);
    static void SetStatus(Status& status, uint8_t state, char const* format, ...) __attribute__((format(printf, 3, 4)));
    void LogReportEvent(CZVTimestamp const* time, unsigned int id, ...);
    std::string AbsoluteName(std::string const& name) const;
    std::string ReadOutputText() const;
    void SendEmail(std::string const& text);
    void PublishMQTT(std::string const& text);
    void Upload();

    Settings m_Settings;
    CTimerEntry m_RunTimer;
    CTagDataMemoryBlock* m_pData;
    TagFileCollection* m_pFiles;
    PasswordValue m_Password;
    ZVAsyncUrlRequestOptions m_Options;
    bool m_bOptionsValid = true;
    std::string m_OptionsError;
    uint32_t m_InstructionLimit = DefaultInstructionLimit;
    uint32_t m_LastCommandId = 0;
    uint32_t m_PendingEmailId = 0;
    uint32_t m_PendingMQTTId = 0;
    uint32_t m_PendingUploadId = 0;
    int64_t m_RunTimeMS = 0;
    uint16_t m_ReportQuality = GoodQuality;
    int32_t m_ReportStatusCode = 0;
    std::string m_ReportStatus;
    int32_t m_RunCount = 0;
    Status m_Email;
    Status m_MQTT;
    Status m_Upload;
    bool m_bDataChanged = true;
    bool m_bParsed = false;
    // Cleared when the tag goes: completions posted to its task before then
    // find it gone.
    std::shared_ptr<bool> m_pAlive;
};
