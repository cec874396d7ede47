/*
 * Unpacks a 32-bit frame format into its fields and renders them as long or short text, both
 * sharing the same parity letter and stop bit count.
 */
#include "AutoDetectSerialFrameFormat.h"

#include "ZVString.h"

CAutoDetectSerialFrameFormat& CAutoDetectSerialFrameFormat::operator=(unsigned packed)
{
    // The cast drops bits 24-31; 0x080201 gives 8 data bits, even parity, two stop bits: "8E2".
    m_DataBits = static_cast<uint8_t>(packed >> 16);
    m_Parity = (packed >> 8) & 0xFF;
    m_TwoStopBits = packed & 0xFF;
    return *this;
}

char CAutoDetectSerialFrameFormat::GetParityLetter() const
{
    static char const letters[] = "NOEMS";
    return m_Parity < 5 ? letters[m_Parity] : '?';
}

void CAutoDetectSerialFrameFormat::GetModeString(char* buffer) const
{
    // Longest text, with three-digit data bits, is 24 characters plus terminator, within
    // ModeStringSize.
    zv_sprintf(buffer, ModeStringSize, "Data=%u Parity=%c Stop=%d", static_cast<unsigned>(m_DataBits),
               GetParityLetter(), GetStopBitCount());
}

void CAutoDetectSerialFrameFormat::GetAbbreviatedModeString(char* buffer) const
{
    zv_sprintf(buffer, ModeStringSize, "%u%c%d", static_cast<unsigned>(m_DataBits), GetParityLetter(),
               GetStopBitCount());
}
