#pragma once

// One configuration property of an object type: its name, the server versions
// that have it, its editor group and description, its value type and
// default, its flags and its enable expression.
//
// Tag types declare their property types as static objects; each constructor
// ends by appending the new property type to its object type, so an object
// type lists its property types in the order the registering library
// constructs them. Property types are read only after load.
//
// Every constructor takes the common head (owning object type, name, version,
// group, description id), optionally a help link, the flags, optionally an
// enable expression, then the value part: an ElementaryType (default the
// type's zero value, optionally with a text length), or a CValue default with
// an optional minimum and maximum. The minimum and maximum are kept with the
// type only; the property value classes check ranges.
#include "PropertyModelExport.h"
#include "ZVTargetVersion.h"

#include "ElementaryType.h"
#include "Value.h"

#include <cstdint>
#include <memory>
#include <string>

class COutputLog;
class CPropertyMetadata;
enum PropertyFieldType : uint32_t;
class CZVLocale;
class CZVObject;
class CZVObjectType;
class CZVObjPropertyGroup;

class PROPERTY_MODEL_API CZVObjPropertyType : public CZVTargetVersion {
public:
    // Bits of the flag word. Bits 9, 10, 12, 15 and 16-23 are set by some
    // registrations but have no meaning here; they travel with the word.
    static constexpr unsigned int FlagCanEdit = 0x1;                // the user may edit it
    static constexpr unsigned int FlagMultiLineText = 0x2;          // editor field type 12
    static constexpr unsigned int FlagNoSave = 0x4;                 // not saved or exported
    static constexpr unsigned int FlagNotDynamicField = 0x8;        // not in a tag's dynamic field list
    static constexpr unsigned int FlagIsPointer = 0x10;             // held through a pointer in the configuration block
    static constexpr unsigned int FlagIsHidden = 0x40;              // not offered to the editor
    static constexpr unsigned int FlagIsCanonical = 0x100;          // a canonical value of the tag
    static constexpr unsigned int FlagDynamicEnumeration = 0x800;   // the editor asks the server for choices
    static constexpr unsigned int FlagFieldType15 = 0x2000;         // editor field type 15 (unless bit 1 is set)
    static constexpr unsigned int ValidationTypeShift = 24;         // bits 24-31: the validation type

    // The longest valid property name, in bytes.
    static constexpr unsigned int MaxNameLength = 32;

    CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                       unsigned int descriptionId, unsigned int flags, ElementaryType type);
    CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                       unsigned int descriptionId, char const* helpLink, unsigned int flags, ElementaryType type);
    CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                       unsigned int descriptionId, unsigned int flags, ElementaryType type, int length);
    CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                       unsigned int descriptionId, unsigned int flags, CValue const& defaultValue);
    CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                       unsigned int descriptionId, char const* helpLink, unsigned int flags,
                       CValue const& defaultValue);
    CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                       unsigned int descriptionId, unsigned int flags, char const* enableExpression,
                       CValue const& defaultValue);
    CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                       unsigned int descriptionId, char const* helpLink, unsigned int flags,
                       char const* enableExpression, CValue const& defaultValue);
    CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                       unsigned int descriptionId, unsigned int flags, CValue const& defaultValue,
                       CValue const& minimum);
    CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                       unsigned int descriptionId, unsigned int flags, CValue const& defaultValue,
                       CValue const& minimum, CValue const& maximum);
    CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                       unsigned int descriptionId, unsigned int flags, char const* enableExpression,
                       CValue const& defaultValue, CValue const& minimum, CValue const& maximum);
    CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                       unsigned int descriptionId, char const* helpLink, unsigned int flags,
                       CValue const& defaultValue, CValue const& minimum, CValue const& maximum);
    CZVObjPropertyType(CZVObjPropertyType const&) = delete;
    CZVObjPropertyType& operator=(CZVObjPropertyType const&) = delete;
    ~CZVObjPropertyType() override;

    std::string const& GetName() const { return m_Name; }
    CZVObjectType& GetObjectType() const { return m_Owner; }
    CZVObjPropertyGroup* GetGroup() const { return m_pGroup; }
    // Also the property's numeric id within an object.
    unsigned int GetDescResourceId() const { return m_DescriptionId; }
    // "" when the property has no help link.
    char const* GetHelpUrl() const { return m_pHelpLink != nullptr ? m_pHelpLink : ""; }
    unsigned int GetFlags() const { return m_Flags; }
    bool CanEdit() const { return (m_Flags & FlagCanEdit) != 0; }
    bool NoSave() const { return (m_Flags & FlagNoSave) != 0; }
    bool IsPointer() const { return (m_Flags & FlagIsPointer) != 0; }
    bool IsHidden() const { return (m_Flags & FlagIsHidden) != 0; }
    bool IsCanonical() const { return (m_Flags & FlagIsCanonical) != 0; }
    bool DynamicEnumeration() const { return (m_Flags & FlagDynamicEnumeration) != 0; }
    unsigned char GetValidationType() const { return static_cast<unsigned char>(m_Flags >> ValidationTypeShift); }
    std::string const& GetEnableExpression() const { return m_EnableExpression; }
    CValue const& GetDefaultValue() const { return m_DefaultValue; }
    // Undefined when not given.
    CValue const& GetMinimumValue() const { return m_MinimumValue; }
    CValue const& GetMaximumValue() const { return m_MaximumValue; }
    // The default value's type.
    CValueType const& GetType() const { return m_DefaultValue; }
    ElementaryType GetElementaryType() const { return m_DefaultValue.GetType(); }
    // The text length of STRING and WSTRING properties; 1 unless given.
    unsigned int GetLength() const { return m_Length; }
    // The most UTF-16 units a text value may have; 0 (the default) for no
    // bound (see CZVObjPropertyTypeText).
    virtual unsigned int GetMaximumTextUnits() const;

    // The description text of the owning type's module in the locale's
    // language into buffer, which must hold 256 bytes (cut to 255 and
    // terminated; "" when the text is missing). Returns buffer.
    char* GetDescString(CZVLocale const& locale, char* buffer) const;

    // The layout of the property in a tag's configuration block. A pointer
    // property: POINTER, the default value's type as element type, size 8.
    // Otherwise the elementary type, element type 0, and the size of its
    // value: length + 2 for STRING, (length + 1) * 2 for WSTRING.
    void GetFieldTypeInformation(ElementaryType& fieldType, ElementaryType& elementType, unsigned int& size) const;

    // The editor's metadata of the property: field type 12 with flag bit 1,
    // else 15 with bit 13, else 0; help link, editable flag, validation type,
    // enable expression, dynamic-enumeration flag, and the description in the
    // locale's language. The version and object are for subtypes whose
    // metadata depends on them.
    virtual std::unique_ptr<CPropertyMetadata> GetPropertyMetadata(CZVLocale const& locale, unsigned int version,
                                                                   CZVObject const* object) const;

    // A metadata record of the given field type with this type's help link,
    // editable flag, validation type, enable expression, dynamic-enumeration
    // flag and description: what subtypes and multi-line text values give.
    std::unique_ptr<CPropertyMetadata> NewPropertyMetadata(PropertyFieldType fieldType,
                                                           CZVLocale const& locale) const;

    // Checks the declaration: the name (at most 32 bytes, not empty, an ASCII
    // letter then ASCII letters and digits) and, when there is one, the enable
    // expression, whose parse errors go to log. Each fault is logged as an
    // error; true when there is none.
    virtual bool ValidatePropertyType(COutputLog& log) const;

private:
    CZVObjPropertyType(CZVObjectType& owner, char const* name, unsigned int version, CZVObjPropertyGroup* group,
                       unsigned int descriptionId, char const* helpLink, unsigned int flags,
                       char const* enableExpression, CValue const& defaultValue, CValue const& minimum,
                       CValue const& maximum, unsigned int length);

    CZVObjectType& m_Owner;
    std::string m_Name;
    CZVObjPropertyGroup* m_pGroup;
    unsigned int m_DescriptionId;
    char const* m_pHelpLink;
    unsigned int m_Flags;
    std::string m_EnableExpression;
    CValue m_DefaultValue;
    CValue m_MinimumValue;
    CValue m_MaximumValue;
    unsigned int m_Length;
};
