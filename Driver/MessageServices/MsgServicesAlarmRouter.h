#pragma once

// The alarm router: scans the alarms of up to four folders and e-mails those
// that meet its send condition through an SMTP connector.
//
// Configuration record (87 bytes at every version): ScanInterval,
// ScanOffset, AlarmArea1-4, MinSeverity, MaxSeverity, Condition,
// ConditionPersistence, SendWhenConditionNotMet, SendWhileConditionMet,
// EmailAddress, EmailSMTPConnector, EmailSubject. Run-time data (169 bytes):
// the alarm counts, the e-mail state and its text, the scan timer.
#include "AlarmFilter.h"
#include "AlarmForwardState.h"
#include "BaseTag.h"
#include "DriverInstanceCollection.h"
#include "TagRequestCallback.h"
#include "TimerEntry.h"
#include "ZVAlarmData.h"

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CDataFormatSettings;
class CMetadataTagAlarm;
class CZVLocale;
class MetadataTagType;
class TagConfiguration;

MetadataTagType& MetadataMsgServicesAlarmRouter();

class MsgServicesAlarmRouter : public CBaseTag, public CTimerBase, private CTagRequestCallback {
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

    // Values of "EmailSendState".
    enum SendState : uint8_t {
        SendStateNoAddress = 1,
        SendStateNoConnector = 2,
        SendStateNoAlarmsSent = 3,
        SendStateSending = 4,
        SendStateFailed = 5,
        SendStateSent = 6,
    };
    static constexpr unsigned int StateTextBytes = 120;
    // The simple events of a sent or failed e-mail.
    static constexpr uint16_t RouterEventSeverity = 5;
    static constexpr uint8_t RouterEventCategory = 0;

    // One alarm put into an e-mail.
    struct RoutedAlarm {
        std::string m_TagName;
        CMetadataTagAlarm const* m_pAlarm;
        ZVAlarmData m_Data;
    };
    // An e-mail whose "SendMessageTo" has not completed yet.
    struct PendingEmail {
        std::string m_Address;
        int m_AlarmCount;
        uint32_t m_Id;
    };
    // A watched alarm: its tag's id and its place among the tag's alarms.
    using AlarmKey = std::pair<uint32_t, uint32_t>;

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    void GetTagStatusReport(CTagStatusReport& report) const override;
    void SyncTagDatabaseFromLocalCache() override;
    // One scan at the slot time.
    void OnTimeout(CTimerEntry* entry, CZVTimestamp const& slotTime, int reason) override;

    // One scan over the collection's alarm tags at nowMS (tag-data ms): the
    // alarms that pass the filter are tested against the condition, and
    // those due go out in one e-mail.
    void Scan(int64_t nowMS);
    // False while the connector tag exists but its task is not running.
    bool ConnectorTaskRunningOrMissing();
    // The "SendMessageTo" of e-mail id completed: without messages (and
    // code 0) it went out, else it failed with the first message.
    void OnEmailCommandComplete(uint32_t id, uint8_t code, std::string const& firstMessage, bool hasMessages);

    // The e-mail text of the routed alarms, one block each.
    static std::string GenerateAlarmMessage(std::vector<RoutedAlarm> const& alarms, CDataFormatSettings const& formats,
                                            CZVLocale const& locale);

    Settings const& GetSettings() const { return m_Settings; }
    CAlarmFilter const& GetAlarmFilter() const { return m_Filter; }
    std::map<AlarmKey, AlarmForwardState> const& GetForwardStates() const { return m_ForwardStates; }
    std::list<PendingEmail> const& GetPendingEmails() const { return m_PendingEmails; }
    uint32_t GetNotMetCount() const { return m_NotMetCount; }
    uint32_t GetPendingCount() const { return m_PendingCount; }
    uint32_t GetMetCount() const { return m_MetCount; }
    uint32_t GetEmailSendCount() const { return m_EmailSendCount; }
    uint8_t GetSendState() const { return m_SendState; }
    std::string const& GetSendStateText() const { return m_SendStateText; }

private:
    void OnTagRequestComplete(TagRequestCallbackArg const& argument, std::string const& tagName, uint8_t code,
                              COutputLogToRawList const& messages, TaskQueueReq* request) override;
    void MatchNamesOfAlarms(CDriverInstanceCollection::AlarmTagList const& tags);
    void SendAlarmEmail(int count, std::string const& text);
    void SetEmailSendState(SendState state, char const* format, ...) __attribute__((format(printf, 3, 4)));
    void LogRouterEvent(unsigned int id, ...);
    std::string AbsoluteName(std::string const& name) const;

    Settings m_Settings;
    CTimerEntry m_ScanTimer;
    std::vector<std::string> m_Areas;
    CAlarmFilter m_Filter;
    AlarmForwardState::Rules m_Rules;
    std::map<AlarmKey, AlarmForwardState> m_ForwardStates;
    // The list of alarm tags the filter was last tried on, and per alarm of
    // it (in list order) whether its tag's name and its id pass.
    CDriverInstanceCollection::AlarmTagList m_pMatchedTags;
    std::vector<uint8_t> m_NameMatches;
    uint32_t m_LastEmailId = 0;
    std::list<PendingEmail> m_PendingEmails;
    CTagDataMemoryBlock* m_pData;
    int64_t m_TimeMS = 0;
    uint32_t m_NotMetCount = 0;
    uint32_t m_PendingCount = 0;
    uint32_t m_MetCount = 0;
    uint32_t m_EmailSendCount = 0;
    uint8_t m_SendState = SendStateNoAlarmsSent;
    std::string m_SendStateText;
    bool m_bDataChanged = true;
    // Cleared when the tag goes: e-mail completions posted to its task
    // before then find it gone.
    std::shared_ptr<bool> m_pAlive;
};
