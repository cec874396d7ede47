#pragma once

#include <cstdint>

// The state of a driver-kit timer as tag status reports show it.
struct ZVTimerStatus {
    uint32_t EventCount = 0;   // times the timer has fired
    uint32_t MissedEvents = 0; // firings dropped because the previous one still ran
    int64_t NextEventTime = 0; // tag-data time (ms) of the next firing
};
