#pragma once

// A list of tags with their type names and icons, in the order they were
// added: what the server sends a client that browses tags of one type.
#include "CommonModelExport.h"
#include "TagPropertyEnumeration.h"

#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API CTagList {
public:
    struct TagInformation {
        std::string m_Name;
        std::string m_TypeName;
        TagIcon m_Icon = TagIconNone;
    };

    CTagList() = default;

    void AddTag(std::string const& name, std::string const& typeName, TagIcon icon);
    std::vector<TagInformation> const& GetTags() const { return m_Tags; }
    void Clear() { m_Tags.clear(); }

    // u32 count; per tag name, type name and icon (i32). The version is not
    // consulted.
    void Save(unsigned short version, CBinaryOutput& out) const;
    // Appends the tags read.
    void Load(unsigned short version, CBinaryInput& in);
    // One line "<name> (<type>:<icon>)" per tag.
    void ToText(CTextOutput& out) const;

private:
    std::vector<TagInformation> m_Tags;
};
