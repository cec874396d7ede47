/*
 * Answers attribute reads, browses and relative path steps for the object of a tag or of its
 * configuration pseudo-folder. One class serves both objects: the location holds a tag id and a
 * kind, and IsConfigurationFolder picks the names, references and field layout. The public methods
 * turn the id into the tag through FindTag and give up when there is none, so no tag pointer is
 * kept between calls. Browsing hands out node ids and the path step builds the same ids from
 * names, so a naming change in one must be matched in the other.
 */
#include "OpcUANodeTag.h"

#include "AddFieldsToOpcUABrowseResult.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DatabaseTagFolder.h"
#include "OpcUABrowseDescription.h"
#include "OpcUABrowseResult.h"
#include "OpcUALocalizedText.h"
#include "OpcUANamespaceTagDatabase.h"
#include "OpcUANodeClass.h"
#include "OpcUAQualifiedName.h"
#include "OpcUAStandardNodeIds.h"
#include "OpcUAVariant.h"

#include <climits>

namespace {

using Names = OpcUANamespaceTagDatabase;
namespace Id = OpcUAStandardNodeId;

bool IsRoot(CDatabaseTag const& tag)
{
    return tag.GetParentFolder() == nullptr;
}

// A reference to a tag's object: the root by "." with its display name,
// any other tag by its full name and name.
void AddTagReference(CDatabaseTag const& tag, uint32_t referenceTypeId, bool forward, OpcUABrowseResult& result)
{
    // The root's full name is empty and would make an empty node id, so the root goes by "." here.
    if (IsRoot(tag))
        result.AddTagDatabaseReference(Names::kRootNodeName, referenceTypeId, forward, Names::kRootDisplayName,
                                       NodeClassObject);
    else
        result.AddTagDatabaseReference(tag.GetFullName(), referenceTypeId, forward, tag.GetName(), NodeClassObject);
}

// Matches the whole name exactly. The pointer leads into the layout's own vector; the callers here
// only test it for null.
MetadataTagMemoryLayout::Field const* FindNamedField(std::vector<MetadataTagMemoryLayout::Field> const& fields,
                                                     std::string const& name)
{
    for (MetadataTagMemoryLayout::Field const& field : fields)
        if (field.m_Name == name)
            return &field;
    return nullptr;
}

} // namespace

OpcUANodeTag::OpcUANodeTag(CDatabase& database, CTagPropertyLocation const& location)
    : m_Database(database), m_Location(location)
{
}

CDatabaseTag const* OpcUANodeTag::FindTag() const
{
    // The range is checked before the cast: an id of 2147483648 does not fit an int and must find
    // no tag rather than be converted into some other id.
    return m_Location.m_TagId <= INT_MAX ? m_Database.FindTagById(static_cast<int>(m_Location.m_TagId)) : nullptr;
}

bool OpcUANodeTag::OpcUAReadAttribute(int attributeId, OpcUAVariant& value)
{
    // Looked up before the switch, so even attributes with a fixed answer, such as the node class,
    // fail once the tag is gone.
    CDatabaseTag const* tag = FindTag();
    if (tag == nullptr)
        return false;
    bool const root = IsRoot(*tag);
    switch (attributeId) {
    case AttributeNodeId:
        value.SetNodeId(OpcUANodeId(OpcUABrowseResult::kTagDatabaseNamespace,
                                    IsConfigurationFolder() ? Names::GetConfigurationNodeName(*tag)
                                                            : Names::GetTagNodeName(*tag)));
        return true;
    case AttributeNodeClass:
        value.SetInt32(NodeClassObject);
        return true;
    case AttributeBrowseName:
        // The pseudo-folder is tested before the root: the root's own pseudo-folder is
        // "<Configuration>", not ".".
        value.SetQualifiedName(OpcUAQualifiedName(OpcUABrowseResult::kTagDatabaseNamespace,
                                                  IsConfigurationFolder() ? Names::kConfigurationName
                                                  : root                  ? Names::kRootNodeName
                                                                          : tag->GetName().c_str()));
        return true;
    case AttributeDisplayName:
        value.SetLocalizedText(OpcUALocalizedText(OpcUAString(), IsConfigurationFolder() ? Names::kConfigurationDisplayName
                                                                 : root ? Names::kRootDisplayName
                                                                        : tag->GetName().c_str()));
        return true;
    case AttributeWriteMask:
    case AttributeUserWriteMask:
        value.SetUInt32(0);
        return true;
    case AttributeEventNotifier:
        value.SetByte(0);
        return true;
    default:
        return false;
    }
}

void OpcUANodeTag::OpcUABrowseNode(OpcUABrowseDescription const& description, uint32_t referenceTypeId,
                                   OpcUABrowseResult& result)
{
    CDatabaseTag const* tag = FindTag();
    if (tag == nullptr)
        return;
    // Both can hold for one browse, so the cases below treat them as separate tests, not as
    // alternatives.
    bool const forward = description.MatchesReferenceDirection(true);
    bool const inverse = description.MatchesReferenceDirection(false);
    switch (referenceTypeId) {
    case Id::HasTypeDefinition:
        if (forward && description.IncludesNodeClass(NodeClassObjectType))
            result.AddInformationModelReference(Id::FolderType, Id::HasTypeDefinition, true, "FolderType",
                                                NodeClassObjectType, 0);
        break;
    case Id::Organizes:
        if (!description.IncludesNodeClass(NodeClassObject))
            break;
        // Only the tag's own object leads here; without the second test the pseudo-folder would
        // list itself as its own child.
        if (forward && !IsConfigurationFolder())
            result.AddTagDatabaseReference(Names::GetConfigurationNodeName(*tag), Id::Organizes, true,
                                           Names::kConfigurationName, NodeClassObject,
                                           Names::kConfigurationDisplayName);
        if (!inverse)
            break;
        // The order matters for the root's pseudo-folder: its parent is the root, and testing
        // IsRoot first would place it under Objects.
        if (IsConfigurationFolder())
            AddTagReference(*tag, Id::Organizes, false, result);
        else if (IsRoot(*tag))
            result.AddInformationModelReference(Id::ObjectsFolder, Id::Organizes, false, "Objects", NodeClassObject,
                                                Id::FolderType);
        else
            AddTagReference(*tag->GetParentFolder(), Id::Organizes, false, result);
        break;
    case Id::HasProperty: {
        if (!forward || !description.IncludesNodeClass(NodeClassVariable))
            break;
        CTagConfigurationAndData const& block = tag->GetTagConfigurationAndData();
        if (IsConfigurationFolder()) {
            // A null layout adds no references, the same as a layout without fields.
            if (MetadataTagMemoryLayout const* layout = block.GetConfigurationLayout())
                AddFieldsToOpcUABrowseResult(layout->GetFields(), Names::GetConfigurationNodeName(*tag), result);
        } else if (MetadataTagDataLayout const* layout = block.GetDataLayout()) {
            AddFieldsToOpcUABrowseResult(layout->GetFields(), tag->GetFullName(), result);
        }
        break;
    }
    default:
        break;
    }
}

// Resolves one path element to a node id. found is written only on success, and a field name is
// checked against the layout first, so a misspelt field gives false and not an id that leads
// nowhere.
bool OpcUANodeTag::OpcUAFindNodeFromRelativePathElement(uint32_t referenceTypeId, bool forward,
                                                        OpcUAQualifiedName const& target, OpcUANodeId& found)
{
    if (!forward || target.GetNamespaceIndex() != OpcUABrowseResult::kTagDatabaseNamespace)
        return false;
    CDatabaseTag const* tag = FindTag();
    if (tag == nullptr)
        return false;
    std::string const& name = target.GetName().GetString();
    CTagConfigurationAndData const& block = tag->GetTagConfigurationAndData();
    std::string node;
    // This branch comes first and takes HasProperty only, so "<Configuration>" cannot be followed
    // from the pseudo-folder to itself.
    if (IsConfigurationFolder()) {
        MetadataTagMemoryLayout const* layout = block.GetConfigurationLayout();
        if (referenceTypeId != Id::HasProperty || layout == nullptr || FindNamedField(layout->GetFields(), name) == nullptr)
            return false;
        node = Names::JoinNodeName(Names::GetConfigurationNodeName(*tag), name);
    } else if (referenceTypeId == Id::Organizes && name == Names::kConfigurationName) {
        node = Names::GetConfigurationNodeName(*tag);
    } else if (referenceTypeId == Id::HasProperty) {
        MetadataTagDataLayout const* layout = block.GetDataLayout();
        if (layout == nullptr || FindNamedField(layout->GetFields(), name) == nullptr)
            return false;
        // The base is the full name, not GetTagNodeName: for the root it is empty and JoinNodeName
        // gives "Value" alone, where "." would give "..Value".
        node = Names::JoinNodeName(tag->GetFullName(), name);
    } else {
        return false;
    }
    found = OpcUANodeId(OpcUABrowseResult::kTagDatabaseNamespace, node);
    return true;
}
