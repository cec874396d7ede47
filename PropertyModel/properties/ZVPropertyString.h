#pragma once

// A WSTRING property value, optionally shown as multi-line text.
#include "ZVProperty.h"

class CParseToken;

class PROPERTY_MODEL_API CZVPropertyString : public CZVProperty {
public:
    CZVPropertyString(CZVObject* object, CZVObjPropertyType const* type, bool multiLine)
        : CZVProperty(object, type), m_MultiLine(multiLine)
    {
    }
    CZVPropertyString(CZVObject* object, CZVObjPropertyType const* type, std::string const& value, bool multiLine)
        : CZVProperty(object, type), m_Value(value), m_MultiLine(multiLine)
    {
    }

    // The stored text, read and edited in place by its owners.
    std::string const& GetValue() const { return m_Value; }
    std::string& GetValue() { return m_Value; }
    bool IsMultiLine() const { return m_MultiLine; }
    // Store without checks or results.
    CZVPropertyString& operator=(char const* text);
    CZVPropertyString& operator=(std::string const& text);
    CZVPropertyString& operator=(CParseToken const& token);

    void GetValue(CValue& value) const override;
    void GetTextValue(std::string& text) const override;
    // Accepts WSTRING.
    int SetPropertyValue(CValue const& value, CErrorLog& errors) override;
    // Multi-line: field type 12 with the type's other fields; else the
    // type's own metadata.
    std::unique_ptr<CPropertyMetadata> GetPropertyMetadata(CZVLocale const& locale,
                                                           unsigned int version) const override;

private:
    std::string m_Value;
    bool m_MultiLine;
};
