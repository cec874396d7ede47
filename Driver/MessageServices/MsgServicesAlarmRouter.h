#pragma once

// The alarm router: scans the alarms of up to four folders and e-mails those
// that meet its send condition through an SMTP connector.
//
// Configuration record (87 bytes at every version): ScanInterval,
// ScanOffset, AlarmArea1-4, MinSeverity, MaxSeverity, Condition,
// ConditionPersistence, SendWhenConditionNotMet, SendWhileConditionMet,
// EmailAddress, EmailSMTPConnector, EmailSubject. Run-time data (169 bytes):
// the alarm counts, the e-mail state and its text, the scan timer.
#include "BaseTag.h"

#include <array>
#include <cstdint>
#include <string>

class MetadataTagType;
class TagConfiguration;

MetadataTagType& MetadataMsgServicesAlarmRouter();

class MsgServicesAlarmRouter : public CBaseTag {
public:
    static constexpr unsigned int ConfigurationSize = 87;
    static constexpr unsigned int DataSize = 169;

    // Values of "Condition": what an alarm must be to be forwarded.
    enum Condition : uint8_t {
        ConditionEnabledActiveNotAcknowledged = 0,
        ConditionEnabledNotAcknowledged = 1,
        ConditionEnabledActive = 2,
        ConditionEnabled = 3,
        ConditionNone = 4,
    };

    struct Settings {
        int64_t m_ScanIntervalMS = 0;
        int64_t m_ScanOffsetMS = 0;
        std::array<std::string, 4> m_AlarmAreas;
        uint16_t m_MinSeverity = 0;
        uint16_t m_MaxSeverity = 0;
        uint8_t m_Condition = 0;
        int64_t m_ConditionPersistenceMS = 0;
        bool m_bSendWhenConditionNotMet = false;
        bool m_bSendWhileConditionMet = false;
        std::string m_EmailAddress;
        std::string m_EmailSMTPConnector;
        std::string m_EmailSubject;
    };

    explicit MsgServicesAlarmRouter(TagCreationContext& context);
    ~MsgServicesAlarmRouter() override;

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);
    static Settings ReadSettings(TagConfiguration const& configuration);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;

    Settings const& GetSettings() const { return m_Settings; }

private:
    Settings m_Settings;
};
