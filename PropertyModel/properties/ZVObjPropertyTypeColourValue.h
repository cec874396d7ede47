#pragma once

// A property holding a colour in its text form ("#rrggbb", a colour name...).
// The default is the WSTRING of the given text, which the colour property
// value parses; the pointer flag is ORed into the flags.
#include "ZVObjPropertyType.h"

class PROPERTY_MODEL_API CZVObjPropertyTypeColourValue : public CZVObjPropertyType {
public:
    CZVObjPropertyTypeColourValue(CZVObjectType& owner, char const* name, unsigned int version,
                                  CZVObjPropertyGroup* group, unsigned int descriptionId, unsigned int flags,
                                  char const* defaultText);
    CZVObjPropertyTypeColourValue(CZVObjectType& owner, char const* name, unsigned int version,
                                  CZVObjPropertyGroup* group, unsigned int descriptionId, char const* helpLink,
                                  unsigned int flags, char const* defaultText);
    CZVObjPropertyTypeColourValue(CZVObjectType& owner, char const* name, unsigned int version,
                                  CZVObjPropertyGroup* group, unsigned int descriptionId, unsigned int flags,
                                  char const* enableExpression, char const* defaultText);
    ~CZVObjPropertyTypeColourValue() override;

    // Field type 5 with the base's fields and description.
    std::unique_ptr<CPropertyMetadata> GetPropertyMetadata(CZVLocale const& locale, unsigned int version,
                                                           CZVObject const* object) const override;
};
