/*
 * Holds text as it is given, with no parsing or length check here; the assignment operators skip
 * the type check that SetPropertyValue makes.
 */
#include "ZVPropertyString.h"

#include "ErrorLog.h"
#include "ParseToken.h"
#include "PropertyMetadata.h"
#include "Value.h"
#include "ZVObjPropertyType.h"

CZVPropertyString& CZVPropertyString::operator=(char const* text)
{
    // A null pointer is stored as empty text, since building a std::string from null is undefined.
    m_Value = text != nullptr ? text : "";
    return *this;
}

CZVPropertyString& CZVPropertyString::operator=(std::string const& text)
{
    m_Value = text;
    return *this;
}

CZVPropertyString& CZVPropertyString::operator=(CParseToken const& token)
{
    m_Value = token.Text();
    return *this;
}

void CZVPropertyString::GetValue(CValue& value) const
{
    value = CValue(m_Value);
}

void CZVPropertyString::GetTextValue(std::string& text) const
{
    text = m_Value;
}

int CZVPropertyString::SetPropertyValue(CValue const& value, CErrorLog& errors)
{
    if (!CheckValueType(value, ET_WSTRING, errors))
        return 1;
    std::string text;
    value.GetStringValue(text);
    if (text == m_Value)
        return 2;
    // The local text is not used again, so its buffer can be moved instead of copied.
    m_Value = std::move(text);
    return 3;
}

std::unique_ptr<CPropertyMetadata> CZVPropertyString::GetPropertyMetadata(CZVLocale const& locale,
                                                                          unsigned int version) const
{
    // The flag changes the field type that the metadata names, not the stored text; a single-line
    // property falls through to the base.
    if (m_MultiLine)
        return GetPropertyType()->NewPropertyMetadata(PropertyFieldMultiLineText, locale);
    return CZVProperty::GetPropertyMetadata(locale, version);
}
