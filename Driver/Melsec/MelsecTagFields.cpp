/*
 * Looks up a tag's own configuration fields by name, through a layout cache shared by every
 * reader, and returns the text or byte found at the layout's offset.
 */
#include "MelsecTagFields.h"

#include "PointerValue.h"
#include "TagConfiguration.h"

namespace {

// Layouts are built once per (version, type) for the life of the library.
MetadataTagMemoryLayoutCache& MelsecLayouts()
{
    static MetadataTagMemoryLayoutCache layouts;
    return layouts;
}

} // namespace

// Both members are references, so the configuration block must outlive this reader.
MelsecTagFields::MelsecTagFields(TagConfiguration const& configuration, MetadataTagType const& type)
    : m_Configuration(configuration),
      m_Layout(MelsecLayouts().GetMemoryLayoutForMetadataTagType(configuration.GetVersion(), type))
{}

std::string MelsecTagFields::Text(char const* name, bool wide) const
{
    std::string text;
    MetadataTagMemoryLayout::Field const* field = m_Layout.FindField(name);
    // A missing, non-pointer or out-of-range field gives empty text: 8 bytes at offset 60 of a
    // 64-byte block would end at 68.
    if (field == nullptr || field->m_ElemType != ET_POINTER || field->m_Offset + field->m_Size > m_Configuration.GetSize())
        return text;
    PointerValue const pointer = m_Configuration.GetPointerAt(field->m_Offset);
    if (wide)
        m_Configuration.LookupWString(pointer, text);
    else
        m_Configuration.LookupString(pointer, text);
    return text;
}

uint8_t MelsecTagFields::Uint8(char const* name) const
{
    uint8_t value = 0;
    ReadTagConfigurationField(m_Layout, m_Configuration, name, &value, sizeof value);
    return value;
}
