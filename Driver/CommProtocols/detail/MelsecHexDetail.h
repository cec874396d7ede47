#pragma once

// The hexadecimal characters of the MELSEC ASCII formats: "0"-"9" and
// "A"-"F" only.
#include "AsciiControlCharacters.h"
#include "ZVChar.h"

namespace MelsecHexDetail {

using AsciiControlCharacters::ACK;
using AsciiControlCharacters::CR;
using AsciiControlCharacters::ENQ;
using AsciiControlCharacters::ETX;
using AsciiControlCharacters::LF;
using AsciiControlCharacters::NAK;
using AsciiControlCharacters::STX;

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
