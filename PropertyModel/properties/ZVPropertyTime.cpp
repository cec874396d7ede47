/*
 * Holds an interval natively and takes new values as a count of milliseconds.
 */
#include "ZVPropertyTime.h"

#include "ErrorLog.h"
#include "Value.h"

void CZVPropertyTime::GetValue(CValue& value) const
{
    value = CValue(m_Value);
}

void CZVPropertyTime::GetTextValue(std::string& text) const
{
    char buffer[32];
    m_Value.ToText(buffer);
    text = buffer;
}

int CZVPropertyTime::SetPropertyValue(CValue const& value, CErrorLog& errors)
{
    if (!CheckValueType(value, ET_TIME, errors))
        return 1;
    // A TIME value's number is read through GetLINT, in milliseconds; the multiplication below
    // turns it into the interval's own unit.
    long long const ms = value.GetLINT();
    if (ms == m_Value.GetMilliseconds())
        return 2;
    m_Value = CZVTimeInterval(ms * CZVTimeInterval::Millisecond);
    return 3;
}
