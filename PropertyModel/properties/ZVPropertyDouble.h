#pragma once

// An LREAL property value; text "%g".
#include "ZVProperty.h"

class PROPERTY_MODEL_API CZVPropertyDouble : public CZVProperty {
public:
    CZVPropertyDouble(CZVObject* object, CZVObjPropertyType const* type, double value)
        : CZVProperty(object, type), m_Value(value)
    {
    }

    double GetDoubleValue() const { return m_Value; }

    void GetValue(CValue& value) const override;
    void GetTextValue(std::string& text) const override;
    // Accepts LREAL; a NaN given to a NaN is unchanged.
    int SetPropertyValue(CValue const& value, CErrorLog& errors) override;

private:
    double m_Value;
};
