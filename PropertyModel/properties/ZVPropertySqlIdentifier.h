#pragma once

// An SQL identifier property value, given and shown as the printed
// identifier.
#include "SqlIdentifier.h"
#include "ZVProperty.h"

class PROPERTY_MODEL_API CZVPropertySqlIdentifier : public CZVProperty {
public:
    CZVPropertySqlIdentifier(CZVObject* object, CZVObjPropertyType const* type, CSqlIdentifier const& value)
        : CZVProperty(object, type), m_Value(value)
    {
    }

    CSqlIdentifier const& GetSqlIdentifier() const { return m_Value; }

    void GetValue(CValue& value) const override;
    void GetTextValue(std::string& text) const override;
    // Accepts WSTRING, parsed as one SQL identifier.
    int SetPropertyValue(CValue const& value, CErrorLog& errors) override;

private:
    CSqlIdentifier m_Value;
};
