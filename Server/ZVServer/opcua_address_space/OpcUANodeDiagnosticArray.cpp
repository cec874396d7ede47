/*
 * Serves a session's subscription diagnostics as one array variable by passing reads, existence
 * checks and browsing to the server under the session number, so no diagnostics are cached in the
 * node.
 */
#include "OpcUANodeDiagnosticArray.h"

#include "OpcUABrowseDescription.h"
#include "OpcUANodeClass.h"
#include "OpcUAServer.h"
#include "OpcUAStandardNodeIds.h"

// The 1 is the value rank, a one-dimensional array; the id is supplied by the creator and kept as
// given.
OpcUANodeDiagnosticArray::OpcUANodeDiagnosticArray(OpcUAServer* server, unsigned sessionNumber,
                                                   OpcUANodeId const& id, std::string const& name, uint32_t dataType)
    : OpcUANodeDiagnostic(server, name, 1, dataType), m_SessionNumber(sessionNumber), m_NodeId(id)
{
}

bool OpcUANodeDiagnosticArray::ReadValue(OpcUAVariant& value)
{
    m_Server->GetSubscriptionDiagnosticArrayForSession(m_SessionNumber, value);
    return true;
}

bool OpcUANodeDiagnosticArray::Exists()
{
    return m_Server->IsValidSessionId(m_SessionNumber);
}

void OpcUANodeDiagnosticArray::OpcUABrowseNode(OpcUABrowseDescription const& description, uint32_t referenceTypeId,
                                               OpcUABrowseResult& result)
{
    if (referenceTypeId == OpcUAStandardNodeId::HasComponent && description.MatchesReferenceDirection(true) &&
        description.IncludesNodeClass(NodeClassVariable) && Exists())
        m_Server->AddSubscriptionsForSessionToBrowseResult(m_SessionNumber, result);
}
