/*
 * Exposes a session's or subscription's diagnostics structure, and each of its members, as
 * variable nodes. The type metadata of the kind drives everything: it gives a member its name,
 * rank and data type, the list to browse and the index for a name lookup. That index is also the
 * last part of a member's node id and the argument of the server read. Values come from the server
 * at each read, and none are kept here.
 */
#include "OpcUANodeDiagnosticVariable.h"

#include "OpcUABrowseDescription.h"
#include "OpcUABrowseResult.h"
#include "OpcUANodeClass.h"
#include "OpcUANodeId.h"
#include "OpcUAQualifiedName.h"
#include "OpcUANamespaceDiagnostics.h"
#include "OpcUAServer.h"
#include "OpcUAStandardNodeIds.h"
#include "OpcUAStructures.h"

#include <cstdio>

namespace {

// Returns string literals, so the pointer kept in m_Prefix stays valid for the life of the node.
char const* PrefixOf(OpcUANodeDiagnosticVariable::Kind kind)
{
    return kind == OpcUANodeDiagnosticVariable::SessionDiagnostics ? "Session" : "Subscription";
}

} // namespace

OpcUAType::TypeMetadata OpcUANodeDiagnosticVariable::MetadataOf(Kind kind)
{
    return OpcUAType::TypeMetadata(kind == SessionDiagnostics ? OpcUATypeSessionDiagnostics::TypeInfo
                                                              : OpcUATypeSubscriptionDiagnostics::TypeInfo);
}

// A value rank of -1 marks a scalar: the structure is one value. The member index -1 sends later
// calls down the whole-structure path.
OpcUANodeDiagnosticVariable::OpcUANodeDiagnosticVariable(OpcUAServer* server, Kind kind, unsigned number,
                                                         std::string const& name)
    : OpcUANodeDiagnostic(server, name, -1, MetadataOf(kind).GetDataTypeId()), m_Kind(kind),
      m_Metadata(MetadataOf(kind)), m_Prefix(PrefixOf(kind)), m_Number(number), m_Member(-1)
{
}

// The index goes into the member list unchecked here, so the caller must pass 0 up to the member
// count less one.
OpcUANodeDiagnosticVariable::OpcUANodeDiagnosticVariable(OpcUAServer* server, Kind kind, unsigned number, int member)
    : OpcUANodeDiagnostic(server, MetadataOf(kind).GetMembers()[member].m_Name,
                          MetadataOf(kind).GetMembers()[member].m_ValueRank,
                          MetadataOf(kind).GetMembers()[member].m_DataType),
      m_Kind(kind), m_Metadata(MetadataOf(kind)), m_Prefix(PrefixOf(kind)), m_Number(number), m_Member(member)
{
}

OpcUANodeId OpcUANodeDiagnosticVariable::GetNodeId() const
{
    if (m_Member >= 0)
        return MemberNodeId(m_Member);
    // The longest text is "Subscription." with ten digits, 23 characters and the terminator.
    char id[48];
    std::snprintf(id, sizeof id, "%s.%u", m_Prefix, m_Number);
    return OpcUANodeId(OpcUANamespaceDiagnostics::NamespaceIndex, id);
}

OpcUANodeId OpcUANodeDiagnosticVariable::MemberNodeId(int member) const
{
    // Subscription 12, member 3 gives "Subscription.12.3".
    char id[64];
    std::snprintf(id, sizeof id, "%s.%u.%d", m_Prefix, m_Number, member);
    return OpcUANodeId(OpcUANamespaceDiagnostics::NamespaceIndex, id);
}

bool OpcUANodeDiagnosticVariable::ReadValue(OpcUAVariant& value)
{
    // m_Member goes along as it is, so -1 asks the server for the whole structure.
    if (m_Kind == SessionDiagnostics)
        return m_Server->GetSessionDiagnosticsValue(m_Number, m_Member, value);
    return m_Server->GetSubscriptionDiagnosticValue(m_Number, m_Member, value);
}

bool OpcUANodeDiagnosticVariable::Exists()
{
    return m_Kind == SessionDiagnostics ? m_Server->IsValidSessionId(m_Number)
                                        : m_Server->IsValidSubscriptionId(m_Number);
}

void OpcUANodeDiagnosticVariable::OpcUABrowseNode(OpcUABrowseDescription const& description,
                                                  uint32_t referenceTypeId, OpcUABrowseResult& result)
{
    // The cheap tests come first, and the server is asked for the session or subscription only
    // when the browse could return something.
    if (m_Member >= 0 || referenceTypeId != OpcUAStandardNodeId::HasComponent ||
        !description.MatchesReferenceDirection(true) || !description.IncludesNodeClass(NodeClassVariable) ||
        !Exists())
        return;
    auto const members = m_Metadata.GetMembers();
    for (size_t m = 0; m < members.size(); ++m) {
        OpcUAReferenceDescription reference;
        reference.m_ReferenceTypeId = OpcUANodeId(0, referenceTypeId);
        reference.m_IsForward = true;
        // The position in the metadata is the member number, so reordering the structure's members
        // changes the node ids clients see.
        reference.m_NodeId = MemberNodeId(static_cast<int>(m));
        reference.m_BrowseName = OpcUAQualifiedName(0, OpcUAString(members[m].m_Name));
        reference.m_DisplayName = OpcUALocalizedText(OpcUAString("en"), OpcUAString(members[m].m_Name));
        reference.m_NodeClass = NodeClassVariable;
        reference.m_TypeDefinition = OpcUANodeId(0, members[m].m_DataType);
        result.AddReferenceDescription(std::move(reference));
    }
}

bool OpcUANodeDiagnosticVariable::OpcUAFindNodeFromRelativePathElement(uint32_t referenceTypeId, bool forward,
                                                                       OpcUAQualifiedName const& target,
                                                                       OpcUANodeId& found)
{
    if (m_Member >= 0 || referenceTypeId != OpcUAStandardNodeId::HasComponent || !forward ||
        target.GetNamespaceIndex() != 0 || target.GetName().IsNull())
        return false;
    // A negative index means no member has that name; found is then left untouched.
    int const member = m_Metadata.FindTypeMemberIndex(target.GetName().GetString());
    if (member < 0)
        return false;
    found = MemberNodeId(member);
    return true;
}
