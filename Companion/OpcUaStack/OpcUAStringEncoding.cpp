// The binary encoding of strings, qualified names and localized texts.
#include "OpcUAEncoding.h"
#include "OpcUALocalizedText.h"
#include "OpcUAQualifiedName.h"
#include "OpcUAString.h"

void OpcUAString::LoadUAItem(CBinaryInput& in)
{
    // The optional keeps null and empty apart: a zero-length text goes through SetString and stays
    // non-null, while an absent one goes to SetNull, which also clears earlier text.
    std::optional<std::string> text;
    OpcUAEncoding::LoadString(in, text);
    if (text)
        SetString(std::move(*text));
    else
        SetNull();
}

void OpcUAString::SaveUAItem(CBinaryOutput& out) const
{
    OpcUAEncoding::SaveBytes(out, m_bNull ? nullptr : &m_Text);
}

void OpcUAString::PrintUAItem(CTextOutput& out) const
{
    OpcUAEncoding::PrintString(out, m_bNull ? std::optional<std::string>() : std::optional<std::string>(m_Text));
}

void OpcUAQualifiedName::LoadUAItem(CBinaryInput& in)
{
    in >> m_NamespaceIndex;
    m_Name.LoadUAItem(in);
}

void OpcUAQualifiedName::SaveUAItem(CBinaryOutput& out) const
{
    out << m_NamespaceIndex;
    m_Name.SaveUAItem(out);
}

void OpcUAQualifiedName::PrintUAItem(CTextOutput& out) const
{
    // Namespace 0 prints no prefix; index 2 with the name Speed prints 2:"Speed".
    if (m_NamespaceIndex != 0)
        out.Print("%u:", m_NamespaceIndex);
    m_Name.PrintUAItem(out);
}

void OpcUALocalizedText::LoadUAItem(CBinaryInput& in)
{
    uint8_t mask = 0;
    in >> mask;
    // Loaded into a fresh object, so a part the mask leaves out ends up null instead of keeping
    // this object's earlier value.
    OpcUALocalizedText text;
    if (mask & MaskLocale)
        text.m_Locale.LoadUAItem(in);
    if (mask & MaskText)
        text.m_Text.LoadUAItem(in);
    *this = std::move(text);
}

void OpcUALocalizedText::SaveUAItem(CBinaryOutput& out) const
{
    // The mask goes out first because the loader needs it to know which parts follow, locale
    // before text.
    uint8_t const mask = GetEncodingMask();
    out << mask;
    if (mask & MaskLocale)
        m_Locale.SaveUAItem(out);
    if (mask & MaskText)
        m_Text.SaveUAItem(out);
}

void OpcUALocalizedText::PrintUAItem(CTextOutput& out) const
{
    // Tests for null, not for empty: an empty locale still prints "[] ".
    if (!m_Locale.IsNull()) {
        out.Print("[");
        out.WriteString(m_Locale.GetString());
        out.Print("] ");
    }
    m_Text.PrintUAItem(out);
}
