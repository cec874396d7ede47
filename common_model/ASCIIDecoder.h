#pragma once

// Decodes fixed-width groups of ASCII hex or decimal digits, as the ASCII link
// protocols carry numbers. The characters are not validated: the caller has
// checked them (a character that is no digit counts as CZVChar::NumericValue
// gives it).
#include "CommonModelExport.h"

#include <cstdint>

class COMMON_MODEL_API CASCIIDecoder {
public:
    // Two hex digits, most significant first ("7F" is 127).
    static uint8_t DecodeTwoHexDigits(unsigned char const* text);
    // Four hex digits, most significant first.
    static uint16_t DecodeFourHexDigits(unsigned char const* text);
    // Two decimal digits ("42" is 42).
    static uint8_t DecodeTwoDecimalDigits(unsigned char const* text);
    // Four decimal digits ("0999" is 999).
    static uint16_t DecodeFourDecimalDigits(unsigned char const* text);
};
