#pragma once

// Reads a MELSEC tag's own fields out of its configuration block by name,
// through its tag type's layout at the block's version; a field the version
// does not have reads as zero or empty.
#include <cstdint>
#include <string>

class MetadataTagMemoryLayout;
class MetadataTagType;
class TagConfiguration;

class MelsecTagFields {
public:
    MelsecTagFields(TagConfiguration const& configuration, MetadataTagType const& type);

    // A WSTRING field (or, with wide false, a STRING one) as UTF-8.
    std::string Text(char const* name, bool wide = true) const;
    uint8_t Uint8(char const* name) const;

    MetadataTagMemoryLayout const& GetLayout() const { return m_Layout; }

private:
    TagConfiguration const& m_Configuration;
    MetadataTagMemoryLayout const& m_Layout;
};
