#pragma once

// A colour property value, given and shown as the colour's text. Its initial
// colour is parsed from the property type's default text.
#include "ColourValue.h"
#include "ZVProperty.h"

class PROPERTY_MODEL_API CZVPropertyColourValue : public CZVProperty, public CColourValue {
public:
    CZVPropertyColourValue(CZVObject* object, CZVObjPropertyType const* type);

    // Copies the colour only, without checks or results.
    CZVPropertyColourValue& operator=(CColourValue const& colour);

    void GetValue(CValue& value) const override;
    void GetTextValue(std::string& text) const override;
    // Accepts WSTRING, parsed as a colour.
    int SetPropertyValue(CValue const& value, CErrorLog& errors) override;
};
