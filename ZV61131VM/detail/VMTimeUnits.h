#pragma once

#include <cstdint>

// Milliseconds per day, hour and minute, for the TIME, TOD, DATE and DT
// values (all kept in milliseconds).
namespace VMTimeUnits {

constexpr uint64_t MsPerDay = 86400000ULL;
constexpr uint64_t MsPerHour = 3600000ULL;
constexpr uint64_t MsPerMinute = 60000ULL;

} // namespace VMTimeUnits
