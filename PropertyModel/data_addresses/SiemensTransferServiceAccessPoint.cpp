/*
 * Holds a TSAP as a byte array with a length and converts it from and to dotted hexadecimal text.
 * ParseTsapValues empties the array and appends through AddValue, so a failed parse leaves the
 * values read until then.
 */
#include "SiemensTransferServiceAccessPoint.h"

#include "UnicodeCharacter.h"

#include <cstring>

bool SiemensTransferServiceAccessPoint::SetData(unsigned char const* bytes, unsigned int length)
{
    if (length == 0 || length > MaxLength)
        return false;
    std::memcpy(m_Data, bytes, length);
    m_Length = length;
    return true;
}

bool SiemensTransferServiceAccessPoint::AddValue(char const*& p)
{
    char const* q = p;
    unsigned int value = 0;
    for (UnicodeCharacter c(static_cast<unsigned char>(*q)); c.IsASCIIHexDigit();
         c.SetCodePoint(static_cast<unsigned char>(*++q))) {
        value = value * 16 + static_cast<unsigned int>(c.GetHexDigitValue());
        // Testing after each digit keeps value from overflowing however long the text is: "0001"
        // gives 1, "102" fails.
        if (value > 0xFF)
            return false;
    }
    if (m_Length == MaxLength)
        return false;
    m_Data[m_Length++] = static_cast<unsigned char>(value);
    // The caller's pointer moves only on success.
    p = q;
    return true;
}

bool SiemensTransferServiceAccessPoint::ParseTsapValues(char const*& p)
{
    m_Length = 0;
    char const* const start = p;
    if (!AddValue(p))
        return false;
    while (*p == '.') {
        ++p;
        if (!AddValue(p))
            return false;
    }
    // AddValue accepts a missing value as 0 without advancing, so ".5" reads as 0 and 5; only an
    // unmoved pointer reveals that there was nothing to read.
    return p != start;
}

bool SiemensTransferServiceAccessPoint::ParseTsap(char const* text)
{
    char const* p = text;
    return ParseTsapValues(p) && *p == '\0';
}

char* SiemensTransferServiceAccessPoint::ToString(char* buffer) const
{
    char* out = buffer;
    *out = '\0';
    for (unsigned int i = 0; i < m_Length; ++i) {
        if (i > 0)
            *out++ = '.';
        static char const digits[] = "0123456789ABCDEF";
        *out++ = digits[m_Data[i] >> 4];
        *out++ = digits[m_Data[i] & 0xF];
    }
    *out = '\0';
    return buffer;
}

bool SiemensTransferServiceAccessPoint::operator==(SiemensTransferServiceAccessPoint const& other) const
{
    // Only the bytes in use are compared, as those beyond m_Length may remain from an earlier,
    // longer value.
    return m_Length == other.m_Length && std::memcmp(m_Data, other.m_Data, m_Length) == 0;
}
