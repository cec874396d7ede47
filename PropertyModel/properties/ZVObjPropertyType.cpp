/*
 * Implements the common part of a property type: it stores the declaration, adds itself to its
 * object type, and derives layout, editor metadata and validity from it. The public constructors
 * delegate to one private constructor, whose body does the adding. The value type is not a field
 * of its own but comes from the default value, so the default decides both the elementary type and
 * the size reported for the configuration block. Editor metadata passes through one shared
 * builder, which subtypes call with their own field type. Validation is a separate step that
 * reports to a log; construction itself rejects no name or expression.
 */
#include "ZVObjPropertyType.h"

#include "OutputLog.h"
#include "PropertyEnableExpr.h"
#include "PropertyMetadata.h"
#include "ZVModule.h"
#include "ZVObjectType.h"

namespace {

// The size of a description buffer of GetDescString.
constexpr unsigned int DescriptionBufferSize = 256;

// Compares against explicit ranges, so the result does not depend on the C locale, and a byte of a
// multi-byte UTF-8 character is never taken for a letter.
bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Underscore, dash and space fall outside the ranges, so "Tag1" passes and "Tag_1" does not.
bool IsPropertyNameLetterOrDigit(char c)
{
    return IsAsciiLetter(c) || (c >= '0' && c <= '9');
}

} // namespace

// The name and enable expression are copied into strings, a null becoming "". The help link, group
// and owner are kept by address and must outlive the property type. A null name is therefore
// accepted here and only shows up as an empty name in ValidatePropertyType.
CZVObjPropertyType::CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version,
                                       CZVObjPropertyGroup* group, unsigned int descriptionId, char const* helpLink,
                                       unsigned int flags, char const* enableExpression,
                                       CValue const& defaultValue, CValue const& minimum, CValue const& maximum,
                                       unsigned int length)
    : CZVTargetVersion(version), m_Owner(owner), m_Name(name != nullptr ? name : ""), m_pGroup(group),
      m_DescriptionId(descriptionId), m_pHelpLink(helpLink), m_Flags(flags),
      m_EnableExpression(enableExpression != nullptr ? enableExpression : ""), m_DefaultValue(defaultValue),
      m_MinimumValue(minimum), m_MaximumValue(maximum), m_Length(length)
{
    // Runs last, so the object type receives a pointer to an object whose fields here are already
    // set. Members of a derived class are not constructed yet, and a virtual call made from Add
    // would reach this class's version.
    m_Owner.Add(this);
}

unsigned int CZVObjPropertyType::GetMaximumTextUnits() const
{
    return 0;
}

// CValue(type) carries the elementary type that GetElementaryType later reports, while the two
// empty CValues leave minimum and maximum undefined.
CZVObjPropertyType::CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version,
                                       CZVObjPropertyGroup* group, unsigned int descriptionId, unsigned int flags,
                                       ElementaryType type)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, nullptr, flags, nullptr, CValue(type),
                         CValue(), CValue(), 1)
{
}

CZVObjPropertyType::CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version,
                                       CZVObjPropertyGroup* group, unsigned int descriptionId, char const* helpLink,
                                       unsigned int flags, ElementaryType type)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, helpLink, flags, nullptr, CValue(type),
                         CValue(), CValue(), 1)
{
}

// The length only affects the size of STRING and WSTRING properties held directly in the block. It
// must not be negative, since the cast would turn -1 into 4294967295.
CZVObjPropertyType::CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version,
                                       CZVObjPropertyGroup* group, unsigned int descriptionId, unsigned int flags,
                                       ElementaryType type, int length)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, nullptr, flags, nullptr, CValue(type),
                         CValue(), CValue(), static_cast<unsigned int>(length))
{
}

// The type of the given default becomes the property's type. The length stays 1 however long a
// text default is, so a STRING without the pointer flag is laid out with 1 + 2 = 3 bytes.
CZVObjPropertyType::CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version,
                                       CZVObjPropertyGroup* group, unsigned int descriptionId, unsigned int flags,
                                       CValue const& defaultValue)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, nullptr, flags, nullptr, defaultValue,
                         CValue(), CValue(), 1)
{
}

CZVObjPropertyType::CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version,
                                       CZVObjPropertyGroup* group, unsigned int descriptionId, char const* helpLink,
                                       unsigned int flags, CValue const& defaultValue)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, helpLink, flags, nullptr, defaultValue,
                         CValue(), CValue(), 1)
{
}

// A text argument after the flags is the enable expression, one before the flags is the help link;
// only the position tells the overloads apart.
CZVObjPropertyType::CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version,
                                       CZVObjPropertyGroup* group, unsigned int descriptionId, unsigned int flags,
                                       char const* enableExpression, CValue const& defaultValue)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, nullptr, flags, enableExpression,
                         defaultValue, CValue(), CValue(), 1)
{
}

CZVObjPropertyType::CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version,
                                       CZVObjPropertyGroup* group, unsigned int descriptionId, char const* helpLink,
                                       unsigned int flags, char const* enableExpression,
                                       CValue const& defaultValue)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, helpLink, flags, enableExpression,
                         defaultValue, CValue(), CValue(), 1)
{
}

// Gives a lower limit alone: the maximum stays undefined, which readers must tell apart from a
// maximum of zero.
CZVObjPropertyType::CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version,
                                       CZVObjPropertyGroup* group, unsigned int descriptionId, unsigned int flags,
                                       CValue const& defaultValue, CValue const& minimum)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, nullptr, flags, nullptr, defaultValue,
                         minimum, CValue(), 1)
{
}

CZVObjPropertyType::CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version,
                                       CZVObjPropertyGroup* group, unsigned int descriptionId, unsigned int flags,
                                       CValue const& defaultValue, CValue const& minimum, CValue const& maximum)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, nullptr, flags, nullptr, defaultValue,
                         minimum, maximum, 1)
{
}

CZVObjPropertyType::CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version,
                                       CZVObjPropertyGroup* group, unsigned int descriptionId, unsigned int flags,
                                       char const* enableExpression, CValue const& defaultValue,
                                       CValue const& minimum, CValue const& maximum)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, nullptr, flags, enableExpression,
                         defaultValue, minimum, maximum, 1)
{
}

CZVObjPropertyType::CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version,
                                       CZVObjPropertyGroup* group, unsigned int descriptionId, char const* helpLink,
                                       unsigned int flags, CValue const& defaultValue, CValue const& minimum,
                                       CValue const& maximum)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, helpLink, flags, nullptr, defaultValue,
                         minimum, maximum, 1)
{
}

CZVObjPropertyType::~CZVObjPropertyType() = default;

char* CZVObjPropertyType::GetDescString(CZVLocale const& locale, char* buffer) const
{
    // Terminates the buffer first, so a load that writes nothing yields "" and not the caller's
    // old bytes.
    buffer[0] = 0;
    // The size passed is the fixed 256, not a measured one, so a smaller caller buffer could be
    // overrun.
    m_Owner.GetModule().LoadResourceString(locale, m_DescriptionId, buffer, DescriptionBufferSize);
    return buffer;
}

void CZVObjPropertyType::GetFieldTypeInformation(ElementaryType& fieldType, ElementaryType& elementType,
                                                 unsigned int& size) const
{
    // Tested before the value type, because a pointer property takes the same room whatever it
    // points to: a WSTRING of length 20 with the flag reports 8 bytes, not 42.
    if (IsPointer()) {
        fieldType = ET_POINTER;
        elementType = GetElementaryType();
        // A literal rather than sizeof, so the reported layout does not change with the pointer
        // size of the build.
        size = 8;
        return;
    }
    fieldType = GetElementaryType();
    elementType = ET_UNDEFINED;
    switch (fieldType) {
    case ET_STRING:
        // A length of 20 gives 22 bytes.
        size = m_Length + 2;
        break;
    case ET_WSTRING:
        // Two bytes per unit and one unit beyond the length: 20 gives 21 * 2 = 42 bytes.
        size = (m_Length + 1) * 2;
        break;
    default:
        // The other types have a size fixed by the type alone; m_Length is ignored.
        size = CValueType::GetSize(fieldType);
        break;
    }
}

std::unique_ptr<CPropertyMetadata> CZVObjPropertyType::GetPropertyMetadata(CZVLocale const& locale,
                                                                           unsigned int version,
                                                                           CZVObject const* object) const
{
    PropertyFieldType fieldType = PropertyFieldValue;
    // The multi-line bit wins when both are set: flags 0x2002 give the multi-line type, 0x2000
    // alone gives type 15, and neither bit leaves the plain value type.
    if ((m_Flags & FlagMultiLineText) != 0)
        fieldType = PropertyFieldMultiLineText;
    else if ((m_Flags & FlagFieldType15) != 0)
        fieldType = PropertyFieldType15;
    return NewPropertyMetadata(fieldType, locale);
}

// Takes the field type from the caller and does not look at the field type flags, so a subtype's
// choice cannot be overridden by a registration's flag word.
std::unique_ptr<CPropertyMetadata> CZVObjPropertyType::NewPropertyMetadata(PropertyFieldType fieldType,
                                                                           CZVLocale const& locale) const
{
    // The validation type is the top byte of the flags, so 0x04000011 hands over 4. The enable
    // expression goes along as text and is not parsed here.
    auto metadata = std::make_unique<CPropertyMetadata>(fieldType, GetHelpUrl(), CanEdit(), GetValidationType(),
                                                        m_EnableExpression, DynamicEnumeration());
    metadata->SetDescription(locale, m_Owner.GetModule(), m_DescriptionId);
    return metadata;
}

// The name tests form one chain, so at most one name fault is logged per call. The enable
// expression is checked independently, so a bad name does not hide a bad expression.
bool CZVObjPropertyType::ValidatePropertyType(COutputLog& log) const
{
    bool valid = true;
    char const* name = m_Name.c_str();
    // Counts bytes: 32 pass, 33 fail.
    if (m_Name.size() > MaxNameLength) {
        log.PrintError("Property '%s' name is longer than %d characters", name, static_cast<int>(MaxNameLength));
        valid = false;
    } else if (m_Name.empty()) {
        // Comes before the first-letter test, which would otherwise report an empty name as one
        // that does not start with a letter.
        log.PrintError("Property with empty name");
        valid = false;
    } else if (!IsAsciiLetter(m_Name[0])) {
        log.PrintError("Property '%s' does not start with a letter", name);
        valid = false;
    } else {
        // Starts at 1 because the first character has already passed the stricter letter test. The
        // loop stops at the first bad character, so a name with several is logged once.
        for (size_t i = 1; i < m_Name.size(); ++i) {
            if (!IsPropertyNameLetterOrDigit(m_Name[i])) {
                log.PrintError("Property '%s' contains an invalid character", name);
                valid = false;
                break;
            }
        }
    }
    // An empty expression means the property has none, so it is valid without reaching the parser.
    if (!m_EnableExpression.empty()) {
        CPropertyEnableExpr expression;
        if (!expression.ParseEnableExpr(m_EnableExpression, &log)) {
            log.PrintError("Property '%s' enable expression not valid", name);
            valid = false;
        }
    }
    return valid;
}
