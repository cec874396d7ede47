/*
 * Decodes the UTF-8 text of an output it owns, with pointer and length taken once at construction.
 */
#include "TextInputFromTextOutputString.h"

#include "TextOutputString.h"
#include "detail/MemoryTextDetail.h"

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
    // Deleting null does nothing, so an input built without an output needs no special case.
    delete m_pOutput;
}

bool CTextInputFromTextOutputString::ReadNextCodePoint(int& cp)
{
    return ReadUtf8CodePointAt(m_pText, m_Length, m_Offset, cp);
}
