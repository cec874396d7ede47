#pragma once

// A property whose value names another tag: the editor offers the tags of the
// referenced tag type that have the given feature flags. Built from a type
// pointer, the property enters itself in that type's referring fields, so the
// type can list the fields that refer to it; built from a type name or a
// filter callback, it does not.
//
// Every form ORs the pointer flag into the flags and has an empty WSTRING as
// default.
#include "ZVObjPropertyType.h"

#include <string>

class PROPERTY_MODEL_API CZVObjPropertyTypeRef : public CZVObjPropertyType {
public:
    // Computes the reference filter (tag type name and feature flags) for an
    // object; the object may be null.
    using FilterCallback = void (*)(CZVObject const* object, std::string& tagTypeName, unsigned int& featureFlags);

    CZVObjPropertyTypeRef(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                          unsigned int descriptionId, unsigned int flags, char const* refTypeName);
    CZVObjPropertyTypeRef(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                          unsigned int descriptionId, char const* helpLink, unsigned int flags,
                          char const* refTypeName);
    CZVObjPropertyTypeRef(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                          unsigned int descriptionId, char const* helpLink, unsigned int flags,
                          char const* refTypeName, unsigned int featureFlags);
    CZVObjPropertyTypeRef(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                          unsigned int descriptionId, unsigned int flags, CZVObjectType const* refType);
    CZVObjPropertyTypeRef(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                          unsigned int descriptionId, unsigned int flags, CZVObjectType const* refType,
                          unsigned int featureFlags);
    CZVObjPropertyTypeRef(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                          unsigned int descriptionId, char const* helpLink, unsigned int flags,
                          CZVObjectType const* refType, unsigned int featureFlags);
    CZVObjPropertyTypeRef(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                          unsigned int descriptionId, unsigned int flags, FilterCallback filter);
    ~CZVObjPropertyTypeRef() override;

    // Empty when a filter callback is used.
    std::string const& GetRefTagTypeName() const { return m_RefTypeName; }
    unsigned int GetRefTagFeatureFlags() const { return m_FeatureFlags; }

    // Field type 3 with the dynamic-enumeration flag always set (the editor
    // asks the server for candidate tags), the base's other fields and
    // description, and the tag reference filter: the callback's for the
    // object when there is one, else the type name and feature flags.
    std::unique_ptr<CPropertyMetadata> GetPropertyMetadata(CZVLocale const& locale, unsigned int version,
                                                           CZVObject const* object) const override;

private:
    // Enters this field in the referenced type's referring fields.
    void ReferTo(CZVObjectType const* refType);

    std::string m_RefTypeName;
    unsigned int m_FeatureFlags = 0;
    FilterCallback m_pFilter = nullptr;
};
