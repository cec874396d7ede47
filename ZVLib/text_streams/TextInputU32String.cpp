/*
 * Hands out the elements of a UTF-32 array one by one.
 */
#include "TextInputU32String.h"

TextInputU32String::TextInputU32String(char32_t const* text, unsigned count, std::string const& name)
    : CTextInput(name), m_pText(text), m_Count(text != nullptr ? count : 0), m_Offset(0)
{
}

// Keeps just the pointer and size, so the string must not be changed while the input is in use.
TextInputU32String::TextInputU32String(std::u32string const& text, std::string const& name)
    : CTextInput(name), m_pText(text.data()), m_Count(static_cast<long long>(text.size())), m_Offset(0)
{
}

bool TextInputU32String::ReadNextCodePoint(int& cp)
{
    if (m_Offset < 0 || m_Offset >= m_Count)
        return false;
    cp = static_cast<int>(m_pText[m_Offset]);
    ++m_Offset;
    return true;
}
