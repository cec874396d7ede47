/*
 * Reads typed values out of a tag's configuration by property name. The constructor looks up the
 * memory layout for the configuration's version and tag type, and each getter then finds its field
 * through that layout.
 */
#include "IdecMicroTagFields.h"

#include "PointerValue.h"
#include "TagConfiguration.h"

namespace {

// Layouts are built once per (version, type) for the life of the library.
MetadataTagMemoryLayoutCache& IdecLayouts()
{
    static MetadataTagMemoryLayoutCache layouts;
    return layouts;
}

template <typename T>
T ReadIdecField(MetadataTagMemoryLayout const& layout, TagConfiguration const& configuration, char const* name)
{
    // Starts at zero, so a field the read leaves untouched comes back as 0. T must match the
    // stored width, because its size is passed along.
    T value{};
    ReadTagConfigurationField(layout, configuration, name, &value, sizeof value);
    return value;
}

} // namespace

IdecMicroTagFields::IdecMicroTagFields(TagConfiguration const& configuration, MetadataTagType const& type)
    : m_Configuration(configuration),
      m_Layout(IdecLayouts().GetMemoryLayoutForMetadataTagType(configuration.GetVersion(), type))
{}

std::string IdecMicroTagFields::Text(char const* name) const
{
    std::string text;
    MetadataTagMemoryLayout::Field const* field = m_Layout.FindField(name);
    // An unknown name, a field that is not a pointer, or one reaching past the configuration's end
    // gives an empty text. A field of 8 bytes at offset 40 needs a configuration of at least 48
    // bytes.
    if (field != nullptr && field->m_ElemType == ET_POINTER &&
        field->m_Offset + field->m_Size <= m_Configuration.GetSize())
        m_Configuration.LookupWString(m_Configuration.GetPointerAt(field->m_Offset), text);
    return text;
}

int64_t IdecMicroTagFields::Int64(char const* name) const
{
    return ReadIdecField<int64_t>(m_Layout, m_Configuration, name);
}

uint16_t IdecMicroTagFields::Uint16(char const* name) const
{
    return ReadIdecField<uint16_t>(m_Layout, m_Configuration, name);
}

uint8_t IdecMicroTagFields::Uint8(char const* name) const
{
    return ReadIdecField<uint8_t>(m_Layout, m_Configuration, name);
}
