/*
 * Decodes UTF-16 units from memory; a null argument becomes a count of 0, which keeps the pointer
 * from being used.
 */
#include "TextInputU16String.h"

#include "Utf8String.h"
#include "ZVUtf8.h"

TextInputU16String::TextInputU16String(Utf16String const* text)
    : m_pUnits(text != nullptr ? text->m_Data : nullptr), m_Count(text != nullptr ? text->m_Length : 0), m_Offset(0)
{
}

TextInputU16String::TextInputU16String(Utf16String const* text, std::string const& name)
    : CTextInput(name),
      m_pUnits(text != nullptr ? text->m_Data : nullptr),
      m_Count(text != nullptr ? text->m_Length : 0),
      m_Offset(0)
{
}

TextInputU16String::TextInputU16String(unsigned short const* units, unsigned count, std::string const& name)
    : CTextInput(name), m_pUnits(units), m_Count(units != nullptr ? count : 0), m_Offset(0)
{
}

bool TextInputU16String::ReadNextCodePoint(int& cp)
{
    if (m_Offset < 0 || m_Offset >= m_Count)
        return false;
    uint16_t const* p = m_pUnits + m_Offset;
    // The decoder moves p past one unit, or past two for a surrogate pair, so D83D DE00 advances
    // the offset by 2.
    cp = zv_decode_utf16(p, m_pUnits + m_Count);
    m_Offset = p - m_pUnits;
    return true;
}
