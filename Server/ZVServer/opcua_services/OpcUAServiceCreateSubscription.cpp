/*
 * Creates a subscription under the session's authentication token and reports what it settled on.
 * The session's counter goes up before the creation.
 */
#include "OpcUAServiceCreateSubscription.h"

#include "OpcUAServer.h"
#include "OpcUASession.h"
#include "OpcUASubscription.h"
#include "OpcUASubscriptionStatus.h"

uint32_t OpcUAServiceCreateSubscription::ProcessServiceRequest(OpcUASession* session)
{
    session->GetSessionDiagnostics().IncrementCreateSubscriptionCount();
    OpcUASubscription* subscription = GetOpcUAServer()->CreateSubscription(
        session->GetSessionAuthenticationToken(), m_Request.m_RequestedPublishingInterval,
        m_Request.m_RequestedLifetimeCount, m_Request.m_RequestedMaxKeepAliveCount,
        m_Request.m_MaxNotificationsPerPublish, m_Request.m_PublishingEnabled, m_Request.m_Priority);
    // The interval and counts are read back from the subscription, since they may differ from
    // those requested. This has to happen before the release below, after which the pointer is not
    // used.
    m_Response.m_SubscriptionId = subscription->GetSubscriptionId();
    m_Response.m_RevisedPublishingInterval = subscription->GetRevisedPublishingInterval();
    m_Response.m_RevisedLifetimeCount = subscription->GetRevisedLifetimeCount();
    m_Response.m_RevisedMaxKeepAliveCount = subscription->GetRevisedMaxKeepAliveCount();
    subscription->Release();
    return OpcUASubscriptionStatus::Good;
}
