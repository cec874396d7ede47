/*
 * Deletes the listed subscriptions one by one, passing the session's token with each id. A failed
 * id only marks its own result.
 */
#include "OpcUAServiceDeleteSubscriptions.h"

#include "OpcUAServer.h"
#include "OpcUASession.h"
#include "OpcUASubscription.h"
#include "OpcUASubscriptionStatus.h"

uint32_t OpcUAServiceDeleteSubscriptions::ProcessServiceRequest(OpcUASession* session)
{
    // Counted before the empty-list check, so a request that names no subscription is counted too.
    session->GetSessionDiagnostics().IncrementDeleteSubscriptionsCount();
    if (m_Request.m_SubscriptionIds.empty())
        return OpcUASubscriptionStatus::Bad_NothingToDo;
    for (uint32_t id : m_Request.m_SubscriptionIds)
        m_Response.m_Results.push_back(
            GetOpcUAServer()->DeleteSessionSubscription(id, session->GetSessionAuthenticationToken())
                ? OpcUASubscriptionStatus::Good
                : OpcUASubscriptionStatus::Bad_SubscriptionIdInvalid);
    m_Response.m_DiagnosticInfos.SetNull();
    return OpcUASubscriptionStatus::Good;
}
