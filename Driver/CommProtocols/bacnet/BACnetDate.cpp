/*
 * Holds the four bytes of a BACnet date and converts them to and from a day count, leaving the
 * calendar arithmetic to CZVTimestamp. Bytes taken from a tag are stored without a range check;
 * whether they form a real date is decided only when GetAsVMDate converts them. The day of week is
 * derived when a day count is stored and ignored on the way back.
 */
#include "BACnetDate.h"

#include "BACnetTag.h"
#include "IORxFrame.h"
#include "TextOutput.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"

#include <cstring>

namespace {

// The last day a BACnet date holds (year field 254).
constexpr unsigned kLastYear = 1900 + 254;

} // namespace

BACnetDate::BACnetDate() { std::memset(m_Fields, Unspecified, sizeof m_Fields); }

bool BACnetDate::SetFromBACnetTag(IORxFrame const& frame, BACnetTag const& tag)
{
    if (tag.m_ContentLength != sizeof m_Fields)
        return false;
    frame.GetBytes(tag.m_ContentOffset, sizeof m_Fields, m_Fields);
    return true;
}

void BACnetDate::SetFromVMDate(unsigned days)
{
    CZVTimestamp last;
    last.SetDate(kLastYear, 12, 31);
    long long const lastDay = last.GetValue() / CZVTimeInterval::Day;
    // Beyond the last day the timestamp would also overflow.
    long long const clamped = static_cast<long long>(days) > lastDay ? lastDay : static_cast<long long>(days);
    CZVTimestamp::TimestampStruct fields;
    CZVTimestamp(clamped * CZVTimeInterval::Day).GetTimestampStruct(fields);
    // The fixed fields are 1900-01-01, which was a Monday, hence day of week 1.
    if (fields.Year < 1900) {
        m_Fields[0] = 0;
        m_Fields[1] = 1;
        m_Fields[2] = 1;
        m_Fields[3] = 1;
        return;
    }
    // The clamp above limits the year field to 254, so it cannot collide with Unspecified; 2024 is
    // stored as 124.
    m_Fields[0] = static_cast<unsigned char>(fields.Year - 1900);
    m_Fields[1] = static_cast<unsigned char>(fields.Month);
    m_Fields[2] = static_cast<unsigned char>(fields.Day);
    // The timestamp counts Sunday as 0 where BACnet uses 7; the other days have the same number in
    // both.
    m_Fields[3] = static_cast<unsigned char>(fields.DayOfWeek == 0 ? 7 : fields.DayOfWeek);
}

unsigned BACnetDate::GetAsVMDate() const
{
    // Returning 0 is unambiguous: day 0 lies in 1601, and the year field cannot express a year
    // before 1900.
    if (m_Fields[0] == Unspecified || m_Fields[1] == Unspecified || m_Fields[2] == Unspecified)
        return 0;
    CZVTimestamp date;
    if (!date.SetDate(1900u + m_Fields[0], m_Fields[1], m_Fields[2]))
        return 0;
    return static_cast<unsigned>(date.GetValue() / CZVTimeInterval::Day);
}

void BACnetDate::PrintDate(CTextOutput& text) const
{
    if (m_Fields[0] == Unspecified)
        text.Print("****");
    else
        text.Print("%u", 1900u + m_Fields[0]);
    for (int i = 1; i <= 2; ++i) {
        if (m_Fields[i] == Unspecified)
            text.Print("-**");
        else
            text.Print("-%02u", static_cast<unsigned>(m_Fields[i]));
    }
    if (m_Fields[3] != Unspecified)
        text.Print(" (%d)", static_cast<int>(m_Fields[3]));
}
