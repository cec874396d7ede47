/*
 * Registers a masked text field with the model and describes it to the editor. Both constructors
 * hand everything to the base, so the class holds no state of its own.
 */
#include "ZVObjPropertyTypePassword.h"

#include "PropertyMetadata.h"

// The pointer flag is added to whatever the caller passes, so flags of 0 still give FlagIsPointer.
CZVObjPropertyTypePassword::CZVObjPropertyTypePassword(CZVObjectType& owner, char const* name, unsigned int version,
                                                       CZVObjPropertyGroup* group, unsigned int descriptionId,
                                                       unsigned int flags)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, flags | FlagIsPointer, CValue(ET_WSTRING))
{
}

CZVObjPropertyTypePassword::CZVObjPropertyTypePassword(CZVObjectType& owner, char const* name, unsigned int version,
                                                       CZVObjPropertyGroup* group, unsigned int descriptionId,
                                                       unsigned int flags, char const* enableExpression)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, flags | FlagIsPointer, enableExpression,
                         CValue(ET_WSTRING))
{
}

CZVObjPropertyTypePassword::~CZVObjPropertyTypePassword() = default;

std::unique_ptr<CPropertyMetadata> CZVObjPropertyTypePassword::GetPropertyMetadata(CZVLocale const& locale,
                                                                                   unsigned int /*version*/,
                                                                                   CZVObject const* /*object*/) const
{
    // Of the three arguments only the locale counts: neither the version nor the object changes
    // the field, so a null object does no harm here.
    return NewPropertyMetadata(PropertyFieldPassword, locale);
}
