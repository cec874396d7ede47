#pragma once

// A TIME property value, in milliseconds as a CValue; text the interval's
// text form.
#include "ZVProperty.h"
#include "ZVTimeInterval.h"

class PROPERTY_MODEL_API CZVPropertyTime : public CZVProperty {
public:
    CZVPropertyTime(CZVObject* object, CZVObjPropertyType const* type, CZVTimeInterval const& value)
        : CZVProperty(object, type), m_Value(value)
    {
    }

    CZVTimeInterval const& GetTimeValue() const { return m_Value; }

    void GetValue(CValue& value) const override;
    void GetTextValue(std::string& text) const override;
    // Accepts TIME in milliseconds.
    int SetPropertyValue(CValue const& value, CErrorLog& errors) override;

private:
    CZVTimeInterval m_Value;
};
