#pragma once

// Reads a scanner's fields out of its configuration block by name, laid out
// for the tag type at the block's version. A field the version does not have
// keeps the value given (the property's default).
#include <cstdint>
#include <string>

class MetadataTagMemoryLayout;
class MetadataTagType;
class TagConfiguration;

class FileTagFields {
public:
    FileTagFields(TagConfiguration const& configuration, MetadataTagType const& type);

    std::string Text(char const* name) const;
    template <typename T>
    T Number(char const* name, T fallback) const
    {
        T value = fallback;
        ReadRaw(name, &value, sizeof value);
        return value;
    }

private:
    void ReadRaw(char const* name, void* out, unsigned int size) const;

    TagConfiguration const& m_Configuration;
    MetadataTagMemoryLayout const& m_Layout;
};
