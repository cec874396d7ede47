/*
 * Presents a session as an object node with two variables below it, the subscription array and the
 * session's own diagnostics. Browsing lists both as HasComponent references, and the relative-path
 * lookup turns either browse name into the same node id that browsing hands out. Both paths build
 * the ids from the object's own id or session number, so the two stay in step. Whether the session
 * still exists is asked of the server at each attribute read and browse.
 */
#include "OpcUANodeDiagnosticSessionObject.h"

#include "OpcUABrowseDescription.h"
#include "OpcUABrowseResult.h"
#include "OpcUALocalizedText.h"
#include "OpcUANodeClass.h"
#include "OpcUANodeDiagnostic.h"
#include "OpcUAQualifiedName.h"
#include "OpcUANamespaceDiagnostics.h"
#include "OpcUAServer.h"
#include "OpcUAStandardNodeIds.h"
#include "OpcUAVariant.h"

namespace {

constexpr char const* kArrayName = "SubscriptionDiagnosticsArray";
constexpr char const* kSessionVariableName = "SessionDiagnostics";

// Appends one forward HasComponent reference to a variable; the name serves as browse name in
// namespace 0 and as English display name.
void AddSessionObjectVariable(OpcUANodeId id, char const* name, uint32_t typeDefinition, OpcUABrowseResult& result)
{
    OpcUAReferenceDescription reference;
    reference.m_ReferenceTypeId = OpcUANodeId(0, OpcUAStandardNodeId::HasComponent);
    reference.m_IsForward = true;
    reference.m_NodeId = std::move(id);
    reference.m_BrowseName = OpcUAQualifiedName(0, OpcUAString(name));
    reference.m_DisplayName = OpcUALocalizedText(OpcUAString("en"), OpcUAString(name));
    reference.m_NodeClass = NodeClassVariable;
    reference.m_TypeDefinition = OpcUANodeId(0, typeDefinition);
    result.AddReferenceDescription(std::move(reference));
}

} // namespace

OpcUANodeDiagnosticSessionObject::OpcUANodeDiagnosticSessionObject(OpcUAServer* server, unsigned sessionNumber,
                                                                   OpcUANodeId const& id, std::string const& name)
    : m_Server(server), m_SessionNumber(sessionNumber), m_NodeId(id), m_Name(name)
{
}

OpcUANodeId OpcUANodeDiagnosticSessionObject::ArrayNodeId() const
{
    // Extends the object's own id, so "SessionObj.7" gives
    // "SessionObj.7.SubscriptionDiagnosticsArray".
    return OpcUANodeId(OpcUANamespaceDiagnostics::NamespaceIndex, m_NodeId.GetStringOrBytes() + "." + kArrayName);
}

OpcUANodeId OpcUANodeDiagnosticSessionObject::SessionVariableNodeId() const
{
    // Built from the number and not from the object's id: session 7 gives "Session.7", the form
    // OpcUANodeDiagnosticVariable uses for a whole session structure.
    return OpcUANodeId(OpcUANamespaceDiagnostics::NamespaceIndex, "Session." + std::to_string(m_SessionNumber));
}

bool OpcUANodeDiagnosticSessionObject::OpcUAReadAttribute(int attributeId, OpcUAVariant& value)
{
    return m_Server->IsValidSessionId(m_SessionNumber) &&
           OpcUANodeDiagnostic::ReadNodeAttribute(attributeId, m_NodeId, NodeClassObject, m_Name, value);
}

void OpcUANodeDiagnosticSessionObject::OpcUABrowseNode(OpcUABrowseDescription const& description,
                                                       uint32_t referenceTypeId, OpcUABrowseResult& result)
{
    if (referenceTypeId != OpcUAStandardNodeId::HasComponent || !description.MatchesReferenceDirection(true) ||
        !description.IncludesNodeClass(NodeClassVariable) || !m_Server->IsValidSessionId(m_SessionNumber))
        return;
    AddSessionObjectVariable(ArrayNodeId(), kArrayName, OpcUANamespaceDiagnostics::SubscriptionDiagnosticsArrayType, result);
    AddSessionObjectVariable(SessionVariableNodeId(), kSessionVariableName, OpcUANamespaceDiagnostics::SessionDiagnosticsVariableType, result);
}

bool OpcUANodeDiagnosticSessionObject::OpcUAFindNodeFromRelativePathElement(uint32_t referenceTypeId, bool forward,
                                                                            OpcUAQualifiedName const& target,
                                                                            OpcUANodeId& found)
{
    // A null name is turned away before its string is read. On every false return found keeps the
    // value it had.
    if (referenceTypeId != OpcUAStandardNodeId::HasComponent || !forward || target.GetNamespaceIndex() != 0 ||
        target.GetName().IsNull())
        return false;
    std::string const& name = target.GetName().GetString();
    // Compares the text, since name is a std::string; case matters.
    if (name == kArrayName)
        found = ArrayNodeId();
    else if (name == kSessionVariableName)
        found = SessionVariableNodeId();
    else
        return false;
    return true;
}
