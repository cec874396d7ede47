#pragma once

// A REAL property value limited to a range; text "%g".
#include "ZVProperty.h"

class CBinaryInput;

class PROPERTY_MODEL_API CZVPropertyFloat : public CZVProperty {
public:
    CZVPropertyFloat(CZVObject* object, CZVObjPropertyType const* type, float value, float minimum, float maximum)
        : CZVProperty(object, type), m_Value(value), m_Minimum(minimum), m_Maximum(maximum)
    {
    }

    float GetFloatValue() const { return m_Value; }
    float GetMinimum() const { return m_Minimum; }
    float GetMaximum() const { return m_Maximum; }

    void GetValue(CValue& value) const override;
    void GetTextValue(std::string& text) const override;
    // Accepts REAL. A value equal to the stored one is unchanged without a
    // range check (a NaN equals a stored NaN); otherwise a value below the
    // minimum, or a NaN, logs 806 and one above the maximum 807.
    int SetPropertyValue(CValue const& value, CErrorLog& errors) override;

    // The stored value as 4 raw bytes, no range check.
    void LoadFloatValue(CBinaryInput& in);
    void SetFloatValueNoRangeCheck(float value) { m_Value = value; }

private:
    float m_Value;
    float m_Minimum;
    float m_Maximum;
};
