#pragma once

// The OPC UA object of a tag, or of a tag's configuration pseudo-folder
// (location kind KindConfigurationFolder). The tag is looked up by its id on
// every call: once it is gone, reads fail and browses add nothing.
//
// Attributes: NodeId, NodeClass (Object), BrowseName (namespace 1),
// DisplayName, WriteMask and UserWriteMask (0), EventNotifier (0).
// References: HasTypeDefinition to FolderType; Organizes to the
// pseudo-folder (from a tag); HasProperty to the data fields (from a tag) or
// the configuration fields (from the pseudo-folder); inverse Organizes to
// the parent (the Objects folder for the root, the tag for its
// pseudo-folder).
#include "ZVTagDatabaseExport.h"

#include "OpcUANodeInterface.h"
#include "TagPropertyLocation.h"

#include <string>

class CDatabase;
class CDatabaseTag;

class TAG_DATABASE_API OpcUANodeTag : public OpcUANodeInterface {
public:
    // location is a canonical location: of the tag, or of its pseudo-folder.
    OpcUANodeTag(CDatabase& database, CTagPropertyLocation const& location);

    bool OpcUAReadAttribute(int attributeId, OpcUAVariant& value) override;
    void OpcUABrowseNode(OpcUABrowseDescription const& description, uint32_t referenceTypeId,
                         OpcUABrowseResult& result) override;
    // Forward steps with names of namespace 1 only: from a tag, Organizes
    // to "<Configuration>" and HasProperty to a data field; from the
    // pseudo-folder, HasProperty to a configuration field.
    bool OpcUAFindNodeFromRelativePathElement(uint32_t referenceTypeId, bool forward,
                                              OpcUAQualifiedName const& target, OpcUANodeId& found) override;

protected:
    // The tag, or null when it is gone.
    CDatabaseTag const* FindTag() const;
    bool IsConfigurationFolder() const { return m_Location.m_Kind == CTagPropertyLocation::KindConfigurationFolder; }

    CDatabase& m_Database;
    CTagPropertyLocation m_Location;
};
