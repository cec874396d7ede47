#pragma once

// A signed duration in 100-ns units, the unit of every timestamp in the
// system. A plain 8-byte value: copyable, no virtual functions, and written
// as its 8 bytes wherever it is stored or sent.
#include "ZVPlatformExport.h"

#include <compare>
#include <cstdint>

class ZVPLATFORM_API CZVTimeInterval {
public:
    // Durations in 100-ns units.
    static constexpr long long Millisecond = 10000LL;
    static constexpr long long Second = 10000000LL;
    static constexpr long long Minute = 600000000LL;
    static constexpr long long Hour = 36000000000LL;
    static constexpr long long Day = 864000000000LL;
    static constexpr long long Week = 6048000000000LL;

    // The split of the absolute value; Negative tells the sign.
    struct IntervalStruct {
        bool Negative;
        uint32_t Days;
        uint32_t Hours;
        uint32_t Minutes;
        uint32_t Seconds;
        uint32_t Milliseconds;
    };

    CZVTimeInterval() = default;
    CZVTimeInterval(long long value) : m_Value(value) {}

    long long GetValue() const { return m_Value; }
    // Whole milliseconds, truncated toward zero.
    long long GetMilliseconds() const { return m_Value / Millisecond; }
    // Sets the interval from a logic-time duration in milliseconds.
    void SetVMTime(long long ms) { m_Value = ms * Millisecond; }

    CZVTimeInterval& operator+=(CZVTimeInterval const& other)
    {
        m_Value += other.m_Value;
        return *this;
    }
    CZVTimeInterval& operator*=(int factor)
    {
        m_Value *= factor;
        return *this;
    }
    CZVTimeInterval& operator*=(long long factor)
    {
        m_Value *= factor;
        return *this;
    }
    // Truncates toward zero; the divisor must not be 0.
    CZVTimeInterval& operator/=(int divisor)
    {
        m_Value /= divisor;
        return *this;
    }

    // Signed comparison of the values (all six operators).
    friend bool operator==(CZVTimeInterval const&, CZVTimeInterval const&) = default;
    friend auto operator<=>(CZVTimeInterval const&, CZVTimeInterval const&) = default;

    void GetIntervalStruct(IntervalStruct& out) const;

    // Writes "[-][D HH:|HH:]MM:SS.FFF" (the day and hour parts only when
    // needed) into buf, which must hold 25 bytes. Returns the text length.
    int ToText(char* buf) const;

    // Process-wide constants, created on first use (thread-safe).
    static CZVTimeInterval const& Zero();
    static CZVTimeInterval const& OneMillisecond();
    static CZVTimeInterval const& OneSecond();
    static CZVTimeInterval const& OneMinute();
    static CZVTimeInterval const& OneHour();
    static CZVTimeInterval const& OneDay();
    static CZVTimeInterval const& OneWeek();

private:
    long long m_Value = 0;
};

static_assert(sizeof(CZVTimeInterval) == 8, "an interval travels as its 8 bytes");
