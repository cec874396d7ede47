/*
 * Turns 100-ns counts since 1601 into calendar parts and text, and back. Setters check the date
 * first and then store one new count, so a refused date leaves the old value in place. Month and
 * year arithmetic, rounding to a year and the text output split the count with GetTimestampStruct;
 * AddMonths, AddYears and ParseString then rebuild it through SetDateAndHHMMSSFFF. Conversions to
 * and from Unix time shift by UnixEpoch and rescale the units, while zone conversions are handed
 * to CZVTimeZone.
 */
#include "ZVTimestamp.h"

#include "ZVString.h"
#include "ZVTimeZone.h"
#include "detail/ZVCalendar.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/time.h>
#include <time.h>

using namespace zvcalendar;

namespace {

bool IsValidDate(unsigned year, unsigned month, unsigned day)
{
    // The order matters: DaysInMonth is asked only once the month is known to be 1..12.
    return year >= kMinYear && year <= kMaxYear && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

// The year part of the text forms: four digits, or "****" past 9999.
void YearText(unsigned year, char (&out)[12])
{
    // Never falls far beyond year 9999, so it prints with the stars; they are four characters like
    // a normal year and keep the columns aligned.
    if (year > kMaxYear)
        zv_strcpy(out, sizeof out, "****");
    else
        zv_sprintf(out, sizeof out, "%04u", year);
}

// A result of size or more means the text was cut, so the length is counted from what is really in
// buf.
int TextLength(unsigned result, char const* buf, unsigned size)
{
    return result < size ? static_cast<int>(result) : static_cast<int>(strlen(buf));
}

// value as "%0<width>u" prints it.
char* PutNumber(char* out, unsigned value, unsigned width)
{
    // Digits come out lowest first and are then copied in reverse after the zero padding: 7 with
    // width 3 gives "007". The do loop makes 0 yield one digit, and width is only a minimum.
    // Twelve places hold the ten digits of the largest 32-bit value. No NUL is written; the
    // returned pointer is where the next character goes.
    char digits[12];
    unsigned n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (unsigned i = n; i < width; ++i)
        *out++ = '0';
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

} // namespace

void CZVTimestamp::SetUTC()
{
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) == 0) {
        SetFromTimespec(ts);
        return;
    }
    timeval tv{};
    if (gettimeofday(&tv, nullptr) == 0)
        SetFromTimeval(tv);
}

CZVTimestamp CZVTimestamp::UTCNow()
{
    // Starts at 0, so if neither clock can be read the result is 0 (1601), not a random value.
    CZVTimestamp now;
    now.SetUTC();
    return now;
}

bool CZVTimestamp::SetDate(unsigned year, unsigned month, unsigned day)
{
    if (!IsValidDate(year, month, day))
        return false;
    m_Value = DateValue(year, month, day);
    return true;
}

bool CZVTimestamp::SetDateAndHHMM(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute)
{
    return SetDateAndHHMMSSFFF(year, month, day, hour, minute, 0, 0);
}

bool CZVTimestamp::SetDateAndHHMMSSFFF(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                       unsigned second, unsigned millisecond)
{
    // Checked before m_Value is touched; AddMonths, AddYears and ParseString rely on this to leave
    // the value unchanged on failure.
    if (!IsValidDate(year, month, day))
        return false;
    // The time parts are not range-checked; unsigned arithmetic keeps absurd
    // parts well-defined (they wrap instead of overflowing).
    uint64_t v = static_cast<uint64_t>(DateValue(year, month, day));
    v += uint64_t(hour) * uint64_t(CZVTimeInterval::Hour);
    v += uint64_t(minute) * uint64_t(CZVTimeInterval::Minute);
    v += uint64_t(second) * uint64_t(CZVTimeInterval::Second);
    v += uint64_t(millisecond) * uint64_t(CZVTimeInterval::Millisecond);
    m_Value = static_cast<long long>(v);
    return true;
}

void CZVTimestamp::SetBuildNumber(long n)
{
    // The base is a whole number of days (150217 since 1601), so the result is a midnight for any
    // n; a negative n counts back.
    m_Value = 129787488000000000LL + static_cast<long long>(n) * kDay;
}

void CZVTimestamp::GetTimestampStruct(TimestampStruct& out) const
{
    GetTimestampStruct(m_Value, out);
}

void CZVTimestamp::GetTimestampStruct(long long value, TimestampStruct& out)
{
    if (value < 0)
        value = 0;
    long long days = value / kDay;
    out.DayOfWeek = static_cast<uint32_t>((days + 1) % 7); // 1601-01-01 was a Monday

    // Peels off blocks of 400, 100, 4 and 1 years (146097, 36524, 1461 and 365 days). Because the
    // count starts in 1601, the leap year is the last year of its block, and the extra day is the
    // last day of the block.
    long long q400 = days / 146097;
    long long r = days % 146097;
    long long q100 = r / 36524;
    long long r100;
    // Only the last day of a 400-year block gets here. For 31 December 2000, r is 146096 and r /
    // 36524 is 4, though only centuries 0..3 exist. It is put back into century 3 with r100 =
    // 36524.
    if (q100 == 4) {
        q100 = 3;
        r100 = r - 109572;
    } else {
        r100 = r % 36524;
    }
    long long q4 = r100 / 1461;
    long long r4 = r100 - 1461 * q4;
    long long q1 = r4 / 365;
    long long dayOfYear;
    // Same correction for day 366 of a leap year: 31 December 1604 has r4 = 1460, which would give
    // year 4 of 0..3. It becomes the fourth year, day 365 counted from zero.
    if (q1 == 4) {
        q1 = 3;
        dayOfYear = 365;
    } else {
        dayOfYear = r4 - 365 * q1;
    }
    out.Year = static_cast<uint32_t>(kMinYear + 400 * q400 + 100 * q100 + 4 * q4 + q1);
    out.DayOfYear = static_cast<uint32_t>(dayOfYear);

    uint16_t const* before = kDaysBeforeMonth[IsLeapYear(out.Year) ? 1 : 0];
    unsigned month = 1;
    // before[month] is the number of days ahead of the following month, so the loop stops at the
    // month holding the day. Day 59 is 29 February in a leap year (59 - 31 + 1) but 1 March in a
    // common year.
    while (month <= 11 && before[month] <= dayOfYear)
        ++month;
    out.Month = month;
    out.Day = static_cast<uint32_t>(dayOfYear - before[month - 1] + 1);

    // Units below a millisecond are dropped here, so a value rebuilt from these parts is a whole
    // number of milliseconds.
    long long msOfDay = (value - days * kDay) / CZVTimeInterval::Millisecond;
    out.MillisecondOfDay = static_cast<uint32_t>(msOfDay);
    out.Hour = static_cast<uint32_t>(msOfDay / 3600000);
    out.Minute = static_cast<uint32_t>(msOfDay / 60000 % 60);
    out.Second = static_cast<uint32_t>(msOfDay / 1000 % 60);
    out.Millisecond = static_cast<uint32_t>(msOfDay % 1000);
}

bool CZVTimestamp::AddMonths(long n)
{
    if (n == 0)
        return true;
    TimestampStruct s;
    GetTimestampStruct(s);
    // Division truncates toward zero, so n % 12 has the sign of n and one correction by 12 is
    // enough. January 2024 with n = -14 gives years -1 and month -1, which becomes month 11 and
    // years -2: November 2022.
    long long years = n / 12;
    long long month = static_cast<long long>(s.Month) + n % 12;
    if (month >= 13) {
        month -= 12;
        ++years;
    } else if (month < 1) {
        month += 12;
        --years;
    }
    long long year = static_cast<long long>(s.Year) + years;
    if (year < kMinYear || year > kMaxYear)
        return false;
    unsigned day = s.Day;
    // The length is taken from the target year, so 31 January plus one month is 29 February in
    // 2024 and 28 February in 2023.
    unsigned length = DaysInMonth(static_cast<unsigned>(year), static_cast<unsigned>(month));
    if (day > length)
        day = length;
    return SetDateAndHHMMSSFFF(static_cast<unsigned>(year), static_cast<unsigned>(month), day, s.Hour, s.Minute,
                               s.Second, s.Millisecond);
}

bool CZVTimestamp::AddYears(long n)
{
    if (n == 0)
        return true;
    TimestampStruct s;
    GetTimestampStruct(s);
    long long year = static_cast<long long>(s.Year) + n;
    // Tested while still signed; the cast to unsigned below would turn a negative year into a huge
    // one.
    if (year < kMinYear || year > kMaxYear)
        return false;
    unsigned day = s.Day;
    // 29 February 2024 plus one year becomes 28 February 2025, while plus four years keeps the
    // 29th.
    if (s.Month == 2 && day == 29 && !IsLeapYear(static_cast<unsigned>(year)))
        day = 28;
    return SetDateAndHHMMSSFFF(static_cast<unsigned>(year), s.Month, day, s.Hour, s.Minute, s.Second,
                               s.Millisecond);
}

void CZVTimestamp::RoundUp(CZVTimeInterval const& i)
{
    long long sum;
    // Adding one less than the interval before the truncating division moves 21 up to 30 for an
    // interval of 10 but keeps 20 at 20.
    if (__builtin_add_overflow(m_Value, i.GetValue() - 1, &sum))
        return;
    m_Value = sum / i.GetValue() * i.GetValue();
}

void CZVTimestamp::RoundDown(CZVTimeInterval const& i)
{
    m_Value = m_Value / i.GetValue() * i.GetValue();
}

bool CZVTimestamp::RoundUpToStartOfNextYear()
{
    TimestampStruct s;
    GetTimestampStruct(s);
    // The year is tested first so that DateValue is not asked for a year past 9999. From within
    // 9999, SetDate refuses 10000 and the value stays.
    if (s.Year <= kMaxYear && m_Value == DateValue(s.Year, 1, 1))
        return true;
    return SetDate(s.Year + 1, 1, 1);
}

void CZVTimestamp::ToLocalTime(CZVTimeZone const* zone)
{
    if (zone)
        m_Value = zone->ToLocalTime(m_Value);
}

void CZVTimestamp::ToUTC(CZVTimeZone const* zone)
{
    if (zone)
        m_Value = zone->ToUTC(m_Value);
}

long long CZVTimestamp::GetUnixTimeMicroSeconds() const
{
    // Ten units make a microsecond; the remainder is cut off, so a round trip through microseconds
    // can lose up to 9 units.
    return (m_Value - UnixEpoch) / 10;
}

void CZVTimestamp::SetUnixTimeMicroSeconds(long long us)
{
    m_Value = us * 10 + UnixEpoch;
}

void CZVTimestamp::SetFromTimespec(timespec const& ts)
{
    m_Value = static_cast<long long>(ts.tv_sec) * CZVTimeInterval::Second + ts.tv_nsec / 100 + UnixEpoch;
}

void CZVTimestamp::GetAsTimespec(timespec& ts) const
{
    long long d = m_Value - UnixEpoch;
    // From 1970 on, 15000000 units past the epoch split into 1 second and 5000000 units, which is
    // 500000000 ns.
    long long seconds = d / CZVTimeInterval::Second;
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((d - seconds * CZVTimeInterval::Second) * 100);
}

void CZVTimestamp::SetFromTimeval(timeval const& tv)
{
    m_Value = static_cast<long long>(tv.tv_sec) * CZVTimeInterval::Second + static_cast<long long>(tv.tv_usec) * 10 +
              UnixEpoch;
}

void CZVTimestamp::GetAsTimeval(timeval& tv) const
{
    long long d = m_Value - UnixEpoch;
    long long seconds = d / CZVTimeInterval::Second;
    tv.tv_sec = static_cast<time_t>(seconds);
    tv.tv_usec = static_cast<suseconds_t>((d - seconds * CZVTimeInterval::Second) / 10);
}

timeval* CZVTimestamp::GetSelectTimeout(long long earliest, timeval& tv) const
{
    // Must come before the comparison, as Never would otherwise be treated as a very distant
    // deadline. select() takes a null time-out as a wait without limit.
    if (earliest == Never)
        return nullptr;
    if (earliest <= m_Value) {
        tv.tv_sec = 0;
        tv.tv_usec = 0;
        return &tv;
    }
    long long diff;
    // The difference can only overflow when this timestamp is negative; it is then held at the
    // maximum.
    if (__builtin_sub_overflow(earliest, m_Value, &diff))
        diff = LLONG_MAX;
    // Rounded up so that the wait does not end before earliest: 25 units become 3 microseconds.
    // Rounding down would turn a remainder under 10 units into a zero wait and make a waiting loop
    // spin.
    long long us = diff / 10 + (diff % 10 != 0 ? 1 : 0);
    long long seconds = us / 1000000;
    if (seconds > static_cast<long long>(INT32_MAX))
        seconds = INT32_MAX; // keeps time_t in range on 32-bit targets; a wait this long is for ever anyway
    tv.tv_sec = static_cast<time_t>(seconds);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
    return &tv;
}

int CZVTimestamp::ToText(char* buf, char separator) const
{
    // 23 characters and the NUL. The caller's buffer size is not passed in, so buf must really be
    // this large.
    constexpr unsigned size = 24;
    TimestampStruct s;
    GetTimestampStruct(s);
    // "%s-%02u-%02u%c%02u:%02u:%02u.%03u" (year, month, day, separator,
    // hour, minute, second, millisecond) put together by hand: event lines
    // print one for every event. Cut to the buffer as zv_sprintf cuts it.
    char text[64];
    char* p = text;
    if (s.Year > kMaxYear) {
        std::memcpy(p, "****", 4);
        p += 4;
    } else {
        p = PutNumber(p, s.Year, 4);
    }
    *p++ = '-';
    p = PutNumber(p, s.Month, 2);
    *p++ = '-';
    p = PutNumber(p, s.Day, 2);
    *p++ = separator;
    p = PutNumber(p, s.Hour, 2);
    *p++ = ':';
    p = PutNumber(p, s.Minute, 2);
    *p++ = ':';
    p = PutNumber(p, s.Second, 2);
    *p++ = '.';
    p = PutNumber(p, s.Millisecond, 3);
    auto const length = static_cast<unsigned>(p - text);
    // One byte is kept back for the NUL. A four-character year gives length 23, so the whole text
    // fits.
    unsigned const kept = std::min(length, size - 1);
    std::memcpy(buf, text, kept);
    buf[kept] = '\0';
    return TextLength(length, buf, size);
}

char* CZVTimestamp::DateToText(char* buf) const
{
    TimestampStruct s;
    GetTimestampStruct(s);
    char year[12];
    YearText(s.Year, year);
    zv_sprintf(buf, 24, "%s-%02u-%02u", year, s.Month, s.Day);
    return buf;
}

char* CZVTimestamp::TimeOfDayToText(char* buf) const
{
    TimestampStruct s;
    GetTimestampStruct(s);
    zv_sprintf(buf, 24, "%02u:%02u:%02u.%03u", s.Hour, s.Minute, s.Second, s.Millisecond);
    return buf;
}

bool CZVTimestamp::ParseString(std::string const& text)
{
    // Parts in text order and the character that must precede each one;
    // 0 stands for "any one character".
    static constexpr char kSeparators[7] = {'\0', '-', '-', 0, ':', ':', '.'};
    // The defaults for parts the text leaves out. Year 0 is not a valid date, so empty text or
    // text without a leading number fails in the final call.
    long parts[7] = {0, 1, 1, 0, 0, 0, 0};
    char const* p = text.c_str();
    for (int i = 0; i < 7; ++i) {
        if (i > 0) {
            // Tested before the step over the separator, since the "any one character" case would
            // otherwise step past the terminating NUL.
            if (*p == '\0')
                break;
            if (kSeparators[i] != 0 && *p != kSeparators[i])
                break;
            ++p;
        }
        char* end = nullptr;
        // strtol sets errno on overflow but does not reset it on success, so an old ERANGE would
        // reject a good number.
        errno = 0;
        long v = strtol(p, &end, 10);
        // No number after the separator ends the parse and keeps the default: "2024-xx" reads as 1
        // January 2024.
        if (end == p)
            break;
        // A part that no unsigned field can hold (negative, or cut down by
        // the conversion) makes the text invalid rather than wrapping into
        // a valid-looking date.
        if (errno == ERANGE || v < 0 || static_cast<unsigned long>(v) > UINT32_MAX)
            return false;
        parts[i] = v;
        p = end;
    }
    // The date is checked here but the time parts are not, so "2024-03-05 25:00" reads as 01:00 on
    // 6 March.
    return SetDateAndHHMMSSFFF(static_cast<unsigned>(parts[0]), static_cast<unsigned>(parts[1]),
                               static_cast<unsigned>(parts[2]), static_cast<unsigned>(parts[3]),
                               static_cast<unsigned>(parts[4]), static_cast<unsigned>(parts[5]),
                               static_cast<unsigned>(parts[6]));
}

CZVTimestamp operator+(CZVTimestamp const& t, CZVTimeInterval const& i)
{
    return CZVTimestamp(t.GetValue() + i.GetValue());
}

CZVTimestamp operator-(CZVTimestamp const& t, CZVTimeInterval const& i)
{
    return CZVTimestamp(t.GetValue() - i.GetValue());
}

// Negative when a is the earlier one. It is elapsed time only if both hold UTC, as nothing in the
// values tells UTC from local time.
CZVTimeInterval operator-(CZVTimestamp const& a, CZVTimestamp const& b)
{
    return CZVTimeInterval(a.GetValue() - b.GetValue());
}
