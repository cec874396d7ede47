/*
 * Holds a DINT natively; a set passes the type check, then compares, and stores a differing number
 * without any range limit of its own.
 */
#include "ZVPropertyInt.h"

#include "ErrorLog.h"
#include "Value.h"

void CZVPropertyInt::GetValue(CValue& value) const
{
    value = CValue(m_Value);
}

void CZVPropertyInt::GetTextValue(std::string& text) const
{
    text = FormatText("%d", m_Value);
}

int CZVPropertyInt::SetPropertyValue(CValue const& value, CErrorLog& errors)
{
    if (!CheckValueType(value, ET_DINT, errors))
        return 1;
    if (value.GetDINT() == m_Value)
        return 2;
    m_Value = value.GetDINT();
    return 3;
}
