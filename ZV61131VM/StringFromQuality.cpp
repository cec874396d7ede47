/*
 * Turns a 16-bit quality code into readable text kept inside the object. The constructor stores
 * the code, gets a static text from LookupQuality and formats it, with or without the number, into
 * the fixed buffer. LookupQuality chooses a group by the top two bits of the low byte and hands
 * over to that group's lookup, which matches the complete status value.
 */
#include "StringFromQuality.h"

#include <cstdint>
#include <cstdio>

namespace {

// The quality's low byte without its two limit bits.
unsigned StatusBits(short quality)
{
    // The cast to uint16_t keeps a negative short from being sign-extended. The mask then clears
    // bits 0 and 1, so 195 (0xC3) becomes 192 and reads as "Good".
    return static_cast<unsigned>(static_cast<uint16_t>(quality)) & 0xFCu;
}

} // namespace

CStringFromQuality::CStringFromQuality(short quality, bool textOnly) : m_Quality(quality)
{
    char const* text = LookupQuality();
    if (textOnly)
        std::snprintf(m_Text, sizeof(m_Text), "%s", text);
    else
        std::snprintf(m_Text, sizeof(m_Text), "%hu (%s)", static_cast<unsigned short>(quality), text);
}

char const* CStringFromQuality::LookupQuality() const
{
    switch (StatusBits(m_Quality) & 0xC0u) {
    case 0x00:
        return LookupBadQuality();
    case 0x40:
        return LookupUncertainQuality();
    case 0xC0:
        return LookupGoodQuality();
    default:
        // Reached for group 0x80 alone, for example quality 128.
        return "Unknown";
    }
}

// Expects a quality of the bad group; called directly for 192 it ends in the default text.
char const* CStringFromQuality::LookupBadQuality() const
{
    switch (StatusBits(m_Quality)) {
    case 0:
        return "Bad";
    case 4:
        return "Bad, configuration error";
    case 8:
        return "Bad, not connected";
    case 12:
        return "Bad, device failure";
    case 16:
        return "Bad, sensor failure";
    case 20:
        return "Bad, last known";
    case 24:
        return "Bad, communication failure";
    case 28:
        return "Bad, out of service";
    case 32:
        return "Bad, waiting for initial data";
    default:
        return "Bad, unknown/invalid status";
    }
}

char const* CStringFromQuality::LookupUncertainQuality() const
{
    switch (StatusBits(m_Quality)) {
    case 64:
        return "Uncertain";
    case 68:
        return "Uncertain, last usable value";
    case 80:
        return "Uncertain, sensor calibration error";
    case 84:
        return "Uncertain, engineering units exceeded";
    case 88:
        return "Uncertain, sub-normal";
    default:
        return "Uncertain, unknown/invalid status";
    }
}

char const* CStringFromQuality::LookupGoodQuality() const
{
    switch (StatusBits(m_Quality)) {
    case 192:
        return "Good";
    case 216:
        return "Good, local override";
    default:
        return "Good, unknown/invalid status";
    }
}
