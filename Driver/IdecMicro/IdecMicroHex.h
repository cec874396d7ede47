#pragma once

// The hexadecimal digits IDEC frames carry numbers in: upper-case digits
// out, either case in. A character that is no hex digit counts as 0, as
// the link layer reads them.
#include <cstdint>

class IOTxFrameBuffer;

namespace IdecMicroHex {

inline uint8_t DigitValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<uint8_t>(c - 'a' + 10);
    return 0;
}

// The byte of the two digits at p.
inline uint8_t DecodeByte(uint8_t const* p)
{
    return static_cast<uint8_t>(DigitValue(p[0]) << 4 | DigitValue(p[1]));
}

// The 16-bit number of the four digits at p.
inline uint16_t DecodeWord(uint8_t const* p)
{
    return static_cast<uint16_t>(DecodeByte(p) << 8 | DecodeByte(p + 2));
}

inline char Digit(unsigned int value)
{
    return "0123456789ABCDEF"[value & 0xF];
}

// Appends the value as digits digits, most significant first.
void PutHex(IOTxFrameBuffer& frame, unsigned int value, int digits);

} // namespace IdecMicroHex
