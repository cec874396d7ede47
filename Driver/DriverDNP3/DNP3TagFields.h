#pragma once

// Reads a DNP3 tag's own fields out of its configuration block by name,
// through the layout of the tag type at the block's version: a field that
// version does not have (or a block too short for it) reads as zero or empty.
#include <cstdint>
#include <string>

class MetadataTagMemoryLayout;
class MetadataTagType;
class TagConfiguration;

class DNP3TagFields {
public:
    DNP3TagFields(TagConfiguration const& configuration, MetadataTagType const& type);

    // A text field (held through a reference).
    std::string Text(char const* name) const;
    int64_t Int64(char const* name) const;
    uint16_t Uint16(char const* name) const;
    uint8_t Uint8(char const* name) const;
    bool Has(char const* name) const;

    MetadataTagMemoryLayout const& GetLayout() const { return m_Layout; }

private:
    TagConfiguration const& m_Configuration;
    MetadataTagMemoryLayout const& m_Layout;
};
