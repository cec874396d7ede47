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
#include "BaseTag.h"

#include <cstdint>
#include <string>

class CTagDataMemoryBlock;
class CTagGraphicBindingOptions;
class CZVLocale;
class MetadataTagType;
class TagConfiguration;

MetadataTagType& MetadataMsgServicesTagTextReport();

class MsgServicesTagTextReport : public CBaseTag {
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

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;

    Settings const& GetSettings() const { return m_Settings; }
    CTagDataMemoryBlock* GetDataBlock() const { return m_pData; }

private:
    Settings m_Settings;
    CTagDataMemoryBlock* m_pData;
};
