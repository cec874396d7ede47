#pragma once

// The state of one alarm of one tag as a client is shown it: its graphic,
// state, texts, times and the client's rights on it. Filled by the tag
// database, written by the server, read by clients.
#include "CommonModelExport.h"
#include "ZVTimestamp.h"

#include <string>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API CAlarmSummary {
public:
    // "Enabled NoAlarm": the state of a new or cleared summary.
    static constexpr unsigned char InitialState = 5;

    CAlarmSummary() = default;
    CAlarmSummary(CAlarmSummary const&) = default;
    CAlarmSummary& operator=(CAlarmSummary const&) = default;
    CAlarmSummary(CAlarmSummary&&) noexcept = default;
    CAlarmSummary& operator=(CAlarmSummary&&) noexcept = default;

    // Back to the construction values (state 5, everything else empty).
    void Clear();

    // Every field in order except the event count; no version.
    void SaveAlarmSummary(CBinaryOutput& out) const;
    void LoadAlarmSummary(CBinaryInput& in);
    // "Graphic '%s', State %d, Severity %hu, Message '%s', SubCondition '%s'".
    void PrintAlarmSummary(CTextOutput& out) const;

    // Enabled, not acknowledged, and the client holds the Acknowledge right.
    bool CanAcknowledge() const;

    std::string m_Graphic;          // absolute tag name of the alarm's graphic
    unsigned char m_State = InitialState;
    unsigned short m_Severity = 0;  // of the active sub-condition; 0: none
    std::string m_Message;
    std::string m_SubCondition;     // name of the active sub-condition
    CZVTimestamp m_ActiveTime;
    CZVTimestamp m_InactiveTime;
    unsigned int m_Cookie = 0;
    CZVTimestamp m_AcknowledgeTime;
    std::string m_Actor;            // who acknowledged
    std::string m_Comment;          // acknowledge comment
    bool m_CanAcknowledge = false;  // the client holds the Acknowledge right (8)
    bool m_CanDisable = false;      // the client holds the DisableAlarm right (0x10)
    unsigned int m_EventCount = 0;  // not serialised
};
