/*
 * Passes the requested settings to a subscription found by its id and the session's authentication
 * token, then answers with the values the subscription settled on, which may differ from those
 * requested.
 */
#include "OpcUAServiceModifySubscription.h"

#include "OpcUAServer.h"
#include "OpcUASession.h"
#include "OpcUASubscription.h"
#include "OpcUASubscriptionStatus.h"

uint32_t OpcUAServiceModifySubscription::ProcessServiceRequest(OpcUASession* session)
{
    session->GetSessionDiagnostics().IncrementModifySubscriptionCount();
    OpcUAServer* server = GetOpcUAServer();
    OpcUASubscription* subscription =
        server->FindSessionSubscription(m_Request.m_SubscriptionId, session->GetSessionAuthenticationToken());
    if (subscription == nullptr)
        return OpcUASubscriptionStatus::Bad_SubscriptionIdInvalid;
    subscription->ConfigureSubscription(m_Request.m_RequestedPublishingInterval, m_Request.m_RequestedLifetimeCount,
                                        m_Request.m_RequestedMaxKeepAliveCount,
                                        m_Request.m_MaxNotificationsPerPublish, m_Request.m_Priority, true,
                                        server->GetClockNow());
    // Read back only after ConfigureSubscription, which may revise the request, and before
    // Release, after which the pointer must not be used.
    m_Response.m_RevisedPublishingInterval = subscription->GetRevisedPublishingInterval();
    m_Response.m_RevisedLifetimeCount = subscription->GetRevisedLifetimeCount();
    m_Response.m_RevisedMaxKeepAliveCount = subscription->GetRevisedMaxKeepAliveCount();
    // Pairs with the lookup above; the refusal path has no subscription to release.
    subscription->Release();
    return OpcUASubscriptionStatus::Good;
}
