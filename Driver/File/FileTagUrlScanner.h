#pragma once

// The URL scanner ("UrlScanner"): fetches a CSV or JSON document from a URL
// on the instance collection's URL transfer thread and serves its contents
// to I/O data tags. It never runs two transfers at once. Credentials go to
// the transfer apart from the URL and are wiped once the request holds
// them; a reply larger than MaxReplyBytes fails the read.
//
// Configuration record after the alarm base: ReadInterval, ReadOffset,
// ReadTimeout, URL, FileType, AlarmSeverity, UserName, Password (51 bytes),
// URLOptions from version 339 (59 bytes).
#include "FileScannerTagBase.h"
#include "PasswordValue.h"
#include "ZVAsyncUrlRequestOptions.h"

#include <cstdint>
#include <string>

class MetadataTagType;

MetadataTagType& MetadataFileTagUrlScanner();
MetadataTagType& MetadataFileTagUrlScannerData();

class FileTagUrlScanner : public FileScannerTagBase {
public:
    static constexpr unsigned int OptionsVersion = 339;
    static constexpr unsigned int ConfigurationSizeBeforeOptions = 51;
    static constexpr unsigned int ConfigurationSize = 59;
    static constexpr uint16_t DefaultSeverity = 750;
    static constexpr long long MaxReplyBytes = 64LL * 1024 * 1024;

    struct Settings {
        CommonSettings m_Common;
        int64_t m_ReadTimeoutMs = 30000;
        std::string m_UserName;
        // Base64 text of the encrypted password value; never logged.
        std::string m_Password;
        std::string m_URLOptions;
    };

    explicit FileTagUrlScanner(TagCreationContext& context);
    ~FileTagUrlScanner() override;

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);
    static Settings ReadSettings(TagConfiguration const& configuration);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    void OnAsyncUrlRequestComplete(TagAsyncUrlRequest* request) override;

    // Starts a transfer unless one runs or the options are not valid.
    void StartReadRequest();

    Settings const& GetSettings() const { return m_Settings; }
    bool AreOptionsValid() const { return m_bOptionsValid; }
    bool IsReadInProgress() const { return m_bReadInProgress; }

protected:
    void StartRead() override { StartReadRequest(); }

private:
    Settings m_Settings;
    std::string m_Url;
    PasswordValue m_Password;
    ZVAsyncUrlRequestOptions m_Options;
    bool m_bOptionsValid = true;
    std::string m_OptionsError;
    bool m_bReadInProgress = false;
};
