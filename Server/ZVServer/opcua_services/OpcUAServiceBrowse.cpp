/*
 * Answers a Browse by checking the request as a whole, then letting the address space fill one
 * result per node with the link's access context. A result that was cut short carries a
 * continuation point, which is registered with the session so that BrowseNext can redeem it.
 */
#include "OpcUAServiceBrowse.h"

#include "OpcUAAddressSpace.h"
#include "OpcUAAddressSpaceStatus.h"
#include "OpcUAClientLink.h"
#include "OpcUASession.h"

void OpcUAServiceBrowse::IssueContinuationPoint(OpcUASession* session, OpcUABrowseResult& result)
{
    // A null point means there is nothing left to fetch for this node.
    if (result.GetContinuationPoint().IsNull())
        return;
    // Without a session no later request could redeem the point, so it is cleared instead of being
    // sent.
    if (session == nullptr)
        result.SetContinuationPoint(OpcUAByteString());
    else
        result.SetContinuationPoint(session->IssueContinuationPoint(result.GetContinuationPoint()));
}

uint32_t OpcUAServiceBrowse::ProcessServiceRequest(OpcUASession* session)
{
    if (session != nullptr)
        session->GetSessionDiagnostics().IncrementBrowseCount();
    if (m_Request.m_NodesToBrowse.empty())
        return OpcUAAddressSpaceStatus::Bad_NothingToDo;
    // Exactly 65536 nodes are still accepted; 65537 refuse the whole request before any result is
    // allocated.
    if (m_Request.m_NodesToBrowse.size() > MaxNodesPerOperation)
        return OpcUAStatusCode::Bad_TooManyOperations;
    if (!(m_Request.m_View.m_ViewId == OpcUANodeId()))
        return OpcUAAddressSpaceStatus::Bad_ViewIdUnknown;
    OpcUAAddressSpace const space(OpcUAAddressSpace::NamespacesOf(GetOpcUAServer()), m_pLink->GetClientAccessContext());
    // Results are matched to nodes by index, so the sizes must be equal.
    m_Response.m_Results.resize(m_Request.m_NodesToBrowse.size());
    for (size_t i = 0; i < m_Request.m_NodesToBrowse.size(); ++i) {
        OpcUABrowseResult& result = m_Response.m_Results[i];
        // The 0 is the offset of a first browse; BrowseNext passes the stored offset in its place.
        space.BrowseNode(m_Request.m_NodesToBrowse[i], m_Request.m_RequestedMaxReferencesPerNode, 0, false, result);
        IssueContinuationPoint(session, result);
    }
    m_Response.m_DiagnosticInfos.SetNull();
    return OpcUAAddressSpaceStatus::Good;
}
