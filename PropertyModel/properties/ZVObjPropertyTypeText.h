#pragma once

// A text property whose value the object keeps in a fixed number of UTF-16
// units (a string tag's initial value): a longer text is refused wherever
// it is given (a configuration text, a paste, a restore, a list of
// property values), never cut to fit (CZVProperty::ConvertValue, ReadValue).
#include "ZVObjPropertyType.h"

class PROPERTY_MODEL_API CZVObjPropertyTypeText : public CZVObjPropertyType {
public:
    CZVObjPropertyTypeText(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                           unsigned int descriptionId, char const* helpLink, unsigned int flags,
                           char const* enableExpression, CValue const& defaultValue, unsigned int maximumUnits);
    ~CZVObjPropertyTypeText() override;

    unsigned int GetMaximumTextUnits() const override { return m_MaximumUnits; }

private:
    unsigned int m_MaximumUnits;
};
