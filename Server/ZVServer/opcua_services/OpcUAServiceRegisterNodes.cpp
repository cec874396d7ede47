/*
 * Checks the list's size and echoes the ids; no node is looked up, so an unknown id is returned
 * like any other.
 */
#include "OpcUAServiceRegisterNodes.h"

#include "OpcUAAddressSpaceStatus.h"
#include "OpcUASession.h"

uint32_t OpcUAServiceRegisterNodes::ProcessServiceRequest(OpcUASession* session)
{
    // Without a session the request is still answered, just not counted.
    if (session != nullptr)
        session->GetSessionDiagnostics().IncrementRegisterNodesCount();
    if (m_Request.m_NodesToRegister.empty())
        return OpcUAAddressSpaceStatus::Bad_NothingToDo;
    if (m_Request.m_NodesToRegister.size() > MaxNodesPerOperation)
        return OpcUAStatusCode::Bad_TooManyOperations;
    m_Response.m_RegisteredNodeIds = m_Request.m_NodesToRegister;
    return OpcUAAddressSpaceStatus::Good;
}
