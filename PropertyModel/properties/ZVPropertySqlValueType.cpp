/*
 * Keeps an SQL type in parsed form; both getters give its declaration, and a set reads a
 * declaration back through the SQL parser.
 */
#include "ZVPropertySqlValueType.h"

#include "SqlParseContext.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVPropertyTextParse.h"

void CZVPropertySqlValueType::GetValue(CValue& value) const
{
    std::string text;
    GetTextValue(text);
    value = CValue(text);
}

void CZVPropertySqlValueType::GetTextValue(std::string& text) const
{
    CTextOutputString out;
    m_Value.GetDeclaration(out);
    text = out.GetString();
}

int CZVPropertySqlValueType::SetPropertyValue(CValue const& value, CErrorLog& errors)
{
    if (!CheckValueType(value, ET_WSTRING, errors))
        return 1;
    std::string text;
    value.GetStringValue(text);
    // The parse fills this local, and m_Value is replaced after it succeeds, so result 1 leaves
    // the old type whole.
    CSqlValueType type;
    if (!propertymodel::ParsePropertyText<CSqlParseContext>(
            text, "SQLValueType", errors,
            [&](CSqlParseContext& context) { return type.ParseSqlValueType(context); }))
        return 1;
    // Compares the parsed types, so the text's spelling does not itself count as a change.
    if (type == m_Value)
        return 2;
    m_Value = type;
    return 3;
}
