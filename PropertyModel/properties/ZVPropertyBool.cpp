/*
 * Holds a BOOL natively and handles a set in a fixed order: type check, comparison, store, so
 * results 1 and 2 leave m_Value untouched.
 */
#include "ZVPropertyBool.h"

#include "ErrorLog.h"
#include "Value.h"

void CZVPropertyBool::GetValue(CValue& value) const
{
    value = CValue(m_Value);
}

void CZVPropertyBool::GetTextValue(std::string& text) const
{
    text = m_Value ? "True" : "False";
}

int CZVPropertyBool::SetPropertyValue(CValue const& value, CErrorLog& errors)
{
    if (!CheckValueType(value, ET_BOOL, errors))
        return 1;
    if (value.GetBool() == m_Value)
        return 2;
    m_Value = value.GetBool();
    return 3;
}
