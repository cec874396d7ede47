#pragma once

// Private to the timestamp and time-zone classes: the proleptic Gregorian
// calendar on the 1601 epoch, in 100-ns units.
#include <cstdint>

namespace zvcalendar {

constexpr long long kDay = 864000000000LL;
constexpr unsigned kMinYear = 1601;
constexpr unsigned kMaxYear = 9999;

inline constexpr uint16_t kDaysBeforeMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};
inline constexpr uint16_t kDaysInMonth[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

inline bool IsLeapYear(unsigned year)
{
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

// month 1..12
inline unsigned DaysInMonth(unsigned year, unsigned month)
{
    return kDaysInMonth[IsLeapYear(year) ? 1 : 0][month - 1];
}

// Midnight of a date with year >= 1601, month 1..12, day 1.. (the day is not
// checked against the month, so callers may step past its end).
inline long long DateValue(unsigned year, unsigned month, unsigned day)
{
    long long y = year - kMinYear;
    long long days = 365 * y + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][month - 1] +
                     static_cast<long long>(day) - 1;
    return days * kDay;
}

// 0 = Sunday; 1601-01-01 was a Monday. value >= 0.
inline unsigned DayOfWeek(long long value)
{
    return static_cast<unsigned>((value / kDay + 1) % 7);
}

} // namespace zvcalendar
