#pragma once

// The OPC UA object of a folder tag (the root included). Besides what a
// tag's object offers, the folder organizes its child tags: they are listed
// by a forward Organizes browse (before the pseudo-folder) and found by name
// in a relative path. The pseudo-folder of a folder has no children.
#include "ZVTagDatabaseExport.h"

#include "OpcUANodeTag.h"

class TAG_DATABASE_API OpcUANodeTagFolder : public OpcUANodeTag {
public:
    using OpcUANodeTag::OpcUANodeTag;

    void OpcUABrowseNode(OpcUABrowseDescription const& description, uint32_t referenceTypeId,
                         OpcUABrowseResult& result) override;
    bool OpcUAFindNodeFromRelativePathElement(uint32_t referenceTypeId, bool forward,
                                              OpcUAQualifiedName const& target, OpcUANodeId& found) override;
};
