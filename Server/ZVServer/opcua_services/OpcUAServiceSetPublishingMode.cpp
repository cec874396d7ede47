/*
 * Sets the publishing state subscription by subscription, each looked up, changed and released
 * before the next.
 */
#include "OpcUAServiceSetPublishingMode.h"

#include "OpcUAServer.h"
#include "OpcUASession.h"
#include "OpcUASubscription.h"
#include "OpcUASubscriptionStatus.h"

uint32_t OpcUAServiceSetPublishingMode::ProcessServiceRequest(OpcUASession* session)
{
    session->GetSessionDiagnostics().IncrementSetPublishingModeCount();
    if (m_Request.m_SubscriptionIds.empty())
        return OpcUASubscriptionStatus::Bad_NothingToDo;
    for (uint32_t id : m_Request.m_SubscriptionIds) {
        OpcUASubscription* subscription =
            GetOpcUAServer()->FindSessionSubscription(id, session->GetSessionAuthenticationToken());
        // An unknown id fails only its own entry: for three ids with the second unknown, the
        // results are Good, Bad_SubscriptionIdInvalid, Good, and the service itself returns Good.
        // There is no reference to release here.
        if (subscription == nullptr) {
            m_Response.m_Results.push_back(OpcUASubscriptionStatus::Bad_SubscriptionIdInvalid);
            continue;
        }
        subscription->SetPublishingMode(m_Request.m_PublishingEnabled, true);
        subscription->Release();
        m_Response.m_Results.push_back(OpcUASubscriptionStatus::Good);
    }
    m_Response.m_DiagnosticInfos.SetNull();
    return OpcUASubscriptionStatus::Good;
}
