/*
 * Implements a tag that has no data bytes and drops configuration changes without calling the base
 * class.
 */
#include "FolderTag.h"

#include "MetadataTagType.h"

MetadataTagType const& CFolderTag::GetMetadataTagType() const
{
    return g_Folder;
}

void CFolderTag::ChangeConfiguration(TagConfigChangeReason, TagConfiguration const&) {}

CBaseTag* CFolderTag::Create(TagCreationContext& context)
{
    return new CFolderTag(context);
}

void CFolderTag::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // Version 338 gives 0 bytes, 339 gives 8.
    configurationSize = version < 339 ? 0 : 8;
    dataSize = 0;
}
