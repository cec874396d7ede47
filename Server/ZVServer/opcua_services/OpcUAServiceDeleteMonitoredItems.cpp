/*
 * Removes the listed items from a subscription looked up by its id together with the session's
 * token. Empty or oversized lists and an unknown subscription fail the whole call.
 */
#include "OpcUAServiceDeleteMonitoredItems.h"

#include "OpcUAServer.h"
#include "OpcUASession.h"
#include "OpcUASubscription.h"
#include "OpcUASubscriptionMonitoredItem.h"
#include "OpcUASubscriptionStatus.h"

uint32_t OpcUAServiceDeleteMonitoredItems::ProcessServiceRequest(OpcUASession* session)
{
    if (m_Request.m_MonitoredItemIds.empty())
        return OpcUASubscriptionStatus::Bad_NothingToDo;
    if (m_Request.m_MonitoredItemIds.size() > MaxNodesPerOperation)
        return OpcUAStatusCode::Bad_TooManyOperations;
    OpcUASubscription* subscription = GetOpcUAServer()->FindSessionSubscription(
        m_Request.m_SubscriptionId, session->GetSessionAuthenticationToken());
    if (subscription == nullptr)
        return OpcUASubscriptionStatus::Bad_SubscriptionIdInvalid;
    // An unknown id does not stop the loop: if only 7 exists, ids 7 and 99 give Good and
    // Bad_MonitoredItemIdInvalid, in that order.
    for (uint32_t id : m_Request.m_MonitoredItemIds)
        m_Response.m_Results.push_back(subscription->RemoveMonitoredItem(id)
                                           ? OpcUASubscriptionStatus::Good
                                           : OpcUASubscriptionStatus::Bad_MonitoredItemIdInvalid);
    subscription->Release();
    m_Response.m_DiagnosticInfos.SetNull();
    return OpcUASubscriptionStatus::Good;
}
