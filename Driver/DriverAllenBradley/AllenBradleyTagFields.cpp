/*
 * Reads single fields of a configuration block by property name, with a memory layout cached for
 * the block's version and tag type. The getters start from empty text or 0.
 */
#include "AllenBradleyTagFields.h"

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

AllenBradleyTagFields::AllenBradleyTagFields(TagConfiguration const& configuration, MetadataTagType const& type)
    : m_Configuration(configuration),
      m_Layout(Layouts().GetMemoryLayoutForMetadataTagType(configuration.GetVersion(), type))
{
}

std::string AllenBradleyTagFields::Text(char const* name) const
{
    std::string text;
    MetadataTagMemoryLayout::Field const* field = m_Layout.FindField(name);
    // The field must be a pointer and must end within the block. In a block of 40 bytes an 8-byte
    // field at offset 32 is read, while one at offset 36 is not and the text stays empty.
    if (field != nullptr && field->m_ElemType == ET_POINTER &&
        field->m_Offset + field->m_Size <= m_Configuration.GetSize())
        m_Configuration.LookupWString(m_Configuration.GetPointerAt(field->m_Offset), text);
    return text;
}

int64_t AllenBradleyTagFields::Int64(char const* name) const
{
    int64_t value = 0;
    ReadTagConfigurationField(m_Layout, m_Configuration, name, &value, sizeof value);
    return value;
}

uint8_t AllenBradleyTagFields::Uint8(char const* name) const
{
    uint8_t value = 0;
    ReadTagConfigurationField(m_Layout, m_Configuration, name, &value, sizeof value);
    return value;
}
