#pragma once

// A DINT property value; text "%d".
#include "ZVProperty.h"

class PROPERTY_MODEL_API CZVPropertyInt : public CZVProperty {
public:
    CZVPropertyInt(CZVObject* object, CZVObjPropertyType const* type, int value)
        : CZVProperty(object, type), m_Value(value)
    {
    }

    int GetIntValue() const { return m_Value; }
    // Store without checks or results; the copy takes only the value.
    CZVPropertyInt& operator=(int value)
    {
        m_Value = value;
        return *this;
    }
    CZVPropertyInt& operator=(CZVPropertyInt const& other)
    {
        m_Value = other.m_Value;
        return *this;
    }

    void GetValue(CValue& value) const override;
    void GetTextValue(std::string& text) const override;
    // Accepts DINT.
    int SetPropertyValue(CValue const& value, CErrorLog& errors) override;

private:
    int m_Value;
};
