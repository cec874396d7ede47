/*
 * Splits a 16-bit PLC status into a major code (low byte) and a minor code (high byte) and words
 * the major one: 0x0105 gives major 5, "Service Request Error", and minor 1.
 */
#include "GEFanucStatusCode.h"

#include "ZVString.h"

namespace {

char const* const g_MajorTexts[] = {
    "Success",
    "Illegal Service Request",
    "Insufficient Privilege",
    "** Unknown **",
    "Protocol Sequence Error",
    "Service Request Error",
    "Illegal Mailbox Type",
    "The PLC CPU's Service Request Queue is full",
};

} // namespace

GEFanucStatusCode::GEFanucStatusCode(uint16_t status)
    : m_Major(static_cast<uint8_t>(status & 0xFF)), m_Minor(static_cast<uint8_t>(status >> 8))
{
}

char const* GEFanucStatusCode::GetMajorCodeText(uint8_t major)
{
    // Codes from 8 up lie beyond the table and read like code 3.
    return major < sizeof g_MajorTexts / sizeof g_MajorTexts[0] ? g_MajorTexts[major] : "** Unknown **";
}

void GEFanucStatusCode::GetErrorText(std::string& text) const
{
    char buffer[TextSize];
    zv_sprintf_with_elipsis(buffer, sizeof buffer, "Status Code %02X - %s", m_Major, GetMajorCodeText(m_Major));
    text = buffer;
}
