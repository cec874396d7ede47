#pragma once

// Counts of the database's alarms by state and the time of the latest
// unacknowledged one, carried in a live-data reply when the client asks.
#include "CommonModelExport.h"
#include "ZVTimestamp.h"

#include <cstdint>

class CBinaryInput;
class CBinaryOutput;

class COMMON_MODEL_API CAlarmListSummary {
public:
    // Alarm state bits.
    static constexpr unsigned short StateEnabled = 1;
    static constexpr unsigned short StateActive = 2;
    static constexpr unsigned short StateAcknowledged = 4;

    // Every count 0 and the time 0.
    void ResetAlarmListSummary();
    // Counts one alarm of that state; an enabled unacknowledged one (states
    // 1 and 3 exactly) moves the latest time forward to time.
    void AddAlarm(unsigned short state, CZVTimestamp const& time);
    // Disabled count first, then the four enabled counts and the time.
    void SaveAlarmListSummary(CBinaryOutput& out) const;
    void LoadAlarmListSummary(CBinaryInput& in);

    bool operator==(CAlarmListSummary const&) const = default;

    uint32_t m_EnabledActiveUnacknowledged = 0;
    uint32_t m_EnabledClearedUnacknowledged = 0;
    uint32_t m_EnabledActiveAcknowledged = 0;
    uint32_t m_EnabledInactiveAcknowledged = 0;
    uint32_t m_Disabled = 0;
    CZVTimestamp m_LatestUnacknowledgedTime;
};
