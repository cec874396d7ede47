#pragma once

// A point in time: a signed count of 100-ns units since 1601-01-01 00:00:00.
// It normally holds UTC; after ToLocalTime it holds the wall-clock time of a
// zone, and nothing in the value says which. A plain 8-byte value that is
// stored and sent as its 8 bytes. Calendar operations are defined for values
// from 0 (1601) upward.
#include "ZVPlatformExport.h"
#include "ZVTimeInterval.h"

#include <cstdint>
#include <string>

struct timespec;
struct timeval;
class CZVTimeZone;

class ZVPLATFORM_API CZVTimestamp {
public:
    // No time at all: a wait for ever, a disarmed timer.
    static constexpr long long Never = INT64_MAX;
    // 1970-01-01 00:00:00 UTC.
    static constexpr long long UnixEpoch = 116444736000000000LL;

    struct TimestampStruct {
        uint32_t Year;             // 1601 and up
        uint32_t Month;            // 1..12
        uint32_t Day;              // 1..31
        uint32_t DayOfYear;        // 0..365, 0 = 1 January
        uint32_t DayOfWeek;        // 0..6, 0 = Sunday
        uint32_t Hour;             // 0..23
        uint32_t Minute;           // 0..59
        uint32_t Second;           // 0..59
        uint32_t Millisecond;      // 0..999
        uint32_t MillisecondOfDay; // 0..86399999
    };

    CZVTimestamp() = default;
    CZVTimestamp(long long value) : m_Value(value) {}

    long long GetValue() const { return m_Value; }
    void Clear() { m_Value = 0; }
    void SetNever() { m_Value = Never; }
    bool IsNever() const { return m_Value == Never; }

    // The current UTC time (CLOCK_REALTIME, else gettimeofday); unchanged
    // when the clock cannot be read.
    void SetUTC();
    static CZVTimestamp UTCNow();

    // Logic time: milliseconds on the same epoch (truncated toward zero).
    long long GetVMTimeMS() const { return m_Value / CZVTimeInterval::Millisecond; }
    void SetVMTimeMS(long long ms) { m_Value = ms * CZVTimeInterval::Millisecond; }
    void AddMilliseonds(long long ms) { m_Value += ms * CZVTimeInterval::Millisecond; }
    void AddSeconds(long s) { m_Value += static_cast<long long>(s) * CZVTimeInterval::Second; }

    CZVTimestamp& operator+=(CZVTimeInterval const& i)
    {
        m_Value += i.GetValue();
        return *this;
    }
    CZVTimestamp& operator-=(CZVTimeInterval const& i)
    {
        m_Value -= i.GetValue();
        return *this;
    }

    // Signed comparison of the values (all six operators).
    friend bool operator==(CZVTimestamp const&, CZVTimestamp const&) = default;
    friend auto operator<=>(CZVTimestamp const&, CZVTimestamp const&) = default;

    // Midnight of the date. False, value unchanged, when the year is outside
    // 1601..9999, the month outside 1..12 or the day 0 or past the month's end.
    bool SetDate(unsigned year, unsigned month, unsigned day);
    // SetDate, then adds the time of day; the time parts are not range-checked
    // (an hour of 25 runs into the next day).
    bool SetDateAndHHMM(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute);
    bool SetDateAndHHMMSSFFF(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                             unsigned second, unsigned millisecond);
    // 2012-04-13 00:00:00 plus n days.
    void SetBuildNumber(long n);

    // Calendar split; a negative value splits as 0 (1601-01-01 00:00:00.000).
    void GetTimestampStruct(TimestampStruct& out) const;
    static void GetTimestampStruct(long long value, TimestampStruct& out);

    // Moves the month (years) by n keeping the time of day; the day is cut to
    // the new month's length. False, value unchanged, when the year would
    // leave 1601..9999. n == 0 is true at once.
    bool AddMonths(long n);
    bool AddYears(long n);

    // Round to a whole multiple of i (which must not be 0). A value for which
    // rounding up would overflow (Never) stays as it is.
    void RoundUp(CZVTimeInterval const& i);
    void RoundDown(CZVTimeInterval const& i);
    // Unchanged (true) on 1 January 00:00:00.000 exactly; else 1 January
    // 00:00 of the next year (false when that year is past 9999).
    bool RoundUpToStartOfNextYear();

    // Convert in place between UTC and a zone's local time; a null zone
    // leaves the value unchanged.
    void ToLocalTime(CZVTimeZone const* zone);
    void ToUTC(CZVTimeZone const* zone);

    long long GetUnixTimeMicroSeconds() const;
    void SetUnixTimeMicroSeconds(long long us);
    void SetFromTimespec(timespec const& ts);
    void GetAsTimespec(timespec& ts) const;
    void SetFromTimeval(timeval const& tv);
    void GetAsTimeval(timeval& tv) const;

    // The poll/select time-out from this timestamp (now) to `earliest`:
    // null when earliest is Never; else &tv holding 0 when earliest is not
    // after now, or the difference rounded up to whole microseconds.
    timeval* GetSelectTimeout(long long earliest, timeval& tv) const;

    // "YYYY-MM-DD<separator>hh:mm:ss.fff" (year "****" above 9999) into buf,
    // which must hold 24 bytes. Returns the length (23).
    int ToText(char* buf, char separator) const;
    // "YYYY-MM-DD" into buf (24 bytes); returns buf.
    char* DateToText(char* buf) const;
    // "hh:mm:ss.fff" into buf (24 bytes); returns buf.
    char* TimeOfDayToText(char* buf) const;

    // Reads year[-month[-day[<any char>hour[:minute[:second[.milliseconds]]]]]]
    // and stops silently at the first character that does not fit. Missing
    // parts default to month 1, day 1, 0 for the rest. False, value
    // unchanged, when the date is not valid.
    bool ParseString(std::string const& text);

private:
    long long m_Value = 0;
};

static_assert(sizeof(CZVTimestamp) == 8, "a timestamp travels as its 8 bytes");

ZVPLATFORM_API CZVTimestamp operator+(CZVTimestamp const& t, CZVTimeInterval const& i);
ZVPLATFORM_API CZVTimestamp operator-(CZVTimestamp const& t, CZVTimeInterval const& i);
// First minus second.
ZVPLATFORM_API CZVTimeInterval operator-(CZVTimestamp const& a, CZVTimestamp const& b);
