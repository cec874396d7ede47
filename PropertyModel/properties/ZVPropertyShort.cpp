#include "ZVPropertyShort.h"

#include "ErrorLog.h"
#include "PropertyModelModule.h"
#include "Value.h"

void CZVPropertyShort::GetValue(CValue& value) const
{
    value = CValue(m_Value);
}

void CZVPropertyShort::GetTextValue(std::string& text) const
{
    text = FormatText("%hd", m_Value);
}

int CZVPropertyShort::SetPropertyValue(CValue const& value, CErrorLog& errors)
{
    if (!CheckValueType(value, ET_INT, errors))
        return 1;
    short const s = value.GetINT();
    // The range comes before the comparison, so a stored value outside it is refused even when set
    // again: constructed as 5 with a range of 10 to 20, setting 5 gives 1, not 2.
    if (s < m_Minimum || s > m_Maximum) {
        errors.LogError(g_PropertyModelModule, PM_MSG_PROPERTY_OUT_OF_RANGE, GetName().c_str(), s, m_Minimum,
                        m_Maximum);
        return 1;
    }
    if (s == m_Value)
        return 2;
    m_Value = s;
    return 3;
}
