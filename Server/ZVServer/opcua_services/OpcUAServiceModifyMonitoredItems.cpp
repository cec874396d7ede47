/*
 * Checks a request to change monitored items as a whole, then lets the subscription handle the
 * items one by one, so a failed check changes no item and a problem with one item is left to that
 * item's own result.
 */
#include "OpcUAServiceModifyMonitoredItems.h"

#include "OpcUAAddressSpace.h"
#include "OpcUAServer.h"
#include "OpcUASession.h"
#include "OpcUASubscription.h"
#include "OpcUASubscriptionMonitoredItem.h"
#include "OpcUASubscriptionStatus.h"

uint32_t OpcUAServiceModifyMonitoredItems::ProcessServiceRequest(OpcUASession* session)
{
    session->GetSessionDiagnostics().IncrementModifyMonitoredItemsCount();
    if (m_Request.m_ItemsToModify.empty())
        return OpcUASubscriptionStatus::Bad_NothingToDo;
    if (m_Request.m_ItemsToModify.size() > MaxNodesPerOperation)
        return OpcUAStatusCode::Bad_TooManyOperations;
    // Cast to unsigned, a negative value turns huge (-1 becomes 4294967295), so one comparison
    // refuses both ends of the range.
    if (static_cast<uint32_t>(m_Request.m_TimestampsToReturn) > OpcUAAddressSpace::TimestampsNeither)
        return OpcUASubscriptionStatus::Bad_TimestampsToReturnInvalid;
    OpcUASubscription* subscription = GetOpcUAServer()->FindSessionSubscription(
        m_Request.m_SubscriptionId, session->GetSessionAuthenticationToken());
    if (subscription == nullptr)
        return OpcUASubscriptionStatus::Bad_SubscriptionIdInvalid;
    // Sized before the loop because results are matched to items by index.
    m_Response.m_Results.resize(m_Request.m_ItemsToModify.size());
    for (size_t i = 0; i < m_Request.m_ItemsToModify.size(); ++i)
        subscription->ModifyMonitoringParameters(m_Request.m_ItemsToModify[i].m_MonitoredItemId,
                                                 m_Request.m_ItemsToModify[i].m_RequestedParameters,
                                                 m_Response.m_Results[i]);
    // Gives back the lookup's reference; a return added after the lookup must do the same.
    subscription->Release();
    m_Response.m_DiagnosticInfos.SetNull();
    return OpcUASubscriptionStatus::Good;
}
