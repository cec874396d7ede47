#include "ZVPropertyDouble.h"

#include "ErrorLog.h"
#include "Value.h"

#include <cmath>

void CZVPropertyDouble::GetValue(CValue& value) const
{
    value = CValue(m_Value);
}

void CZVPropertyDouble::GetTextValue(std::string& text) const
{
    // %g keeps six significant digits, so 1234567.0 reads "1.23457e+06"; use GetValue for the
    // exact number.
    text = FormatText("%g", m_Value);
}

int CZVPropertyDouble::SetPropertyValue(CValue const& value, CErrorLog& errors)
{
    if (!CheckValueType(value, ET_LREAL, errors))
        return 1;
    double const d = value.GetLREAL();
    // A NaN never equals itself, so without the second test setting NaN over NaN would give 3
    // every time.
    if (d == m_Value || (std::isnan(d) && std::isnan(m_Value)))
        return 2;
    m_Value = d;
    return 3;
}
