/*
 * Appends code points as UTF-8 to a fixed array through one routine shared by both classes.
 */
#include "TextOutputOnCharArray.h"

#include "ZVUtf8.h"

namespace {

// Appends cp and a terminator at buffer[used] when both fit in size bytes.
bool AppendCodePointToArray(char* buffer, uint32_t size, uint32_t& used, int cp)
{
    // This also catches size 0, where the subtraction below would wrap around.
    if (buffer == nullptr || used >= size)
        return false;
    uint32_t const room = size - used - 1; // keeps a byte for the terminator
    // With size 4 and used 1 the room is 2, so a three-byte character is refused before the buffer
    // is touched.
    if (zv_utf8len_of_codepoint(cp) > room)
        return false;
    unsigned const n = zv_zvchar_from_utf32(cp, buffer + used, room);
    if (n == 0)
        return false;
    used += n;
    // used leaves the terminator out, so the next character overwrites it.
    buffer[used] = 0;
    return true;
}

} // namespace

CTextOutputOnCharArray::CTextOutputOnCharArray(char* buffer, unsigned size)
    : m_pBuffer(buffer), m_Size(size), m_Used(0)
{
}

bool CTextOutputOnCharArray::WriteCodePoint(int cp)
{
    return AppendCodePointToArray(m_pBuffer, m_Size, m_Used, cp);
}

CTextOutputOnWcharArray::CTextOutputOnWcharArray(char* buffer, unsigned size)
    : m_pBuffer(buffer), m_Size(size), m_Used(0)
{
    if (m_pBuffer != nullptr && m_Size != 0)
        m_pBuffer[0] = 0;
}

bool CTextOutputOnWcharArray::WriteCodePoint(int cp)
{
    return AppendCodePointToArray(m_pBuffer, m_Size, m_Used, cp);
}
