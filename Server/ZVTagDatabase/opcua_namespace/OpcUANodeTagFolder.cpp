/*
 * Adds a folder's child tags to the browses and relative path steps of OpcUANodeTag, handling
 * forward Organizes from the folder's own object first and leaving the rest to the base class.
 */
#include "OpcUANodeTagFolder.h"

#include "DatabaseTag.h"
#include "DatabaseTagFolder.h"
#include "OpcUABrowseDescription.h"
#include "OpcUABrowseResult.h"
#include "OpcUANodeClass.h"
#include "OpcUAQualifiedName.h"
#include "OpcUAStandardNodeIds.h"

namespace {

// The folder of the node when it is the folder's own object (not its
// pseudo-folder) and the folder still exists.
CDatabaseTagFolder const* AsFolder(CDatabaseTag const* tag)
{
    // The callers rule out the pseudo-folder beforehand; here IsFolder is what makes the
    // static_cast valid, and a null tag gives null.
    return tag != nullptr && tag->IsFolder() ? static_cast<CDatabaseTagFolder const*>(tag) : nullptr;
}

} // namespace

void OpcUANodeTagFolder::OpcUABrowseNode(OpcUABrowseDescription const& description, uint32_t referenceTypeId,
                                         OpcUABrowseResult& result)
{
    if (referenceTypeId == OpcUAStandardNodeId::Organizes && !IsConfigurationFolder() &&
        description.MatchesReferenceDirection(true) && description.IncludesNodeClass(NodeClassObject))
        if (CDatabaseTagFolder const* folder = AsFolder(FindTag()))
            folder->ForEachChild([&result](CDatabaseTag const& child) {
                result.AddTagDatabaseReference(child.GetFullName(), OpcUAStandardNodeId::Organizes, true,
                                               child.GetName(), NodeClassObject);
            });
    // Called in every case: after the children, a browse of Organizes still needs the
    // pseudo-folder and the parent from the base class.
    OpcUANodeTag::OpcUABrowseNode(description, referenceTypeId, result);
}

bool OpcUANodeTagFolder::OpcUAFindNodeFromRelativePathElement(uint32_t referenceTypeId, bool forward,
                                                              OpcUAQualifiedName const& target, OpcUANodeId& found)
{
    if (referenceTypeId == OpcUAStandardNodeId::Organizes && forward && !IsConfigurationFolder() &&
        target.GetNamespaceIndex() == OpcUABrowseResult::kTagDatabaseNamespace)
        if (CDatabaseTagFolder const* folder = AsFolder(FindTag()))
            if (CDatabaseTag const* child = folder->FindTag(target.GetName().GetString())) {
                found = OpcUANodeId(OpcUABrowseResult::kTagDatabaseNamespace, child->GetFullName());
                return true;
            }
    // Reached for other reference types and also when no child has the name, which is how
    // "<Configuration>" is found from a folder; a child of that very name would be returned above.
    return OpcUANodeTag::OpcUAFindNodeFromRelativePathElement(referenceTypeId, forward, target, found);
}
