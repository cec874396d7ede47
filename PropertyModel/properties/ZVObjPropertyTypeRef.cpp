/*
 * Describes a property that names another tag, and tells the editor which tags may be chosen. The
 * constructors fall into three groups: by type name, by type pointer and by filter callback. The
 * first two settle the tag type name and feature flags at construction, while the callback works
 * them out each time metadata is requested. GetPropertyMetadata then puts one or the other into
 * the reference filter.
 */
#include "ZVObjPropertyTypeRef.h"

#include "PropertyMetadata.h"
#include "ZVObjectType.h"

// Shorter forms delegate with a null help link and feature flags of 0. A literal nullptr as the
// last argument would not compile, since the name, type and filter forms would match it equally
// well.
CZVObjPropertyTypeRef::CZVObjPropertyTypeRef(CZVObjectType& owner, char const* name, unsigned int version,
                                             CZVObjPropertyGroup* group, unsigned int descriptionId,
                                             unsigned int flags, char const* refTypeName)
    : CZVObjPropertyTypeRef(owner, name, version, group, descriptionId, nullptr, flags, refTypeName, 0)
{
}

CZVObjPropertyTypeRef::CZVObjPropertyTypeRef(CZVObjectType& owner, char const* name, unsigned int version,
                                             CZVObjPropertyGroup* group, unsigned int descriptionId,
                                             char const* helpLink, unsigned int flags, char const* refTypeName)
    : CZVObjPropertyTypeRef(owner, name, version, group, descriptionId, helpLink, flags, refTypeName, 0)
{
}

// The name forms end here. A null name is turned into an empty one because a std::string must not
// be built from a null pointer. No type object is looked up, so the named type does not learn of
// this field.
CZVObjPropertyTypeRef::CZVObjPropertyTypeRef(CZVObjectType& owner, char const* name, unsigned int version,
                                             CZVObjPropertyGroup* group, unsigned int descriptionId,
                                             char const* helpLink, unsigned int flags, char const* refTypeName,
                                             unsigned int featureFlags)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, helpLink, flags | FlagIsPointer,
                         CValue(ET_WSTRING)),
      m_RefTypeName(refTypeName != nullptr ? refTypeName : ""), m_FeatureFlags(featureFlags)
{
}

CZVObjPropertyTypeRef::CZVObjPropertyTypeRef(CZVObjectType& owner, char const* name, unsigned int version,
                                             CZVObjPropertyGroup* group, unsigned int descriptionId,
                                             unsigned int flags, CZVObjectType const* refType)
    : CZVObjPropertyTypeRef(owner, name, version, group, descriptionId, nullptr, flags, refType, 0)
{
}

CZVObjPropertyTypeRef::CZVObjPropertyTypeRef(CZVObjectType& owner, char const* name, unsigned int version,
                                             CZVObjPropertyGroup* group, unsigned int descriptionId,
                                             unsigned int flags, CZVObjectType const* refType,
                                             unsigned int featureFlags)
    : CZVObjPropertyTypeRef(owner, name, version, group, descriptionId, nullptr, flags, refType, featureFlags)
{
}

// The pointer forms end here. ReferTo runs in the body because it assigns m_RefTypeName and passes
// this to another object, so the base and the members must already be constructed.
CZVObjPropertyTypeRef::CZVObjPropertyTypeRef(CZVObjectType& owner, char const* name, unsigned int version,
                                             CZVObjPropertyGroup* group, unsigned int descriptionId,
                                             char const* helpLink, unsigned int flags, CZVObjectType const* refType,
                                             unsigned int featureFlags)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, helpLink, flags | FlagIsPointer,
                         CValue(ET_WSTRING)),
      m_FeatureFlags(featureFlags)
{
    ReferTo(refType);
}

// The name stays empty and the feature flags stay 0, so the two getters say nothing about what the
// callback will choose.
CZVObjPropertyTypeRef::CZVObjPropertyTypeRef(CZVObjectType& owner, char const* name, unsigned int version,
                                             CZVObjPropertyGroup* group, unsigned int descriptionId,
                                             unsigned int flags, FilterCallback filter)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, flags | FlagIsPointer, CValue(ET_WSTRING)),
      m_pFilter(filter)
{
}

CZVObjPropertyTypeRef::~CZVObjPropertyTypeRef() = default;

void CZVObjPropertyTypeRef::ReferTo(CZVObjectType const* refType)
{
    // A null type is accepted: the name stays empty and the field is entered nowhere.
    if (refType == nullptr)
        return;
    m_RefTypeName = refType->GetTypeName();
    refType->AddReferringField(this);
}

std::unique_ptr<CPropertyMetadata> CZVObjPropertyTypeRef::GetPropertyMetadata(CZVLocale const& locale,
                                                                              unsigned int version,
                                                                              CZVObject const* object) const
{
    // The final true sets the dynamic-enumeration flag whatever the property's own flags are.
    auto metadata = std::make_unique<CPropertyMetadata>(PropertyFieldReference, GetHelpUrl(), CanEdit(),
                                                        GetValidationType(), GetEnableExpression(), true);
    // The description id is a message of the owning type's module, hence the module of
    // GetObjectType and not of the referenced type.
    metadata->SetDescription(locale, GetObjectType().GetModule(), GetDescResourceId());
    if (m_pFilter != nullptr) {
        // Both results start out empty and 0, so a callback that leaves one alone yields that
        // value. The object is passed on as received, null included.
        std::string tagTypeName;
        unsigned int featureFlags = 0;
        m_pFilter(object, tagTypeName, featureFlags);
        metadata->SetTagReferenceFilter(tagTypeName, featureFlags);
    } else {
        metadata->SetTagReferenceFilter(m_RefTypeName, m_FeatureFlags);
    }
    return metadata;
}
