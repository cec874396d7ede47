#pragma once

// How one property is edited in a client's property editor: its field type
// (plain value, enumeration, tag reference, data address, colour...), its
// description and help, whether it is editable and enabled, and the part
// that belongs to its field type (enumeration texts, tag-reference filter,
// data-address scheme).
#include "CommonModelExport.h"
#include "ZVTagReferenceFilter.h"

#include <cstdint>
#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;
class CZVLocale;
class CZVModule;

enum PropertyFieldType : uint32_t {
    PropertyFieldValue = 0,
    PropertyFieldEnumeration = 2,
    PropertyFieldReference = 3,
    PropertyFieldDataAddress = 4,
    PropertyFieldColourValue = 5,
    PropertyFieldColourGradient = 6,
    PropertyFieldTextStyle = 7,
    PropertyFieldDataBinding = 8,
    PropertyFieldCodeBlock = 9,
    PropertyFieldLogicModule = 10,
    PropertyFieldMultiLineText = 12,
    PropertyFieldEmbeddedGraphicBindings = 13,
    PropertyFieldPassword = 14,
    // Set by property types with flag bit 13; it has no name of its own
    // (GetFieldTypeName gives "** Unknown **").
    PropertyFieldType15 = 15,
};

class COMMON_MODEL_API CPropertyMetadata {
public:
    // Link versions from which the record carries the description id, the
    // enable expression and the help link.
    static constexpr unsigned short DescriptionIdVersion = 7;
    static constexpr unsigned short EnableExpressionVersion = 22;
    static constexpr unsigned short HelpLinkVersion = 27;

    CPropertyMetadata() = default;
    CPropertyMetadata(PropertyFieldType fieldType, std::string const& helpLink, bool editable,
                      unsigned char validationType, std::string const& enableExpression, bool dynamicEnumeration);
    CPropertyMetadata(CPropertyMetadata const&) = default;
    CPropertyMetadata& operator=(CPropertyMetadata const&) = default;

    PropertyFieldType GetFieldType() const { return m_FieldType; }
    std::string const& GetDescription() const { return m_Description; }
    uint32_t GetDescriptionId() const { return m_DescriptionId; }
    std::string const& GetHelpLink() const { return m_HelpLink; }
    bool IsEditable() const { return m_Editable; }
    uint8_t GetValidationType() const { return m_ValidationType; }
    std::string const& GetEnableExpression() const { return m_EnableExpression; }
    bool IsDynamicEnumeration() const { return m_DynamicEnumeration; }
    int GetOptionCount() const { return static_cast<int>(m_Options.size()); }
    CZVTagReferenceFilter const& GetTagReferenceFilter() const { return m_TagReferenceFilter; }
    uint8_t GetDataAddressSchemeType() const { return m_DataAddressSchemeType; }

    // Description id and the module's message id for the locale.
    void SetDescription(CZVLocale const& locale, CZVModule const& module, unsigned id);
    // count options, option i the module's message ids[i] for the locale.
    void SetEnumOptions(CZVLocale const& locale, CZVModule const& module, int count, unsigned const* ids);
    void SetTagReferenceFilter(std::string const& tagTypeName, unsigned featureFlags);
    void SetDataAddressSchemeType(unsigned char type) { m_DataAddressSchemeType = type; }

    char const* GetFieldTypeName() const { return GetFieldTypeName(m_FieldType); }
    // The name of a field type; "** Unknown **" for values without one.
    static char const* GetFieldTypeName(unsigned fieldType);
    // The option at index (0 .. count-1) into out; false, out unchanged, for
    // any other index.
    bool GetEnumOptionString(int index, std::string& out) const;
    // The field type's name, the filter of a Reference, ",Readonly" when not
    // editable.
    void DumpMetadata(CTextOutput& out) const;

    void Save(CBinaryOutput& out, unsigned short version) const;
    // Fields a version does not carry keep their value. An enumeration's
    // options are replaced; a negative count, or one the stream cannot hold,
    // throws std::length_error("too many strings") before allocating.
    void Load(CBinaryInput& in, unsigned short version);

private:
    PropertyFieldType m_FieldType = PropertyFieldValue;
    std::string m_Description;
    uint32_t m_DescriptionId = 0;
    std::string m_HelpLink;
    bool m_Editable = true;
    uint8_t m_ValidationType = 0;
    std::string m_EnableExpression;
    bool m_DynamicEnumeration = false;
    std::vector<std::string> m_Options;
    CZVTagReferenceFilter m_TagReferenceFilter;
    uint8_t m_DataAddressSchemeType = 0;
};
