/*
 * Turns an alarm state number into text, either fixed English or a localised message, and gives
 * undefined numbers a text of their own.
 */
#include "StringFromAlarmState.h"

#include "UtilityModule.h"

#include "ZVModule.h"

#include <cstring>

namespace {

constexpr unsigned short AlarmStateCount = 8;

// Indexed by the state: 5 is 2 * 2 + 1, no alarm and enabled, so "Enabled NoAlarm".
constexpr char const* AlarmStateFlags[AlarmStateCount] = {
    "Disabled Cleared", "Enabled Cleared", "Disabled Active", "Enabled Active",
    "Disabled NoAlarm", "Enabled NoAlarm", "Disabled Ack",    "Enabled Ack",
};

} // namespace

char const* CStringFromAlarmState::GetAsFlags() const
{
    return m_State < AlarmStateCount ? AlarmStateFlags[m_State] : "Unknown";
}

unsigned int CStringFromAlarmState::GetDisplayText(CZVLocale const& locale, char* buffer, unsigned int size) const
{
    // The invalid-state text follows the eight state texts.
    unsigned int const id = ZVLIB_MSG_ALARM_STATE_FIRST + (m_State < AlarmStateCount ? m_State : AlarmStateCount);
    if (buffer == nullptr || size == 0)
        return 0;
    if (GetUtilityModule().LoadResourceString(locale, id, buffer, size) == 0) {
        // The caller gets an empty string when the load fails, whatever the load left in the
        // buffer.
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<unsigned int>(std::strlen(buffer));
}
