/*
 * Yields the code points of the text that an output string held when this input was built, and
 * deletes that output in the destructor.
 */
#include "TextInputFromTextOutputString.h"

#include "TextOutputString.h"
#include "ZVUtf8.h"

CTextInputFromTextOutputString::CTextInputFromTextOutputString(CTextOutputString* output, std::string const& name)
    : CTextInput(name),
      m_pOutput(output),
      m_pText(output != nullptr ? output->GetCStr() : ""),
      m_Length(output != nullptr ? static_cast<long long>(output->GetString().size()) : 0),
      m_Offset(0)
{
}

CTextInputFromTextOutputString::~CTextInputFromTextOutputString()
{
    delete m_pOutput;
}

bool CTextInputFromTextOutputString::ReadNextCodePoint(int& cp)
{
    if (m_Offset < 0 || m_Offset >= m_Length)
        return false;
    char const* p = m_pText + m_Offset;
    cp = zv_codepoint_from_zvchar(p, m_pText + m_Length);
    // The decoder has moved p past the bytes it used, so a two-byte character advances m_Offset by
    // 2.
    m_Offset = p - m_pText;
    return true;
}
