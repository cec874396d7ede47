/*
 * Reads UTF-8 text from memory through the shared ReadUtf8CodePointAt, which advances the offset
 * it is given.
 */
#include "TextInputZVString.h"

#include "detail/MemoryTextDetail.h"

#include <cstring>

TextInputZVString::TextInputZVString(char const* text, std::string const& name)
    : CTextInput(name), m_pText(text), m_Length(text != nullptr ? std::strlen(text) : 0), m_Offset(0)
{
}

// The explicit length allows zero bytes inside the text and needs no terminator.
TextInputZVString::TextInputZVString(char const* text, unsigned length, std::string const& name)
    : CTextInput(name), m_pText(text), m_Length(text != nullptr ? length : 0), m_Offset(0)
{
}

TextInputZVString::TextInputZVString(std::string const& text, std::string const& name)
    : CTextInput(name), m_pText(text.data()), m_Length(static_cast<long long>(text.size())), m_Offset(0)
{
}

bool TextInputZVString::ReadNextCodePoint(int& cp)
{
    return ReadUtf8CodePointAt(m_pText, m_Length, m_Offset, cp);
}

std::string_view TextInputZVString::GetMemoryText() const
{
    // The view covers the whole text whatever the current offset.
    return m_pText != nullptr ? std::string_view(m_pText, static_cast<size_t>(m_Length)) : std::string_view();
}
