#pragma once

// A property naming an item of the hosting document. Default an empty
// WSTRING; the pointer flag is ORed into the flags; the base's metadata.
#include "ZVObjPropertyType.h"

class PROPERTY_MODEL_API CZVObjPropertyTypeNamedItemRef : public CZVObjPropertyType {
public:
    CZVObjPropertyTypeNamedItemRef(CZVObjectType& owner, char const* name, unsigned int version,
                                   CZVObjPropertyGroup* group, unsigned int descriptionId, unsigned int flags)
        : CZVObjPropertyType(owner, name, version, group, descriptionId, flags | FlagIsPointer, CValue(ET_WSTRING))
    {
    }
};
