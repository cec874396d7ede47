/*
 * Looks up the subscription by its id and the session's token, lets it fill in the stored message,
 * and counts the outcome in the session's diagnostics.
 */
#include "OpcUAServiceRepublish.h"

#include "OpcUAServer.h"
#include "OpcUASession.h"
#include "OpcUASubscription.h"
#include "OpcUASubscriptionStatus.h"

uint32_t OpcUAServiceRepublish::ProcessServiceRequest(OpcUASession* session)
{
    OpcUASubscription* subscription =
        GetOpcUAServer()->FindSessionSubscription(m_Request.m_SubscriptionId, session->GetSessionAuthenticationToken());
    if (subscription == nullptr) {
        session->GetSessionDiagnostics().IncrementRepublishCount(true);
        return OpcUASubscriptionStatus::Bad_SubscriptionIdInvalid;
    }
    uint32_t const result =
        subscription->Republish(m_Request.m_RetransmitSequenceNumber, m_Response.m_NotificationMessage);
    // The lookup handed out a reference; it is given back only after the last use of the
    // subscription.
    subscription->Release();
    session->GetSessionDiagnostics().IncrementRepublishCount(result != OpcUASubscriptionStatus::Good);
    return result;
}
