/*
 * Looks up a tag's fields by name in the memory layout for its version and copies them out of the
 * configuration block. The layouts come from one cache shared by all readers.
 */
#include "DNP3TagFields.h"

#include "PointerValue.h"
#include "TagConfiguration.h"

namespace {

// Layouts are built once per (version, type) for the life of the library.
MetadataTagMemoryLayoutCache& Layouts()
{
    static MetadataTagMemoryLayoutCache layouts;
    return layouts;
}

} // namespace

// Both members are references: the configuration must outlive this object, while the layout
// belongs to the static cache.
DNP3TagFields::DNP3TagFields(TagConfiguration const& configuration, MetadataTagType const& type)
    : m_Configuration(configuration),
      m_Layout(Layouts().GetMemoryLayoutForMetadataTagType(configuration.GetVersion(), type))
{
}

// The block holds a reference, not the characters, so the text takes a second lookup. The end of
// the field is checked against the block size before the reference is read.
std::string DNP3TagFields::Text(char const* name) const
{
    std::string text;
    MetadataTagMemoryLayout::Field const* field = m_Layout.FindField(name);
    if (field != nullptr && field->m_ElemType == ET_POINTER &&
        field->m_Offset + field->m_Size <= m_Configuration.GetSize())
        m_Configuration.LookupWString(m_Configuration.GetPointerAt(field->m_Offset), text);
    return text;
}

// The value starts at zero, which is the result when nothing is read.
int64_t DNP3TagFields::Int64(char const* name) const
{
    int64_t value = 0;
    ReadTagConfigurationField(m_Layout, m_Configuration, name, &value, sizeof value);
    return value;
}

uint16_t DNP3TagFields::Uint16(char const* name) const
{
    uint16_t value = 0;
    ReadTagConfigurationField(m_Layout, m_Configuration, name, &value, sizeof value);
    return value;
}

uint8_t DNP3TagFields::Uint8(char const* name) const
{
    uint8_t value = 0;
    ReadTagConfigurationField(m_Layout, m_Configuration, name, &value, sizeof value);
    return value;
}

bool DNP3TagFields::Has(char const* name) const
{
    MetadataTagMemoryLayout::Field const* field = m_Layout.FindField(name);
    return field != nullptr && field->m_Offset + field->m_Size <= m_Configuration.GetSize();
}
