/*
 * Decodes numbers held as fixed-width ASCII digits: each public method weights its characters by
 * position, and one helper turns a character into its value.
 */
#include "ASCIIDecoder.h"

#include "ZVChar.h"

namespace {

unsigned Digit(unsigned char c)
{
    return static_cast<unsigned>(CZVChar::NumericValue(c));
}

} // namespace

uint8_t CASCIIDecoder::DecodeTwoHexDigits(unsigned char const* text)
{
    return static_cast<uint8_t>(16 * Digit(text[0]) + Digit(text[1]));
}

uint16_t CASCIIDecoder::DecodeFourHexDigits(unsigned char const* text)
{
    // Each step shifts the sum one hex digit left: "12AB" runs 1, 18, 298, 4779.
    return static_cast<uint16_t>(((Digit(text[0]) * 16 + Digit(text[1])) * 16 + Digit(text[2])) * 16 +
                                 Digit(text[3]));
}

uint8_t CASCIIDecoder::DecodeTwoDecimalDigits(unsigned char const* text)
{
    // Two digits reach at most 99, so the narrowing keeps the value.
    return static_cast<uint8_t>(10 * Digit(text[0]) + Digit(text[1]));
}

uint16_t CASCIIDecoder::DecodeFourDecimalDigits(unsigned char const* text)
{
    return static_cast<uint16_t>(1000 * Digit(text[0]) + 100 * Digit(text[1]) + 10 * Digit(text[2]) +
                                 Digit(text[3]));
}
