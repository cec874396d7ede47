#pragma once

// The folder tag: it groups tags and may be linked to a template folder. It
// keeps nothing of its configuration.
#include "BaseTag.h"
#include "DriverCoreExport.h"

class MetadataTagType;

class DRIVER_CORE_API CFolderTag : public CBaseTag {
public:
    explicit CFolderTag(TagCreationContext& context) : CBaseTag(context) {}

    MetadataTagType const& GetMetadataTagType() const override;
    // Applies nothing, not even the base configuration.
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;

    static CBaseTag* Create(TagCreationContext& context);
    // Own configuration: 8 bytes (the linked folder) from version 339.
    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
};

extern DRIVER_CORE_API MetadataTagType g_Folder;
