/*
 * Holds a REAL with its limits; SetPropertyValue enforces them, while loading stores the number as
 * it comes.
 */
#include "ZVPropertyFloat.h"

#include "BinaryInput.h"
#include "ErrorLog.h"
#include "PropertyModelModule.h"
#include "Value.h"

#include <cmath>

void CZVPropertyFloat::GetValue(CValue& value) const
{
    value = CValue(m_Value);
}

void CZVPropertyFloat::GetTextValue(std::string& text) const
{
    text = FormatText("%g", static_cast<double>(m_Value));
}

int CZVPropertyFloat::SetPropertyValue(CValue const& value, CErrorLog& errors)
{
    if (!CheckValueType(value, ET_REAL, errors))
        return 1;
    float const f = value.GetREAL();
    // Tested before the range, because LoadFloatValue and SetFloatValueNoRangeCheck can store a
    // number outside it: with a range of 0 to 10 and a loaded 12, setting 12 gives 2, but setting
    // 13 gives 1.
    if (f == m_Value || (std::isnan(f) && std::isnan(m_Value)))
        return 2;
    // Both range tests are false for a NaN: refuse it as below the minimum
    // rather than store it.
    if (std::isnan(f) || f < m_Minimum) {
        errors.LogError(g_PropertyModelModule, PM_MSG_MINIMUM_VALUE, GetName().c_str(),
                        static_cast<double>(m_Minimum));
        return 1;
    }
    if (f > m_Maximum) {
        errors.LogError(g_PropertyModelModule, PM_MSG_MAXIMUM_VALUE, GetName().c_str(),
                        static_cast<double>(m_Maximum));
        return 1;
    }
    m_Value = f;
    return 3;
}

void CZVPropertyFloat::LoadFloatValue(CBinaryInput& in)
{
    // Overwrites m_Value directly, so no result tells the caller whether the number changed.
    in.Read(&m_Value, sizeof m_Value);
}
