#pragma once

// Helpers shared by the text inputs over UTF-8 text in memory (not installed,
// not exported).
#include "ZVUtf8.h"

// Decodes the code point at offset of text (length bytes) into cp and moves
// offset past it; false when offset lies outside the text.
inline bool ReadUtf8CodePointAt(char const* text, long long length, long long& offset, int& cp)
{
    if (offset < 0 || offset >= length)
        return false;
    char const* p = text + offset;
    cp = zv_codepoint_from_zvchar(p, text + length);
    offset = p - text;
    return true;
}
