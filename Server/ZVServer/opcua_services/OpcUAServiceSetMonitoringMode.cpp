/*
 * Applies one monitoring mode to a list of items in a single subscription. Whole-request errors
 * end the service before any item is touched; after that each item gets its own result, in request
 * order.
 */
#include "OpcUAServiceSetMonitoringMode.h"

#include "OpcUAServer.h"
#include "OpcUASession.h"
#include "OpcUASubscription.h"
#include "OpcUASubscriptionMonitoredItem.h"
#include "OpcUASubscriptionStatus.h"

uint32_t OpcUAServiceSetMonitoringMode::ProcessServiceRequest(OpcUASession* session)
{
    session->GetSessionDiagnostics().IncrementSetMonitoringModeCount();
    if (m_Request.m_MonitoredItemIds.empty())
        return OpcUASubscriptionStatus::Bad_NothingToDo;
    if (m_Request.m_MonitoredItemIds.size() > MaxNodesPerOperation)
        return OpcUAStatusCode::Bad_TooManyOperations;
    // The unsigned cast makes a negative mode larger than Reporting, so one comparison covers both
    // ends.
    auto const mode = static_cast<uint32_t>(m_Request.m_MonitoringMode);
    if (mode > OpcUASubscriptionMonitoredItem::Reporting)
        return OpcUASubscriptionStatus::Bad_MonitoringModeInvalid;
    // Looked up after the other checks, so that none of the early returns has a reference to
    // release.
    OpcUASubscription* subscription = GetOpcUAServer()->FindSessionSubscription(
        m_Request.m_SubscriptionId, session->GetSessionAuthenticationToken());
    if (subscription == nullptr)
        return OpcUASubscriptionStatus::Bad_SubscriptionIdInvalid;
    for (uint32_t id : m_Request.m_MonitoredItemIds)
        m_Response.m_Results.push_back(subscription->SetMonitoringMode(id, mode));
    subscription->Release();
    m_Response.m_DiagnosticInfos.SetNull();
    return OpcUASubscriptionStatus::Good;
}
