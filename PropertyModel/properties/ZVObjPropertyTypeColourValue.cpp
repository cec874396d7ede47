/*
 * Specialises the common property type for colours given as text. The constructors turn the
 * default text into a WSTRING value and force the pointer flag, then leave storage and
 * registration to the base. The metadata override always asks for the colour field type.
 */
#include "ZVObjPropertyTypeColourValue.h"

#include "PropertyMetadata.h"

// ORing the flag in means a registration cannot leave it out: flags 0x1 become 0x11. The base then
// reports the field as a pointer to WSTRING of size 8, whatever the length of the text. The other
// bits, such as the editable one, stay the caller's choice.
CZVObjPropertyTypeColourValue::CZVObjPropertyTypeColourValue(CZVObjectType& owner, char const* name,
                                                             unsigned int version, CZVObjPropertyGroup* group,
                                                             unsigned int descriptionId, unsigned int flags,
                                                             char const* defaultText)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, flags | FlagIsPointer,
                         CValue(defaultText, ET_WSTRING))
{
}

CZVObjPropertyTypeColourValue::CZVObjPropertyTypeColourValue(CZVObjectType& owner, char const* name,
                                                             unsigned int version, CZVObjPropertyGroup* group,
                                                             unsigned int descriptionId, char const* helpLink,
                                                             unsigned int flags, char const* defaultText)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, helpLink, flags | FlagIsPointer,
                         CValue(defaultText, ET_WSTRING))
{
}

// Here the first text after the flags is the enable expression and the second the default colour;
// with a single text after the flags, that text is the default.
CZVObjPropertyTypeColourValue::CZVObjPropertyTypeColourValue(CZVObjectType& owner, char const* name,
                                                             unsigned int version, CZVObjPropertyGroup* group,
                                                             unsigned int descriptionId, unsigned int flags,
                                                             char const* enableExpression, char const* defaultText)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, flags | FlagIsPointer, enableExpression,
                         CValue(defaultText, ET_WSTRING))
{
}

CZVObjPropertyTypeColourValue::~CZVObjPropertyTypeColourValue() = default;

std::unique_ptr<CPropertyMetadata> CZVObjPropertyTypeColourValue::GetPropertyMetadata(CZVLocale const& locale,
                                                                                      unsigned int /*version*/,
                                                                                      CZVObject const* /*object*/) const
{
    // Bypasses the base's choice by flags, so a multi-line bit in the flag word has no effect on a
    // colour. Version and object play no part in the result.
    return NewPropertyMetadata(PropertyFieldColourValue, locale);
}
