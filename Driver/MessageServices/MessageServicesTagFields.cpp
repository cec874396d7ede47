/*
 * Reads named fields out of a tag's configuration record by looking up their place in the layout
 * for the record's version and tag type; numbers are copied as they are, and texts are followed
 * through a pointer.
 */
#include "MessageServicesTagFields.h"

#include "PointerValue.h"
#include "TagConfiguration.h"

namespace {

// Layouts are built once per (version, type) for the life of the library.
MetadataTagMemoryLayoutCache& Layouts()
{
    static MetadataTagMemoryLayoutCache layouts;
    return layouts;
}

template <typename T>
T ReadField(MetadataTagMemoryLayout const& layout, TagConfiguration const& configuration, char const* name)
{
    T value{};
    ReadTagConfigurationField(layout, configuration, name, &value, sizeof value);
    return value;
}

} // namespace

MessageServicesTagFields::MessageServicesTagFields(TagConfiguration const& configuration, MetadataTagType const& type)
    : m_Configuration(configuration), m_Layout(Layouts().GetMemoryLayoutForMetadataTagType(configuration.GetVersion(), type))
{
}

std::string MessageServicesTagFields::Text(char const* name) const
{
    std::string text;
    MetadataTagMemoryLayout::Field const* field = m_Layout.FindField(name);
    // A field that is missing from this version's layout, is no pointer or ends past the record
    // leaves the text empty: with an 87-byte record, 8 bytes at offset 79 still fit, at 80 not.
    if (field != nullptr && field->m_ElemType == ET_POINTER && field->m_Offset + field->m_Size <= m_Configuration.GetSize())
        m_Configuration.LookupWString(m_Configuration.GetPointerAt(field->m_Offset), text);
    return text;
}

int64_t MessageServicesTagFields::Int64(char const* name) const
{
    return ReadField<int64_t>(m_Layout, m_Configuration, name);
}

uint16_t MessageServicesTagFields::Uint16(char const* name) const
{
    return ReadField<uint16_t>(m_Layout, m_Configuration, name);
}

uint8_t MessageServicesTagFields::Uint8(char const* name) const
{
    return ReadField<uint8_t>(m_Layout, m_Configuration, name);
}
