/*
 * Deletes, activates or deactivates one alarm and event subscription of the calling link and
 * replies with a single bool. ProcessRequest does the work at once and leaves the outcome in
 * m_bResult for BuildClientReply. Without a tag database that member keeps its initial false,
 * whatever the action was.
 */
#include "ClientReqAlarmEventSubscription.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientLink.h"
#include "Database.h"

ClientRequestMetadata const CClientReqAlarmEventSubscription::g_ReqMetadata_AlarmEventSubscription = {
    "Alarm Event Subscription", 40, 256, &CClientReqAlarmEventSubscription::Create};

CClientReqAlarmEventSubscription::CClientReqAlarmEventSubscription(CClientLink* link)
    : CClientReq(g_ReqMetadata_AlarmEventSubscription, link)
{
}

CClientReq* CClientReqAlarmEventSubscription::Create(CClientLink* link, uint16_t)
{
    return new CClientReqAlarmEventSubscription(link);
}

void CClientReqAlarmEventSubscription::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    in >> m_SubscriptionId >> m_Action;
}

ClientRequestResult CClientReqAlarmEventSubscription::ProcessRequest()
{
    // Without a tag database there is no subscription to change.
    if (m_pTagDatabase == nullptr)
        return ClientRequestComplete;
    AlarmManager& alarms = m_pTagDatabase->GetAlarmManager();
    uint32_t const linkId = m_pLink->GetLinkId();
    if (m_Action == ActionDelete) {
        m_bResult = alarms.DeleteAlarmSubscription(linkId, m_SubscriptionId);
    } else {
        // Any action other than delete arrives here, and the comparison turns it into the new
        // state: 2 passes true, while 0 or 3 passes false.
        alarms.SetAlarmSubscriptionActive(linkId, m_SubscriptionId, m_Action == ActionActivate);
        m_bResult = true;
    }
    return ClientRequestComplete;
}

bool CClientReqAlarmEventSubscription::BuildClientReply(CBinaryOutput& out)
{
    out << m_bResult;
    return true;
}
