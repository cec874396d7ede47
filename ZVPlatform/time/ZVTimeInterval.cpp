/*
 * Splits a signed 100-ns duration into days down to milliseconds, formats it as text and hands out
 * shared constants for common lengths. The text is built from the split, so both truncate alike.
 * The constants are function-local statics returned by reference.
 */
#include "ZVTimeInterval.h"

#include "ZVString.h"

#include <cstring>

void CZVTimeInterval::GetIntervalStruct(IntervalStruct& out) const
{
    out.Negative = m_Value < 0;
    // Unsigned negation keeps the most negative value representable.
    uint64_t rest = out.Negative ? 0 - static_cast<uint64_t>(m_Value) : static_cast<uint64_t>(m_Value);
    // Each remainder feeds the next smaller unit, so the order must stay largest first:
    // 937840050000 gives 1 day, 2 h, 3 min, 4 s, 5 ms.
    out.Days = static_cast<uint32_t>(rest / Day);
    rest %= Day;
    out.Hours = static_cast<uint32_t>(rest / Hour);
    rest %= Hour;
    out.Minutes = static_cast<uint32_t>(rest / Minute);
    rest %= Minute;
    out.Seconds = static_cast<uint32_t>(rest / Second);
    rest %= Second;
    // Anything below a millisecond is dropped while Negative stays set, so -5000 prints as
    // "-00:00.000".
    out.Milliseconds = static_cast<uint32_t>(rest / Millisecond);
}

int CZVTimeInterval::ToText(char* buf) const
{
    // The longest text takes 23 bytes: sign, 8 day digits (at most 10675199), space, 12 for the
    // time and the terminator.
    constexpr unsigned size = 25;
    IntervalStruct s;
    GetIntervalStruct(s);
    char const* sign = s.Negative ? "-" : "";
    unsigned n;
    if (s.Days != 0)
        n = zv_sprintf(buf, size, "%s%u %02u:%02u:%02u.%03u", sign, s.Days, s.Hours, s.Minutes, s.Seconds,
                       s.Milliseconds);
    else if (s.Hours != 0)
        n = zv_sprintf(buf, size, "%s%02u:%02u:%02u.%03u", sign, s.Hours, s.Minutes, s.Seconds, s.Milliseconds);
    else
        n = zv_sprintf(buf, size, "%s%02u:%02u.%03u", sign, s.Minutes, s.Seconds, s.Milliseconds);
    return n < size ? static_cast<int>(n) : static_cast<int>(strlen(buf));
}

CZVTimeInterval const& CZVTimeInterval::Zero()
{
    static CZVTimeInterval const value(0);
    return value;
}

CZVTimeInterval const& CZVTimeInterval::OneMillisecond()
{
    static CZVTimeInterval const value(Millisecond);
    return value;
}

CZVTimeInterval const& CZVTimeInterval::OneSecond()
{
    static CZVTimeInterval const value(Second);
    return value;
}

CZVTimeInterval const& CZVTimeInterval::OneMinute()
{
    static CZVTimeInterval const value(Minute);
    return value;
}

CZVTimeInterval const& CZVTimeInterval::OneHour()
{
    static CZVTimeInterval const value(Hour);
    return value;
}

CZVTimeInterval const& CZVTimeInterval::OneDay()
{
    static CZVTimeInterval const value(Day);
    return value;
}

CZVTimeInterval const& CZVTimeInterval::OneWeek()
{
    static CZVTimeInterval const value(Week);
    return value;
}
