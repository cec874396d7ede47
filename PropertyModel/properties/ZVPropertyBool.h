/*
 * Declares a property that keeps its value as a plain bool. The base constructor enters the object
 * in its owner before m_Value is initialised; GetBoolValue reads it without a CValue.
 */
#pragma once

// A BOOL property value; text "True" / "False".
#include "ZVProperty.h"

class PROPERTY_MODEL_API CZVPropertyBool : public CZVProperty {
public:
    CZVPropertyBool(CZVObject* object, CZVObjPropertyType const* type, bool value)
        : CZVProperty(object, type), m_Value(value)
    {
    }

    bool GetBoolValue() const { return m_Value; }

    void GetValue(CValue& value) const override;
    void GetTextValue(std::string& text) const override;
    // Accepts BOOL.
    int SetPropertyValue(CValue const& value, CErrorLog& errors) override;

private:
    bool m_Value;
};
