/*
 * Answers a Read within the call: the request as a whole is checked first, then the address space
 * fills one result per attribute under the client's access context.
 */
#include "OpcUAServiceRead.h"

#include "OpcUAAddressSpace.h"
#include "OpcUAAddressSpaceStatus.h"
#include "OpcUAClientLink.h"
#include "OpcUASession.h"
#include "ZVTimestamp.h"

bool OpcUAServiceRead::SetDataValue(OpcUAVariant&& value, OpcUAString const& indexRange, OpcUADataValue& result)
{
    return OpcUAAddressSpace::SetDataValue(std::move(value), indexRange, result);
}

uint32_t OpcUAServiceRead::ProcessServiceRequest(OpcUASession* session)
{
    // A read may come without a session; it is then served but not counted.
    if (session != nullptr)
        session->GetSessionDiagnostics().IncrementReadCount();
    if (m_Request.m_NodesToRead.empty())
        return OpcUAAddressSpaceStatus::Bad_NothingToDo;
    if (m_Request.m_NodesToRead.size() > MaxNodesPerOperation)
        return OpcUAStatusCode::Bad_TooManyOperations;
    if (m_Request.m_MaxAge < 0)
        return OpcUAAddressSpaceStatus::Bad_MaxAgeInvalid;
    // As unsigned, a negative value turns into a huge one (-1 becomes 4294967295), so the single
    // upper comparison rejects both ends of the range.
    auto const timestamps = static_cast<uint32_t>(m_Request.m_TimestampsToReturn);
    if (timestamps > OpcUAAddressSpace::TimestampsNeither)
        return OpcUAAddressSpaceStatus::Bad_TimestampsToReturnInvalid;
    // Taken once, so that all values of the request are read against the same time.
    int64_t const now = CZVTimestamp::UTCNow().GetValue();
    OpcUAAddressSpace const space(OpcUAAddressSpace::NamespacesOf(GetOpcUAServer()), m_pLink->GetClientAccessContext());
    space.ReadAttributes(m_Request.m_NodesToRead, timestamps, now, m_Response.m_Results);
    m_Response.m_DiagnosticInfos.SetNull();
    return OpcUAAddressSpaceStatus::Good;
}
