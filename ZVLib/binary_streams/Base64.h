#pragma once

// Decoding of standard Base64 text (A-Z a-z 0-9 + /, '=' padding, no white
// space). Encoding is CTextOutput::PrintBase64.
#include <string>

#include "ZVLibExport.h"

class ZVLIB_API CBase64 {
public:
    // Decodes length characters of text into out (capacity bytes). False when
    // the length is not a multiple of 4 (decodedLength untouched), or a group
    // holds a character outside the alphabet, or out is too small; then
    // decodedLength counts the bytes of the groups already decoded. Padding
    // is accepted in any group.
    static bool DecodeBase64(char const* text, unsigned length, unsigned char* out, unsigned capacity,
                             unsigned& decodedLength);
    static bool DecodeBase64(std::string const& text, unsigned char* out, unsigned capacity,
                             unsigned& decodedLength);
};
