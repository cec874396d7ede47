#pragma once

// Texts that go into fixed-size fields (state texts, data-block strings).
#include <string>

// Cuts text to at most bytes bytes without splitting a UTF-8 sequence.
inline void CutUtf8(std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}
