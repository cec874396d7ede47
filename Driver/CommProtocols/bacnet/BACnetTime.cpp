/*
 * Converts a BACnet time between its four wire bytes, the logic's milliseconds since midnight and
 * printed text. The four bytes in m_Fields are kept in wire order.
 */
#include "BACnetTime.h"

#include "BACnetTag.h"
#include "IORxFrame.h"
#include "TextOutput.h"

#include <cstring>

BACnetTime::BACnetTime() { std::memset(m_Fields, Unspecified, sizeof m_Fields); }

bool BACnetTime::SetFromBACnetTag(IORxFrame const& frame, BACnetTag const& tag)
{
    if (tag.m_ContentLength != sizeof m_Fields)
        return false;
    frame.GetBytes(tag.m_ContentOffset, sizeof m_Fields, m_Fields);
    return true;
}

void BACnetTime::SetFromVMTimeOfDay(unsigned ms)
{
    // Each step takes the whole units and leaves the rest: 45296780 ms gives 12, 34, 56 and 78.
    // Milliseconds below a full hundredth are dropped. ms must be below 86400000 for an hour of 0
    // to 23.
    m_Fields[0] = static_cast<unsigned char>(ms / 3600000u);
    ms %= 3600000u;
    m_Fields[1] = static_cast<unsigned char>(ms / 60000u);
    ms %= 60000u;
    m_Fields[2] = static_cast<unsigned char>(ms / 1000u);
    m_Fields[3] = static_cast<unsigned char>(ms % 1000u / 10u);
}

unsigned BACnetTime::GetAsVMTimeOfDay() const
{
    auto field = [this](int i) -> unsigned { return m_Fields[i] == Unspecified ? 0u : m_Fields[i]; };
    return field(0) * 3600000u + field(1) * 60000u + field(2) * 1000u + field(3) * 10u;
}

void BACnetTime::PrintTime(CTextOutput& text) const
{
    for (int i = 0; i <= 2; ++i) {
        char const* separator = i == 0 ? "" : ":";
        if (m_Fields[i] == Unspecified)
            text.Print("%s**", separator);
        else
            text.Print("%s%02u", separator, static_cast<unsigned>(m_Fields[i]));
    }
    // Without hundredths the text ends after the seconds, with no dot.
    if (m_Fields[3] != Unspecified)
        text.Print(".%02d", static_cast<int>(m_Fields[3]));
}
