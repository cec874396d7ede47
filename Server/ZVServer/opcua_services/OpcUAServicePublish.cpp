/*
 * Takes a client's Publish in two phases. The request phase applies the acknowledgements and parks
 * the service on the session's queue; the reply phase fills in the notification later, leaving the
 * acknowledgement results already in the response untouched.
 */
#include "OpcUAServicePublish.h"

#include <utility>

#include "OpcUAClientLink.h"
#include "OpcUAServer.h"
#include "OpcUASession.h"
#include "OpcUASubscriptionStatus.h"

void OpcUAServicePublish::SetPublishReply(uint32_t subscriptionId, OpcUAArray<uint32_t>&& availableSequenceNumbers,
                                          OpcUATypeNotificationMessage&& message)
{
    m_Response.m_SubscriptionId = subscriptionId;
    m_Response.m_AvailableSequenceNumbers = std::move(availableSequenceNumbers);
    m_Response.m_MoreNotifications = false;
    m_Response.m_NotificationMessage = std::move(message);
}

uint32_t OpcUAServicePublish::ProcessServiceRequest(OpcUASession* session)
{
    session->GetSessionDiagnostics().IncrementPublishCount();
    OpcUAServer* server = GetOpcUAServer();
    OpcUANodeId const& token = session->GetSessionAuthenticationToken();
    // Checked before the acknowledgements: with no subscription in the session, nothing could ever
    // answer a queued request.
    if (server->GetSessionSubscriptionCount(token) == 0)
        return OpcUASubscriptionStatus::Bad_NoSubscription;
    for (OpcUATypeSubscriptionAcknowledgement const& ack : m_Request.m_SubscriptionAcknowledgements)
        m_Response.m_Results.push_back(server->AcknowledgeSubscriptionNotification(ack, token));
    m_Response.m_DiagnosticInfos.SetNull();
    // Must stay the last step: once queued, the service can be answered from the socket thread, so
    // the response's own fields have to be complete by then.
    session->QueuePublishRequest(m_pLink->GetProcessedRequestId(), this, m_pLink->GetLinkId());
    return OpcUASubscriptionStatus::Good_CompletesAsynchronously;
}
