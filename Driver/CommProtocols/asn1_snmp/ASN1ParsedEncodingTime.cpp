/*
 * Decodes the two ASN.1 time types into a UTC timestamp. The contents are copied into a fixed
 * buffer, and a cursor takes the fields from left to right. The zone offset is read and applied
 * last, so the timestamp may already be set when a syntax error is returned.
 */
#include "ASN1ParsedEncoding.h"

#include "IORxFrame.h"
#include "ZVTimestamp.h"

namespace {

// A cursor over the time text.
struct TimeText {
    char chars[256];
    unsigned int length = 0;
    unsigned int position = 0;

    bool AtDigit() const { return position < length && chars[position] >= '0' && chars[position] <= '9'; }
    // On failure the digits read so far stay consumed and value holds a partial number, so the
    // callers give up at once.
    bool Digits(unsigned int count, unsigned int& value)
    {
        value = 0;
        for (unsigned int i = 0; i < count; ++i) {
            if (!AtDigit())
                return false;
            value = value * 10 + static_cast<unsigned int>(chars[position++] - '0');
        }
        return true;
    }
    bool At(char c) const { return position < length && chars[position] == c; }
};

} // namespace

int ASN1ParsedEncoding::GetTimestamp(IORxFrame const& frame, CZVTimestamp& time) const
{
    if (m_TagNumber != 23 && m_TagNumber != 24)
        return TimeNotATimeType;
    TimeText t;
    t.length = m_DataLength < sizeof t.chars ? m_DataLength : sizeof t.chars;
    frame.GetBytes(m_DataOffset, t.length, reinterpret_cast<unsigned char*>(t.chars));

    unsigned int year, month, day, hour, minute, second = 0, millisecond = 0;
    if (m_TagNumber == 24) {
        if (!t.Digits(4, year))
            return TimeSyntaxError;
    } else {
        if (!t.Digits(2, year))
            return TimeSyntaxError;
        // Two-digit years land in 1970 to 2069: 70 gives 1970, while 69 gives 1969 and is moved to
        // 2069.
        year += 1900;
        if (year < 1970)
            year += 100;
    }
    if (!t.Digits(2, month) || !t.Digits(2, day) || !t.Digits(2, hour) || !t.Digits(2, minute))
        return TimeSyntaxError;
    if (t.AtDigit()) {
        if (!t.Digits(2, second))
            return TimeSyntaxError;
        if (t.At('.')) {
            ++t.position;
            unsigned int scale = 100;
            while (t.AtDigit()) {
                // Each digit weighs a tenth of the one before: .25 gives 200 + 50 = 250. From the
                // fourth digit on the scale is 0, so further digits are consumed without effect.
                millisecond += scale * static_cast<unsigned int>(t.chars[t.position++] - '0');
                scale /= 10;
            }
        }
    }
    // The calendar checks the date; the time of day is checked here, as the
    // calendar would carry an hour of 25 into the next day.
    if (hour > 23 || minute > 59 || second > 59 || !time.SetDateAndHHMMSSFFF(year, month, day, hour, minute, second, millisecond))
        return TimeInvalidFieldValue;
    if (t.At('+') || t.At('-')) {
        bool const ahead = t.At('+');
        ++t.position;
        unsigned int offsetHours, offsetMinutes;
        if (!t.Digits(2, offsetHours) || !t.Digits(2, offsetMinutes))
            return TimeSyntaxError;
        // A local time ahead of UTC is moved back: 12:00 with +0130 subtracts 5400 seconds and
        // gives 10:30.
        long long const minutes = static_cast<long long>(offsetHours) * 60 + offsetMinutes;
        time.AddSeconds(static_cast<long>(ahead ? -minutes * 60 : minutes * 60));
    }
    return TimeOk;
}
