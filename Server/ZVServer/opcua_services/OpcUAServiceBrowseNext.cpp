/*
 * Continues earlier browses from their continuation points, or just gives the points up when the
 * client asks for release. Each point is first taken from the session, then decoded into the
 * description, offset and maximum that drive the next BrowseNode call. If that result is cut short
 * too, it receives a new point through the same helper Browse uses.
 */
#include "OpcUAServiceBrowseNext.h"

#include "OpcUAAddressSpace.h"
#include "OpcUAAddressSpaceStatus.h"
#include "OpcUAClientLink.h"
#include "OpcUAServiceBrowse.h"
#include "OpcUABrowseDescription.h"
#include "OpcUASession.h"

bool OpcUAServiceBrowseNext::LoadContinuationPoint(OpcUAByteString const& point, OpcUABrowseDescription& description,
                                                   unsigned& offset, unsigned& maxReferences)
{
    return OpcUAAddressSpace::LoadContinuationPoint(point, description, offset, maxReferences);
}

uint32_t OpcUAServiceBrowseNext::ProcessServiceRequest(OpcUASession* session)
{
    if (session != nullptr)
        session->GetSessionDiagnostics().IncrementBrowseNextCount();
    if (m_Request.m_ContinuationPoints.empty())
        return OpcUAAddressSpaceStatus::Bad_NothingToDo;
    OpcUAAddressSpace const space(OpcUAAddressSpace::NamespacesOf(GetOpcUAServer()), m_pLink->GetClientAccessContext());
    m_Response.m_Results.resize(m_Request.m_ContinuationPoints.size());
    for (size_t i = 0; i < m_Request.m_ContinuationPoints.size(); ++i) {
        OpcUABrowseResult& result = m_Response.m_Results[i];
        OpcUAByteString contents;
        // Taking the point happens before the release test, because the taking itself is what uses
        // it up. A second request with the same point then fails.
        bool const valid =
            session != nullptr && session->TakeContinuationPoint(m_Request.m_ContinuationPoints[i], contents);
        // A release leaves the result as resize created it, without references.
        if (m_Request.m_ReleaseContinuationPoints)
            continue;
        OpcUABrowseDescription description;
        unsigned offset = 0;
        unsigned maximum = 0;
        // The contents are decoded only if the session handed them out. A bad point fails its own
        // result, and the loop goes on with the others.
        if (!valid || !LoadContinuationPoint(contents, description, offset, maximum)) {
            result.SetStatusCode(OpcUAAddressSpaceStatus::Bad_ContinuationPointInvalid);
            continue;
        }
        // The maximum comes from the point, since a BrowseNext request has no limit of its own.
        space.BrowseNode(description, maximum, offset, true, result);
        OpcUAServiceBrowse::IssueContinuationPoint(session, result);
    }
    m_Response.m_DiagnosticInfos.SetNull();
    return OpcUAAddressSpaceStatus::Good;
}
