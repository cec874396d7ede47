/*
 * Binds one configuration block to its tag type's layout at the block's own version and reads
 * fields by name through that pair. The object holds references only: the layout stays in a
 * process-wide cache, but the configuration must outlive the object.
 */
#include "TagConfigurationFields.h"

#include "PointerValue.h"
#include "TagConfiguration.h"

namespace {

// Layouts are built once per (version, type) for the life of the process.
MetadataTagMemoryLayoutCache& TagConfigurationFieldLayouts()
{
    // Built on the first call, and only once even when several threads arrive together.
    static MetadataTagMemoryLayoutCache layouts;
    return layouts;
}

} // namespace

TagConfigurationFields::TagConfigurationFields(TagConfiguration const& configuration, MetadataTagType const& type)
    : m_Configuration(configuration),
      m_Layout(TagConfigurationFieldLayouts().GetMemoryLayoutForMetadataTagType(configuration.GetVersion(), type))
{
}

std::string TagConfigurationFields::Text(char const* name, bool wide) const
{
    std::string text;
    MetadataTagMemoryLayout::Field const* field = m_Layout.FindField(name);
    // Only a pointer field that lies wholly within the block is followed; otherwise the text stays
    // empty, the same answer as for a null reference.
    if (field == nullptr || field->m_ElemType != ET_POINTER ||
        field->m_Offset + field->m_Size > m_Configuration.GetSize())
        return text;
    PointerValue const pointer = m_Configuration.GetPointerAt(field->m_Offset);
    if (wide)
        m_Configuration.LookupWString(pointer, text);
    else
        m_Configuration.LookupString(pointer, text);
    return text;
}

bool TagConfigurationFields::Has(char const* name) const
{
    MetadataTagMemoryLayout::Field const* field = m_Layout.FindField(name);
    return field != nullptr && field->m_Offset + field->m_Size <= m_Configuration.GetSize();
}

bool TagConfigurationFields::ReadRaw(char const* name, void* out, unsigned int size) const
{
    return ReadTagConfigurationField(m_Layout, m_Configuration, name, out, size);
}
