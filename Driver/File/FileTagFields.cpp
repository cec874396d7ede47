/*
 * Reads scanner settings by field name from a configuration block, using the memory layout that
 * matches the block's version.
 */
#include "FileTagFields.h"

#include "PointerValue.h"
#include "TagConfiguration.h"

namespace {

// One cache serves all readers and is built on first use.
MetadataTagMemoryLayoutCache& ScannerLayouts()
{
    static MetadataTagMemoryLayoutCache cache;
    return cache;
}

} // namespace

FileTagFields::FileTagFields(TagConfiguration const& configuration, MetadataTagType const& type)
    : m_Configuration(configuration),
      m_Layout(ScannerLayouts().GetMemoryLayoutForMetadataTagType(configuration.GetVersion(), type))
{
}

// A field that is missing from this version, or is not stored as a pointer, gives an empty string.
std::string FileTagFields::Text(char const* name) const
{
    std::string text;
    MetadataTagMemoryLayout::Field const* field = m_Layout.FindField(name);
    if (field != nullptr && field->m_ElemType == ET_POINTER)
        m_Configuration.LookupWString(m_Configuration.GetPointerAt(field->m_Offset), text);
    return text;
}

void FileTagFields::ReadRaw(char const* name, void* out, unsigned int size) const
{
    ReadTagConfigurationField(m_Layout, m_Configuration, name, out, size);
}
