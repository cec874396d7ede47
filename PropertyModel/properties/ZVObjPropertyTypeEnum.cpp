/*
 * Implements properties whose value is picked from a fixed list of options, each known by the
 * resource id of its text. The constructors check the option count, let the base register the
 * property, then copy the ids from their variable arguments. Lookups translate between an option's
 * index and its text by loading strings on demand, so the results follow the locale passed in. The
 * order of the ids in the registration defines the indexes.
 */
#include "ZVObjPropertyTypeEnum.h"

#include "PropertyMetadata.h"
#include "ZVObjectType.h"

#include <cstdarg>
#include <stdexcept>
#include <strings.h>

// Each constructor reads the option ids of its own argument list.
#define ZV_READ_OPTION_IDS(count)                                                                                    \
    do {                                                                                                             \
        va_list ids;                                                                                                 \
        va_start(ids, count);                                                                                        \
        ReadOptionIds(count, ids);                                                                                   \
        va_end(ids);                                                                                                 \
    } while (false)

// CheckOptionCount wraps the name argument so that it runs before the base constructor. A bad
// count thus throws before the property is added to its object type, and no pointer to a
// half-built object is left behind.
CZVObjPropertyTypeEnum::CZVObjPropertyTypeEnum(CZVObjectType& owner, char const* name, unsigned int version,
                                               CZVObjPropertyGroup* group, unsigned int descriptionId,
                                               unsigned int flags, ElementaryType type, int count, ...)
    : CZVObjPropertyType(owner, CheckOptionCount(name, count), version, group, descriptionId, flags, type)
{
    // A macro is used because va_start must run in the function that has the variable arguments.
    // The base has already added this property to the object type, so its options are not
    // available during that registration.
    ZV_READ_OPTION_IDS(count);
}

CZVObjPropertyTypeEnum::CZVObjPropertyTypeEnum(CZVObjectType& owner, char const* name, unsigned int version,
                                               CZVObjPropertyGroup* group, unsigned int descriptionId,
                                               char const* helpLink, unsigned int flags, ElementaryType type,
                                               int count, ...)
    : CZVObjPropertyType(owner, CheckOptionCount(name, count), version, group, descriptionId, helpLink, flags, type)
{
    ZV_READ_OPTION_IDS(count);
}

CZVObjPropertyTypeEnum::CZVObjPropertyTypeEnum(CZVObjectType& owner, char const* name, unsigned int version,
                                               CZVObjPropertyGroup* group, unsigned int descriptionId,
                                               char const* helpLink, unsigned int flags,
                                               char const* enableExpression, ElementaryType type, int count, ...)
    : CZVObjPropertyType(owner, CheckOptionCount(name, count), version, group, descriptionId, helpLink, flags,
                         enableExpression, CValue(type))
{
    ZV_READ_OPTION_IDS(count);
}

CZVObjPropertyTypeEnum::CZVObjPropertyTypeEnum(CZVObjectType& owner, char const* name, unsigned int version,
                                               CZVObjPropertyGroup* group, unsigned int descriptionId,
                                               unsigned int flags, char const* enableExpression, ElementaryType type,
                                               int count, ...)
    : CZVObjPropertyType(owner, CheckOptionCount(name, count), version, group, descriptionId, flags,
                         enableExpression, CValue(type))
{
    ZV_READ_OPTION_IDS(count);
}

// The property's value type comes from defaultValue here, not from a separate type argument. The
// default is not compared with the option list.
CZVObjPropertyTypeEnum::CZVObjPropertyTypeEnum(CZVObjectType& owner, char const* name, unsigned int version,
                                               CZVObjPropertyGroup* group, unsigned int descriptionId,
                                               unsigned int flags, CValue const& defaultValue, int count, ...)
    : CZVObjPropertyType(owner, CheckOptionCount(name, count), version, group, descriptionId, flags, defaultValue)
{
    ZV_READ_OPTION_IDS(count);
}

CZVObjPropertyTypeEnum::CZVObjPropertyTypeEnum(CZVObjectType& owner, char const* name, unsigned int version,
                                               CZVObjPropertyGroup* group, unsigned int descriptionId,
                                               unsigned int flags, char const* enableExpression,
                                               CValue const& defaultValue, int count, ...)
    : CZVObjPropertyType(owner, CheckOptionCount(name, count), version, group, descriptionId, flags,
                         enableExpression, defaultValue)
{
    ZV_READ_OPTION_IDS(count);
}

CZVObjPropertyTypeEnum::~CZVObjPropertyTypeEnum() = default;

char const* CZVObjPropertyTypeEnum::CheckOptionCount(char const* name, int count)
{
    // A count equal to MaxOptions is accepted, and so is 0, which gives a property without
    // options.
    if (count < 0 || count > MaxOptions)
        throw std::length_error("an enumeration property type holds at most 32 options");
    return name;
}

// Relies on CheckOptionCount having limited count, as the loop itself does not check the array's
// bounds. The caller must pass at least count ids, each of them an unsigned int or a non-negative
// int; a wider argument type would be undefined behaviour.
void CZVObjPropertyTypeEnum::ReadOptionIds(int count, va_list ids)
{
    for (int i = 0; i < count; ++i)
        m_OptionIds[i] = va_arg(ids, unsigned int);
    m_OptionCount = count;
}

// Leaves text unchanged when the index is out of range or no string is loaded, so a caller can put
// a fallback there first.
void CZVObjPropertyTypeEnum::LookupOptionString(CZVLocale const& locale, int index, std::string& text) const
{
    // With 3 options, indexes 0 to 2 pass and 3 is refused.
    if (index < 0 || index >= m_OptionCount)
        return;
    char buffer[MaxOptionTextSize];
    if (GetObjectType().LoadResourceString(locale, m_OptionIds[index], buffer, sizeof buffer) > 0)
        text = buffer;
}

// Searches in registration order and ignores case, so when two options share a text the lower
// index is returned. On failure index keeps its old value, and the return value must be checked.
bool CZVObjPropertyTypeEnum::LookupOptionIndex(CZVLocale const& locale, char const* text, int& index) const
{
    for (int i = 0; i < m_OptionCount; ++i) {
        char buffer[MaxOptionTextSize];
        // The length test comes first, so an option whose string is missing is skipped and cannot
        // match an empty text.
        if (GetObjectType().LoadResourceString(locale, m_OptionIds[i], buffer, sizeof buffer) > 0 &&
            strcasecmp(buffer, text) == 0) {
            index = i;
            return true;
        }
    }
    return false;
}

std::unique_ptr<CPropertyMetadata> CZVObjPropertyTypeEnum::GetPropertyMetadata(CZVLocale const& locale,
                                                                               unsigned int /*version*/,
                                                                               CZVObject const* /*object*/) const
{
    auto metadata = NewPropertyMetadata(PropertyFieldEnumeration, locale);
    // Hands over the ids in registration order, so positions in the metadata agree with the
    // indexes used by the two lookups.
    metadata->SetEnumOptions(locale, GetObjectType().GetModule(), m_OptionCount, m_OptionIds);
    return metadata;
}
