#pragma once

// The hexadecimal characters of the MELSEC ASCII formats: "0"-"9" and
// "A"-"F" only.
#include "ZVChar.h"

namespace MelsecHexDetail {

constexpr unsigned char STX = 0x02;
constexpr unsigned char ETX = 0x03;
constexpr unsigned char ENQ = 0x05;
constexpr unsigned char ACK = 0x06;
constexpr unsigned char LF = 0x0A;
constexpr unsigned char CR = 0x0D;
constexpr unsigned char NAK = 0x15;

// The digit's value, or -1 (also for "a"-"f").
inline int HexDigit(unsigned char c)
{
    return CZVChar::IsChar(c, CZVChar::LowerCaseLetter) ? -1 : CZVChar::HexDigitValue(c);
}

// The value of count digits at bytes, or -1 when one is no digit.
inline long HexValue(unsigned char const* bytes, unsigned int count)
{
    long value = 0;
    for (unsigned int i = 0; i < count; ++i) {
        int const d = HexDigit(bytes[i]);
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

} // namespace MelsecHexDetail
