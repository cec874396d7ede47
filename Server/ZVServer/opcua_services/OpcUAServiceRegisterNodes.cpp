#include "OpcUAServiceRegisterNodes.h"

#include "OpcUAAddressSpaceStatus.h"
#include "OpcUASession.h"

uint32_t OpcUAServiceRegisterNodes::ProcessServiceRequest(OpcUASession* session)
{
    if (session != nullptr)
        session->GetSessionDiagnostics().IncrementRegisterNodesCount();
    if (m_Request.m_NodesToRegister.empty())
        return OpcUAAddressSpaceStatus::Bad_NothingToDo;
    m_Response.m_RegisteredNodeIds = m_Request.m_NodesToRegister;
    return OpcUAAddressSpaceStatus::Good;
}
