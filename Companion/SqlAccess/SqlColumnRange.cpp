/*
 * Holds the optional lower and upper bound of a column's values. Each setter replaces its bound
 * whole, and both getters share GetBound.
 */
#include "SqlColumnRange.h"

void CSqlColumnRange::SetMinimum(CSqlValue const& value, bool exclusive)
{
    // Setting 5 exclusive and then 7 inclusive leaves only 7 inclusive. The minimum is not
    // compared with the maximum, so a range may hold no value.
    m_Minimum = {true, exclusive, value};
}

void CSqlColumnRange::SetMaximum(CSqlValue const& value, bool exclusive)
{
    m_Maximum = {true, exclusive, value};
}

bool CSqlColumnRange::GetBound(Bound const& bound, CSqlValue& value, bool& exclusive)
{
    if (!bound.m_bPresent)
        return false;
    value = bound.m_Value;
    exclusive = bound.m_bExclusive;
    return true;
}

bool CSqlColumnRange::GetMinimum(CSqlValue& value, bool& exclusive) const
{
    return GetBound(m_Minimum, value, exclusive);
}

bool CSqlColumnRange::GetMaximum(CSqlValue& value, bool& exclusive) const
{
    return GetBound(m_Maximum, value, exclusive);
}
