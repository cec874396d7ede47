/*
 * Checks and counts the request, then answers Good without looking at the ids, so ids that were
 * never registered are accepted too.
 */
#include "OpcUAServiceUnregisterNodes.h"

#include "OpcUAAddressSpaceStatus.h"
#include "OpcUASession.h"

uint32_t OpcUAServiceUnregisterNodes::ProcessServiceRequest(OpcUASession* session)
{
    if (session != nullptr)
        session->GetSessionDiagnostics().IncrementUnregisterNodesCount();
    if (m_Request.m_NodesToUnregister.empty())
        return OpcUAAddressSpaceStatus::Bad_NothingToDo;
    if (m_Request.m_NodesToUnregister.size() > MaxNodesPerOperation)
        return OpcUAStatusCode::Bad_TooManyOperations;
    return OpcUAAddressSpaceStatus::Good;
}
