/*
 * Resolves a batch of browse paths in one call, with the rights of the link's client; the session
 * plays no part.
 */
#include "OpcUAServiceTranslateBrowsePathsToNodeIds.h"

#include "OpcUAAddressSpace.h"
#include "OpcUAAddressSpaceStatus.h"
#include "OpcUAClientLink.h"

uint32_t OpcUAServiceTranslateBrowsePathsToNodeIds::ProcessServiceRequest(OpcUASession* /*session*/)
{
    if (m_Request.m_BrowsePaths.empty())
        return OpcUAAddressSpaceStatus::Bad_NothingToDo;
    if (m_Request.m_BrowsePaths.size() > MaxNodesPerOperation)
        return OpcUAStatusCode::Bad_TooManyOperations;
    OpcUAAddressSpace const space(OpcUAAddressSpace::NamespacesOf(GetOpcUAServer()), m_pLink->GetClientAccessContext());
    // Sized up front so that result i belongs to path i; a path that fails reports in its own
    // entry, not in the service's result.
    m_Response.m_Results.resize(m_Request.m_BrowsePaths.size());
    for (size_t i = 0; i < m_Request.m_BrowsePaths.size(); ++i)
        space.TranslateBrowsePath(m_Request.m_BrowsePaths[i], m_Response.m_Results[i]);
    m_Response.m_DiagnosticInfos.SetNull();
    return OpcUAAddressSpaceStatus::Good;
}
