#pragma once

// An SQL value type property value, given and shown as the type's
// declaration ("DINT", "VarChar(20)").
#include "SqlValueType.h"
#include "ZVProperty.h"

class PROPERTY_MODEL_API CZVPropertySqlValueType : public CZVProperty {
public:
    CZVPropertySqlValueType(CZVObject* object, CZVObjPropertyType const* type, CSqlValueType const& value)
        : CZVProperty(object, type), m_Value(value)
    {
    }

    CSqlValueType const& GetSqlValueType() const { return m_Value; }

    void GetValue(CValue& value) const override;
    void GetTextValue(std::string& text) const override;
    // Accepts WSTRING, parsed as one SQL value type.
    int SetPropertyValue(CValue const& value, CErrorLog& errors) override;

private:
    CSqlValueType m_Value;
};
