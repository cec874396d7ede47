#include "OpcUAServiceWrite.h"

#include "OpcUAAddressSpace.h"
#include "OpcUAAddressSpaceStatus.h"
#include "OpcUAClientLink.h"
#include "OpcUAServer.h"
#include "OpcUASession.h"
#include "Server.h"
#include "ServerStateManager.h"
#include "TagRequestCallback.h"

namespace Status = OpcUAAddressSpaceStatus;

uint32_t OpcUAServiceWrite::GetCompletionStatus(unsigned char completionCode)
{
    switch (completionCode) {
    case 0:
        return Status::Good;
    case 3:
        return Status::Bad_UserAccessDenied;
    case 11:
    case 12:
    case 13:
    case 16:
        return Status::Bad_NoCommunication;
    case 19:
        return Status::Bad_TypeMismatch;
    default:
        return Status::Bad_UnexpectedError;
    }
}

uint32_t OpcUAServiceWrite::ProcessServiceRequest(OpcUASession* session)
{
    if (session != nullptr)
        session->GetSessionDiagnostics().IncrementWriteCount();
    if (m_Request.m_NodesToWrite.empty())
        return Status::Bad_NothingToDo;
    if (m_Request.m_NodesToWrite.size() > MaxNodesPerOperation)
        return OpcUAStatusCode::Bad_TooManyOperations;
    // A main server of a pair writes only while it knows that its partner
    // has not taken over.
    CServer* owner = GetServer();
    if (owner != nullptr && !owner->GetServerStateManager().MayConfirmChanges())
        return OpcUAStatusCode::Bad_InvalidState;
    m_WriteCount = static_cast<uint32_t>(m_Request.m_NodesToWrite.size());
    m_WriteIndex = 0;
    m_Response.m_DiagnosticInfos.SetNull();
    return WriteRemaining();
}

uint32_t OpcUAServiceWrite::WriteRemaining()
{
    while (m_WriteIndex < m_WriteCount) {
        uint32_t const status = DoNextWrite();
        if (status == Status::Good_CompletesAsynchronously)
            return status;
        m_Response.m_Results.push_back(status);
        ++m_WriteIndex;
    }
    return Status::Good;
}

uint32_t OpcUAServiceWrite::DoNextWrite()
{
    OpcUAServer* server = GetOpcUAServer();
    CServer* callback = GetServer();
    // The completion is posted to the OPC UA server as the TCP server it is,
    // addressed to this link and this service.
    TagRequestCallbackArg const argument {static_cast<CZVTcpServer*>(server), m_pLink->GetLinkId(), m_RequestId};
    OpcUAAddressSpace const space(OpcUAAddressSpace::NamespacesOf(server), m_pLink->GetClientAccessContext());
    return space.WriteAttribute(m_Request.m_NodesToWrite[m_WriteIndex], callback, argument);
}

bool OpcUAServiceWrite::SetAsyncReply(std::string const& /*tagName*/, unsigned char completionCode,
                                      std::string const& /*errors*/, TaskQueueReq* /*request*/)
{
    if (m_WriteIndex >= m_WriteCount)
        return true;
    m_Response.m_Results.push_back(GetCompletionStatus(completionCode));
    ++m_WriteIndex;
    uint32_t const status = WriteRemaining();
    if (status == Status::Good_CompletesAsynchronously)
        return false;
    m_ResponseHeader.m_ServiceResult = status;
    return true;
}
