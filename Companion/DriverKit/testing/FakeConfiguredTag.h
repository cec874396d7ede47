#pragma once

// A configured tag object as a type's data-source text sees it: of a given
// type, and every reference it holds names the one tag given (or none).
//
//     CFakeConfiguredTag channel(MetadataOmronChannelSerial());
//     CFakeConfiguredTag device(MetadataOmronDeviceFINS(), &channel);
//     TagFunctionConfiguration tag{&MetadataOmronDeviceFINS(), 0, &device, &configuration};
//     type.GetDataSource()->PrintDataSource(tag, out);
//
// DataSourceTextOfTag does all of that and gives the text; DataSourceTextOf
// prints from the configuration alone.
#include "MetadataTagType.h"
#include "TextOutputString.h"
#include "ZVObject.h"

#include <optional>
#include <string>

class CFakeConfiguredTag : public CZVObject {
public:
    explicit CFakeConfiguredTag(CZVObjectType const& type, CZVObject const* referenced = nullptr)
        : CZVObject(&type), m_pType(&type), m_pReferenced(referenced)
    {
    }
    CZVObjectType const* GetZVObjectType() const override { return m_pType; }
    CZVObject const* LookupReference(CValue const&) const override { return m_pReferenced; }

private:
    CZVObjectType const* m_pType;
    CZVObject const* m_pReferenced;
};

// The data-source text of a tag of the type configured as given, from the
// configuration alone.
inline std::string DataSourceTextOf(MetadataTagType const& type, TagConfiguration const& configuration)
{
    if (type.GetDataSource() == nullptr)
        return "(" + type.GetTypeName() + " has no data source)";
    CTextOutputString text;
    type.GetDataSource()->PrintDataSource(&configuration, text);
    return text.GetString();
}

// The data-source text of a configured tag of the type whose references
// name a tag of referencedType (null: they name no tag).
inline std::string DataSourceTextOfTag(MetadataTagType const& type, TagConfiguration const& configuration,
                                       CZVObjectType const* referencedType)
{
    if (type.GetDataSource() == nullptr)
        return "(" + type.GetTypeName() + " has no data source)";
    std::optional<CFakeConfiguredTag> referenced;
    if (referencedType != nullptr)
        referenced.emplace(*referencedType);
    CFakeConfiguredTag tag(type, referenced ? &*referenced : nullptr);
    TagFunctionConfiguration function;
    function.m_pType = &type;
    function.m_pObject = &tag;
    function.m_pConfiguration = &configuration;
    CTextOutputString text;
    type.GetDataSource()->PrintDataSource(function, text);
    return text.GetString();
}
