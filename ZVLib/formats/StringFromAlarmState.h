#pragma once

// The text of a 16-bit alarm state. States 0 to 7 are defined: bit 0 tells
// whether the alarm is enabled, state / 2 is 0 cleared, 1 active, 2 no alarm
// (inactive), 3 acknowledged.

#include "ZVLibExport.h"

class CZVLocale;

class ZVLIB_API CStringFromAlarmState {
public:
    explicit CStringFromAlarmState(unsigned short state) : m_State(state) {}

    // English flag text ("Enabled Active", ...), "Unknown" above 7.
    char const* GetAsFlags() const;
    // Copies the localised state text (the "invalid alarm state" text above 7)
    // into buffer, cut to size - 1 bytes and terminated when size > 0.
    // Returns the number of bytes copied, 0 when the message is missing.
    unsigned int GetDisplayText(CZVLocale const& locale, char* buffer, unsigned int size) const;

private:
    unsigned short m_State;
};
