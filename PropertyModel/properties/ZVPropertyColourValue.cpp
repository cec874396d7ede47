/*
 * Exchanges a colour with callers as text: reading prints the inherited CColourValue, and setting
 * parses the text back into one.
 */
#include "ZVPropertyColourValue.h"

#include "ParseContext.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVObjPropertyType.h"
#include "ZVPropertyTextParse.h"

CZVPropertyColourValue::CZVPropertyColourValue(CZVObject* object, CZVObjPropertyType const* type)
    : CZVProperty(object, type)
{
    std::string text;
    type->GetDefaultValue().GetStringValue(text);
    ParseText(text);
}

CZVPropertyColourValue& CZVPropertyColourValue::operator=(CColourValue const& colour)
{
    // The qualified call copies the colour base; a plain assignment to *this here would call this
    // operator again without end.
    CColourValue::operator=(colour);
    return *this;
}

void CZVPropertyColourValue::GetValue(CValue& value) const
{
    std::string text;
    GetTextValue(text);
    value = CValue(text);
}

void CZVPropertyColourValue::GetTextValue(std::string& text) const
{
    CTextOutputString out;
    PrintColourValue(out);
    text = out.GetString();
}

int CZVPropertyColourValue::SetPropertyValue(CValue const& value, CErrorLog& errors)
{
    if (!CheckValueType(value, ET_WSTRING, errors))
        return 1;
    std::string text;
    value.GetStringValue(text);
    // Parsed into a local, so a text that fails halfway leaves the stored colour as it was.
    CColourValue colour;
    if (!propertymodel::ParsePropertyText<CParseContext>(text, "Color", errors,
                                                          [&](CParseContext& context) { return colour.Parse(context); }))
        return 1;
    // Compares the parsed colours, not their texts, so another spelling of the same colour gives
    // 2.
    if (colour == *this)
        return 2;
    CColourValue::operator=(colour);
    return 3;
}
