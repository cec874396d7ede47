/*
 * Serves reads, browses and path look-ups for one node of the standard model. Attributes come from
 * the compiled-in tables, while the Value attribute goes through the namespace, which may ask the
 * server. A browse joins the table's references with links that exist only in code: the tag
 * database under the Objects folder, the supported aggregates, and the live sessions and
 * subscriptions. The server may be null, but the namespace and the table entry are used without a
 * test and must outlive the node.
 */
#include "OpcUANode.h"

#include "OpcUABrowseDescription.h"
#include "OpcUABrowseResult.h"
#include "OpcUAInformationModel.h"
#include "OpcUANamespaceServer.h"
#include "OpcUANamespaceTagDatabase.h"
#include "OpcUANodeClass.h"
#include "OpcUAQualifiedName.h"
#include "OpcUAServer.h"
#include "OpcUAServiceHistoryRead.h"
#include "OpcUAStandardNodeIds.h"
#include "OpcUAVariant.h"
#include "ZVTimestamp.h"

#include <cstring>

namespace {

// Diagnostics and history nodes whose children are the server's sessions,
// subscriptions and supported aggregates.
constexpr uint32_t kSubscriptionDiagnosticsArray = 2290;
constexpr uint32_t kSessionsDiagnosticsSummary = 3706;
constexpr uint32_t kSessionDiagnosticsArray = 3707;

// ServerCapabilities.AggregateFunctions and HistoryServerCapabilities.AggregateFunctions.
bool IsAggregateFunctionsObject(uint32_t id)
{
    return id == 2997 || id == 11201;
}

// A path has to use the display name, the text a browse shows for the root, although the node id
// handed back is made from kRootNodeName. The null test comes before the text is compared.
bool IsTagDatabaseRootName(OpcUAQualifiedName const& name)
{
    return name.GetNamespaceIndex() == OpcUABrowseResult::kTagDatabaseNamespace && !name.GetName().IsNull() &&
           name.GetName().GetString() == OpcUANamespaceTagDatabase::kRootDisplayName;
}

} // namespace

OpcUANode::OpcUANode(OpcUAServer* server, OpcUANamespaceServer* space, OpcUAInfoModelNode const* node)
    : m_Server(server), m_Namespace(space), m_Node(node)
{
}

bool OpcUANode::OpcUAReadAttribute(int attributeId, OpcUAVariant& value)
{
    // Every Variable has a Value: one the server has no live value for
    // (the declarations inside types, optional parts it does not run)
    // answers a null value.
    if (attributeId == AttributeValue) {
        // The namespace is asked before the node class is looked at, so the class matters only
        // when it has no value for the id.
        if (m_Namespace->OpcUAReadAttributeValue(m_Node->m_NodeId, value))
            return true;
        if (m_Node->m_NodeClass != NodeClassVariable)
            return false;
        // Replaces anything the caller left in value, so that no old content passes for this
        // node's value.
        value = OpcUAVariant();
        return true;
    }
    // The sign is tested before the cast: -1 would otherwise become 4294967295 as an attribute id.
    return attributeId > 0 && OpcUAInformationModel::ReadNodeAttribute(m_Node, static_cast<unsigned>(attributeId), value);
}

bool OpcUANode::OpcUAGetSourceTimestamp(CZVTimestamp& timestamp)
{
    // On false the caller's timestamp is left untouched.
    if (m_Node->m_NodeClass != NodeClassObject && m_Node->m_NodeClass != NodeClassVariable)
        return false;
    timestamp = CZVTimestamp::UTCNow();
    return true;
}

void OpcUANode::OpcUABrowseNode(OpcUABrowseDescription const& description, uint32_t referenceTypeId,
                                OpcUABrowseResult& result)
{
    // The tag database root is an Object reached by a forward reference, so a browse that filters
    // out either must not list it.
    bool const forwardObjects =
        description.MatchesReferenceDirection(true) && description.IncludesNodeClass(NodeClassObject);
    if (m_Node->m_NodeId == OpcUAStandardNodeId::ObjectsFolder && referenceTypeId == OpcUAStandardNodeId::Organizes &&
        forwardObjects)
        result.AddTagDatabaseReference(OpcUANamespaceTagDatabase::kRootNodeName, referenceTypeId, true,
                                       OpcUANamespaceTagDatabase::kRootDisplayName, NodeClassObject);
    // The node class is left out of this test because the children differ: aggregates and session
    // objects are Objects, while the entries of the diagnostics arrays are Variables.
    bool const forwardComponents = referenceTypeId == OpcUAStandardNodeId::HasComponent &&
                                   description.MatchesReferenceDirection(true);
    if (IsAggregateFunctionsObject(m_Node->m_NodeId) && forwardComponents &&
        description.IncludesNodeClass(NodeClassObject))
        OpcUAServiceHistoryRead::AddAggregateFunctionsToBrowseResult(result);
    OpcUAInformationModel::BrowseNodeReferences(m_Node, description, referenceTypeId, result);
    // The live sessions and subscriptions below ServerDiagnostics.
    if (forwardComponents && m_Server != nullptr)
        AddDiagnosticsToBrowseResult(description, result);
}

// Called only for forward HasComponent browses with a server present, so neither is tested again.
// Each of the three parents has children of one class and adds nothing when the client's class
// mask leaves that class out.
void OpcUANode::AddDiagnosticsToBrowseResult(OpcUABrowseDescription const& description, OpcUABrowseResult& result)
{
    bool const variables = description.IncludesNodeClass(NodeClassVariable);
    if (m_Node->m_NodeId == kSubscriptionDiagnosticsArray && variables)
        m_Server->AddSubscriptionsToBrowseResult(result);
    else if (m_Node->m_NodeId == kSessionsDiagnosticsSummary && description.IncludesNodeClass(NodeClassObject))
        m_Server->AddSessionObjectsToBrowseResult(result);
    else if (m_Node->m_NodeId == kSessionDiagnosticsArray && variables)
        m_Server->AddSessionVariablesToBrowseResult(result);
}

bool OpcUANode::OpcUAFindNodeFromRelativePathElement(uint32_t referenceTypeId, bool forward,
                                                     OpcUAQualifiedName const& target, OpcUANodeId& found)
{
    // This link is not taken from the reference tables, so it needs the same special case here as
    // in OpcUABrowseNode; keep the two conditions in step.
    if (m_Node->m_NodeId == OpcUAStandardNodeId::ObjectsFolder && referenceTypeId == OpcUAStandardNodeId::Organizes &&
        forward && IsTagDatabaseRootName(target)) {
        found = OpcUANodeId(OpcUABrowseResult::kTagDatabaseNamespace, OpcUANamespaceTagDatabase::kRootNodeName);
        return true;
    }
    // Browse names in the tables are compared as namespace 0 names, so a target from another
    // namespace, or one without a name, cannot match.
    if (target.GetNamespaceIndex() != 0 || target.GetName().IsNull())
        return false;
    std::string const& name = target.GetName().GetString();
    int position = 0;
    // position is the cursor of the search: the first call sets it, each later call moves it on,
    // and GetReference reads the entry it stands at.
    for (bool more = OpcUAInformationModel::FindFirstReference(m_Node->m_NodeId, static_cast<int>(referenceTypeId),
                                                               forward, position);
         more; more = OpcUAInformationModel::FindNextReference(m_Node->m_NodeId, static_cast<int>(referenceTypeId),
                                                               forward, position)) {
        OpcUAInfoModelNode const* node = OpcUAInformationModel::FindNode(OpcUAInformationModel::GetReference(position).m_TargetId);
        // A target without a table entry is passed over and the search goes on. With several
        // targets of the same name the first in table order wins, and found stays unchanged when
        // there is none.
        if (node != nullptr && name == node->m_BrowseName) {
            found = OpcUANodeId(0, node->m_NodeId);
            return true;
        }
    }
    return false;
}
