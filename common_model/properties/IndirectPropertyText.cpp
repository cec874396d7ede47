/*
 * Supplies a fixed piece of text as a value with valid status, which an expression can join into a
 * name without asking the host.
 */
#include "IndirectPropertyText.h"

#include "TextOutput.h"
#include "ValueQualityStatus.h"

IndirectPropertyText::IndirectPropertyText(std::string const& text) : m_Text(text) {}

IndirectPropertyText::~IndirectPropertyText() = default;

bool IndirectPropertyText::FindIndirectPropertyLocation(ClientTagPropertyHost const*)
{
    return true;
}

void IndirectPropertyText::GetIndirectPropertyVQS(ClientTagPropertyHost const*, CValueQualityStatus& out) const
{
    out.m_Status = CValueQualityStatus::StatusValid;
    out.m_Quality = 192;
    // WSTRING is the type the expression converts its parts to before joining them.
    out.m_Value.SetString(m_Text, ET_WSTRING);
}

void IndirectPropertyText::DumpIndirectProperty(CTextOutput& out) const
{
    out.PrintLine("Text '%s'", m_Text.c_str());
}
