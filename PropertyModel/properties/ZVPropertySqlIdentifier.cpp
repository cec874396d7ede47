/*
 * Keeps an SQL identifier in parsed form and exchanges it as text: both getters print it, and a
 * set parses the text anew.
 */
#include "ZVPropertySqlIdentifier.h"

#include "SqlParseContext.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVPropertyTextParse.h"

void CZVPropertySqlIdentifier::GetValue(CValue& value) const
{
    std::string text;
    GetTextValue(text);
    value = CValue(text);
}

void CZVPropertySqlIdentifier::GetTextValue(std::string& text) const
{
    CTextOutputString out;
    m_Value.PrintSqlIdentifier(out);
    text = out.GetString();
}

int CZVPropertySqlIdentifier::SetPropertyValue(CValue const& value, CErrorLog& errors)
{
    if (!CheckValueType(value, ET_WSTRING, errors))
        return 1;
    std::string text;
    value.GetStringValue(text);
    // A separate identifier takes the parse, so a refused text cannot leave m_Value half changed.
    CSqlIdentifier identifier;
    if (!propertymodel::ParsePropertyText<CSqlParseContext>(
            text, "SQLIdentifier", errors,
            [&](CSqlParseContext& context) { return identifier.ParseSqlIdentifier(context); }))
        return 1;
    // Equality is that of CSqlIdentifier, not of the given text.
    if (identifier == m_Value)
        return 2;
    m_Value = identifier;
    return 3;
}
