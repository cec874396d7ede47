#pragma once

// Tags that raise alarms. A CBaseTagAlarm owns the list of its alarm
// conditions (CAlarmCondition); each condition writes one alarm record
// (ZVAlarmData) that the tag copies into its data block, so the tag
// database's alarm index reads what the condition decided.
//
// A condition runs on its tag's task:
//   - SetAlarm raises it: an inactive condition becomes active and
//     unacknowledged (NewState 3) with a new cookie, the next number of the
//     collection's alarm sequence generator, its active times, the
//     sub-condition (stored as index + 1) and the message, and asks for an
//     acknowledgement; raised again while active it takes the sub-condition
//     (with its own active time when it is another one) and the message;
//   - ClearAlarm makes it inactive (NewState 1 while unacknowledged, 5 when
//     acknowledged) with its inactive time and no sub-condition;
//   - every call stores the quality and the update time; the colour is the
//     one the tag gives the severity while active or cleared.
// A change of the active state or of the sub-condition is queued as a
// condition event (the alarm's id as category, the tag's full name as
// source) in the driver manager's event queue.
#include "BaseTag.h"
#include "DriverKitExport.h"
#include "ZVAlarmData.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CAlarmCondition;
class CMetadataTagAlarm;
class CTagDataMemoryBlock;
class CTagStatusReport;

class DRIVERKIT_API CBaseTagAlarm : public CBaseTag {
public:
    explicit CBaseTagAlarm(TagCreationContext& context);
    ~CBaseTagAlarm() override;

    // Bytes of the alarm base's own configuration fields at a version,
    // after the base configuration; a tag type of alarms puts its own
    // fields after them. The alarm base has none.
    static unsigned int GetTagAlarmConfigSize(unsigned int version);
    // The severity band of a severity: 0 critical (750-1000), 1 high
    // (500-749), 2 medium (250-499), 3 low (below 250).
    static unsigned int GetSeverityBand(uint16_t severity);

    // The alarm base configuration (the tag's base configuration).
    void ChangeTagAlarmConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration);

    // The conditions in the order they were added.
    std::vector<CAlarmCondition*> const& GetAlarmConditions() const { return m_Conditions; }
    // The colour (packed RGB) an alarm of the severity shows while active or
    // after it cleared. The base has no colours: 0.
    virtual uint32_t GetAlarmColour(uint16_t severity, bool active) const;
    // A standby taking over: the tag's state (LoadTagState) from a copy of
    // its run-time data block as the main server sent it. False when the
    // tag cannot read its block (the base cannot): it then starts as without
    // a saved state and evaluates its source. Throws as LoadTagState does.
    virtual bool LoadTagStateFromDataBlock(uint16_t version, std::span<uint8_t const> block);
    // Acknowledges the named condition's instance (its active time and
    // cookie) in the name of the request's actor, with its comment. An
    // unknown condition fails the request; an instance that is no longer
    // the alarm's current one fails it and changes nothing.
    bool AckAlarm(TaskQueueReqAckAlarm* request) override;

    // --- Where readers on other tasks (alarm routers) find the alarm records:
    // the tag's data block (null: none) and the configuration version its
    // layout was built for, both from the creation context.
    CTagDataMemoryBlock const* GetAlarmDataBlock() const { return m_pAlarmDataBlock; }
    unsigned int GetAlarmDataVersion() const { return m_AlarmDataVersion; }

protected:
    // Adds a condition the tag owns; it stays in the list while the tag
    // lives.
    void AddAlarmCondition(CAlarmCondition* condition);

private:
    std::vector<CAlarmCondition*> m_Conditions;
    CTagDataMemoryBlock const* m_pAlarmDataBlock;
    unsigned int m_AlarmDataVersion;
};

class DRIVERKIT_API CAlarmCondition {
public:
    // The condition of alarm on tag, starting inactive and acknowledged
    // (NewState 5) at the severity; it writes data and sets dataChanged
    // whenever it changes data. All three outlive the condition.
    CAlarmCondition(CBaseTagAlarm& tag, CMetadataTagAlarm const& alarm, uint16_t severity, bool& dataChanged,
                    ZVAlarmData& data);
    CAlarmCondition(CAlarmCondition const&) = delete;
    CAlarmCondition& operator=(CAlarmCondition const&) = delete;

    // Raises the sub-condition (its index among the alarm's sub-conditions)
    // with the message; time in tag-data milliseconds.
    void SetAlarm(uint16_t quality, int64_t timeMS, unsigned int subCondition, std::string const& message);
    void ClearAlarm(uint16_t quality, int64_t timeMS);
    // The severity of the alarm from now on; the record takes it (and its
    // colour) at once.
    void SetSeverity(uint16_t severity);
    uint16_t GetSeverity() const { return m_Severity; }
    // The quality of the data the alarm was derived from, alone.
    void SetQuality(uint16_t quality);

    uint8_t GetAlarmState() const { return m_Data.m_NewState; }
    CMetadataTagAlarm const& GetAlarm() const { return m_Alarm; }
    ZVAlarmData const& GetAlarmData() const { return m_Data; }
    // The instance of activeTimeMS and cookie (the record's cookie as
    // decimal text), acknowledged by actor at timeMS: false, nothing
    // changed, when it is not the current instance. An instance already
    // acknowledged stays as it is; changed (when given) is set when the
    // instance was acknowledged here.
    bool Acknowledge(int64_t activeTimeMS, std::string const& cookie, std::string const& actor,
                     std::string const& comment, int64_t timeMS, bool* changed = nullptr);

    // "<condition>" with the state's text, "<condition>.SubCondition",
    // "<condition>.Severity" and "<condition>.Message".
    void GetTagStatusReport(CTagStatusReport& report) const;

private:
    // What every raise and clear stores: severity, quality, update time and
    // colour; logEvent queues the condition event.
    void Update(uint16_t quality, int64_t timeMS, bool logEvent);
    void SetColour();
    void LogConditionEvent(int64_t timeMS);
    std::string SubConditionName(unsigned int index) const;

    CBaseTagAlarm& m_Tag;
    CMetadataTagAlarm const& m_Alarm;
    uint16_t m_Severity;
    bool& m_bDataChanged;
    ZVAlarmData& m_Data;
};
