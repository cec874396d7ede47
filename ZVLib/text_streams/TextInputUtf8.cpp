#include "TextInputUtf8.h"

#include "Utf8String.h"
#include "ZVUtf8.h"

CTextInputUtf8::CTextInputUtf8(Utf8String const* text) : m_pText(text), m_Offset(0)
{
}

bool CTextInputUtf8::ReadNextCodePoint(int& cp)
{
    long long const length = m_pText != nullptr ? m_pText->m_Length : 0;
    if (m_Offset < 0 || m_Offset >= length)
        return false;
    uint8_t const* const start = m_pText->m_Data + m_Offset;
    uint8_t const* p = start;
    int const decoded = zv_decode_utf8(p, m_pText->m_Data + length);
    // The decoder turns malformed bytes into U+FFFD; only the encoded U+FFFD
    // itself (EF BF BD) is a genuine one. Anything else ends the text.
    if (decoded == ZV_REPLACEMENT_CHARACTER &&
        !(p - start == 3 && start[0] == 0xEF && start[1] == 0xBF && start[2] == 0xBD))
        return false;
    m_Offset += p - start;
    cp = decoded;
    return true;
}
