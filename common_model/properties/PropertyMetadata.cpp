/*
 * Fills, prints and serialises the data that tells an editor how to present one property. The
 * setters resolve message ids to text through a module and a locale, so the stored description and
 * options are already in one language. Save and Load walk the same sequence of fields: the version
 * decides which optional fields are present, and the field type decides what follows the common
 * part. Nothing in the record marks a skipped field, so both methods must change together and be
 * given the same version.
 */
#include "PropertyMetadata.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"
#include "ZVModule.h"
#include "InputBytesLeft.h"

#include <stdexcept>

CPropertyMetadata::CPropertyMetadata(PropertyFieldType fieldType, std::string const& helpLink, bool editable,
                                     unsigned char validationType, std::string const& enableExpression,
                                     bool dynamicEnumeration)
    : m_FieldType(fieldType), m_HelpLink(helpLink), m_Editable(editable), m_ValidationType(validationType),
      m_EnableExpression(enableExpression), m_DynamicEnumeration(dynamicEnumeration)
{
}

void CPropertyMetadata::SetDescription(CZVLocale const& locale, CZVModule const& module, unsigned id)
{
    // The id is kept beside the text because the record carries the text in every version but the
    // id only from DescriptionIdVersion.
    m_DescriptionId = id;
    module.LoadResourceString(locale, id, m_Description);
}

void CPropertyMetadata::SetEnumOptions(CZVLocale const& locale, CZVModule const& module, int count,
                                       unsigned const* ids)
{
    // Clearing first makes a second call replace the options instead of appending to them. A count
    // of zero or less leaves the list empty.
    m_Options.clear();
    for (int i = 0; i < count; ++i)
        module.LoadResourceString(locale, ids[i], m_Options.emplace_back());
}

void CPropertyMetadata::SetTagReferenceFilter(std::string const& tagTypeName, unsigned featureFlags)
{
    m_TagReferenceFilter = CZVTagReferenceFilter(tagTypeName, featureFlags);
}

// Takes a plain unsigned, so a raw number can be named without first being a valid enumerator.
// Values in the gaps of the enumeration, such as 1 or 11, reach the default branch.
char const* CPropertyMetadata::GetFieldTypeName(unsigned fieldType)
{
    switch (fieldType) {
    case PropertyFieldValue:
        return "Value";
    case PropertyFieldEnumeration:
        return "Enumeration";
    case PropertyFieldReference:
        return "Reference";
    case PropertyFieldDataAddress:
        return "DataAddress";
    case PropertyFieldColourValue:
        return "ColourValue";
    case PropertyFieldColourGradient:
        return "ColourGradient";
    case PropertyFieldTextStyle:
        return "TextStyle";
    case PropertyFieldDataBinding:
        return "DataBinding";
    case PropertyFieldCodeBlock:
        return "CodeBlock";
    case PropertyFieldLogicModule:
        return "LogicModule";
    case PropertyFieldMultiLineText:
        return "MultiLineText";
    case PropertyFieldEmbeddedGraphicBindings:
        return "EmbeddedGraphicBindings";
    case PropertyFieldPassword:
        return "Password";
    default:
        return "** Unknown **";
    }
}

bool CPropertyMetadata::GetEnumOptionString(int index, std::string& out) const
{
    // With three options, indexes 0 to 2 pass, while -1 and 3 return false before out is touched.
    if (index < 0 || static_cast<size_t>(index) >= m_Options.size())
        return false;
    out = m_Options[static_cast<size_t>(index)];
    return true;
}

void CPropertyMetadata::DumpMetadata(CTextOutput& out) const
{
    out.Print("%s", GetFieldTypeName());
    if (m_FieldType == PropertyFieldReference)
        m_TagReferenceFilter.PrintFilter(out);
    if (!m_Editable)
        out.Print(",Readonly");
}

void CPropertyMetadata::Save(CBinaryOutput& out, unsigned short version) const
{
    // The enumeration is 32 bits wide but travels as a single byte, so a field type must stay
    // below 256 to survive the round trip.
    out << static_cast<unsigned char>(m_FieldType) << m_Description;
    // The help link has the highest threshold yet comes first of the optional fields, since
    // position in the record is independent of version. Version 22 writes the description id and
    // the enable expression but no help link; version 6 writes none of the three.
    if (version >= HelpLinkVersion)
        out << m_HelpLink;
    if (version >= DescriptionIdVersion)
        out << m_DescriptionId;
    out << m_Editable << m_ValidationType;
    if (version >= EnableExpressionVersion)
        out << m_EnableExpression;
    out << m_DynamicEnumeration;
    switch (m_FieldType) {
    case PropertyFieldReference:
        m_TagReferenceFilter.SaveFilter(version, out);
        break;
    case PropertyFieldDataAddress:
        out << m_DataAddressSchemeType;
        break;
    case PropertyFieldEnumeration:
        out << static_cast<int>(m_Options.size());
        for (std::string const& option : m_Options)
            out << option;
        break;
    default:
        break;
    }
}

void CPropertyMetadata::Load(CBinaryInput& in, unsigned short version)
{
    // Read through a byte variable to match the single byte that Save writes, then widened to the
    // enumeration.
    unsigned char fieldType = 0;
    in >> fieldType >> m_Description;
    m_FieldType = static_cast<PropertyFieldType>(fieldType);
    if (version >= HelpLinkVersion)
        in >> m_HelpLink;
    if (version >= DescriptionIdVersion)
        in >> m_DescriptionId;
    in >> m_Editable >> m_ValidationType;
    if (version >= EnableExpressionVersion)
        in >> m_EnableExpression;
    in >> m_DynamicEnumeration;
    // The type just read selects the tail, so it must be assigned before this point. An unlisted
    // type reads no tail, and members belonging to other types keep what they held.
    switch (m_FieldType) {
    case PropertyFieldReference:
        m_TagReferenceFilter.LoadFilter(version, in);
        break;
    case PropertyFieldDataAddress:
        in >> m_DataAddressSchemeType;
        break;
    case PropertyFieldEnumeration: {
        int count = 0;
        in >> count;
        // Each option takes at least its length byte.
        if (count < 0 || static_cast<uint64_t>(count) > InputBytesLeft(in))
            throw std::length_error("too many strings");
        // Cleared only after the count has passed, so a rejected count leaves the old options in
        // place. With 10 bytes left, a count of 11 throws and a count of 10 goes on.
        m_Options.clear();
        m_Options.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            in >> m_Options.emplace_back();
        break;
    }
    default:
        break;
    }
}
