#pragma once

// An INT property value limited to a range; text "%hd".
#include "ZVProperty.h"

class PROPERTY_MODEL_API CZVPropertyShort : public CZVProperty {
public:
    CZVPropertyShort(CZVObject* object, CZVObjPropertyType const* type, short value, short minimum = -32768,
                     short maximum = 32767)
        : CZVProperty(object, type), m_Value(value), m_Minimum(minimum), m_Maximum(maximum)
    {
    }

    short GetShortValue() const { return m_Value; }

    void GetValue(CValue& value) const override;
    void GetTextValue(std::string& text) const override;
    // Accepts INT; a value outside the range logs 802 first.
    int SetPropertyValue(CValue const& value, CErrorLog& errors) override;

private:
    short m_Value;
    short m_Minimum;
    short m_Maximum;
};
