#pragma once

// A password property: the editor masks the field. Default an empty WSTRING;
// the pointer flag is ORed into the flags.
#include "ZVObjPropertyType.h"

class PROPERTY_MODEL_API CZVObjPropertyTypePassword : public CZVObjPropertyType {
public:
    CZVObjPropertyTypePassword(CZVObjectType& owner, char const* name, unsigned int version,
                               CZVObjPropertyGroup* group, unsigned int descriptionId, unsigned int flags);
    CZVObjPropertyTypePassword(CZVObjectType& owner, char const* name, unsigned int version,
                               CZVObjPropertyGroup* group, unsigned int descriptionId, unsigned int flags,
                               char const* enableExpression);
    ~CZVObjPropertyTypePassword() override;

    // Field type 14 with the base's fields and description.
    std::unique_ptr<CPropertyMetadata> GetPropertyMetadata(CZVLocale const& locale, unsigned int version,
                                                           CZVObject const* object) const override;
};
