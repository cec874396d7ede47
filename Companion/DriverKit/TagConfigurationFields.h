#pragma once

// Reads a tag's own fields out of its configuration block by name, through
// the layout of the tag type at the block's version: a field that version
// does not have (or a block too short for it) reads as zero or empty, or as
// the fallback given.
#include "DriverKitExport.h"

#include <cstdint>
#include <string>

class MetadataTagMemoryLayout;
class MetadataTagType;
class TagConfiguration;

class DRIVERKIT_API TagConfigurationFields {
public:
    TagConfigurationFields(TagConfiguration const& configuration, MetadataTagType const& type);

    // A text field held through a reference: WSTRING, or STRING when wide
    // is false.
    std::string Text(char const* name, bool wide = true) const;
    int64_t Int64(char const* name) const { return Number<int64_t>(name, 0); }
    uint16_t Uint16(char const* name) const { return Number<uint16_t>(name, 0); }
    uint8_t Uint8(char const* name) const { return Number<uint8_t>(name, 0); }
    bool Bool(char const* name) const { return Uint8(name) != 0; }
    template <typename T>
    T Number(char const* name, T fallback) const
    {
        T value = fallback;
        ReadRaw(name, &value, sizeof value);
        return value;
    }
    // True when the block's version has the field and the block holds it.
    bool Has(char const* name) const;
    // Copies the field's bytes to out; false, out unchanged, when it is not
    // there or not of that size.
    bool ReadRaw(char const* name, void* out, unsigned int size) const;

    MetadataTagMemoryLayout const& GetLayout() const { return m_Layout; }

private:
    TagConfiguration const& m_Configuration;
    MetadataTagMemoryLayout const& m_Layout;
};
