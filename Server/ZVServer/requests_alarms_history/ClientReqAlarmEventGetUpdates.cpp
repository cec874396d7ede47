/*
 * Answers one poll of an alarm and event subscription by writing its changed conditions and queued
 * events straight into the reply buffer. ReadClientRequest creates a filter and an attribute
 * selection only when the client sent them, ProcessRequest has the database bring the subscription
 * up to date, and SaveUpdates writes it out under the subscription's lock. The reply is therefore
 * finished before BuildClientReply is called, which adds nothing.
 */
#include "ClientReqAlarmEventGetUpdates.h"

#include <string>

#include "AlarmEventSubscription.h"
#include "BinaryInput.h"
#include "ClientLink.h"
#include "Database.h"
#include "OutputLog.h"
#include "TextOutputString.h"

ClientRequestMetadata const CClientReqAlarmEventGetUpdates::g_ReqMetadata_AlarmEventGetUpdates = {
    "Alarm Event Get Updates", 39, MaxBodySize, &CClientReqAlarmEventGetUpdates::Create};

CClientReqAlarmEventGetUpdates::CClientReqAlarmEventGetUpdates(CClientLink* link)
    : CClientReq(g_ReqMetadata_AlarmEventGetUpdates, link)
{
}

// Defined here because the header only forward declares the filter and attribute classes, and
// unique_ptr needs the complete types to delete them.
CClientReqAlarmEventGetUpdates::~CClientReqAlarmEventGetUpdates() = default;

CClientReq* CClientReqAlarmEventGetUpdates::Create(CClientLink* link, uint16_t)
{
    return new CClientReqAlarmEventGetUpdates(link);
}

void CClientReqAlarmEventGetUpdates::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    bool newFilter = false;
    in >> m_SubscriptionId >> m_bRefresh >> newFilter;
    // The flag itself is not kept: a null m_pFilter is what later tells GetAlarms, and the log
    // line, that no new filter came.
    if (newFilter) {
        m_pFilter = std::make_unique<CAlarmFilter>();
        m_pFilter->LoadFilter(in);
    }
    bool hasAttributes = false;
    in >> hasAttributes;
    if (hasAttributes) {
        m_pAttributes = std::make_unique<CAlarmSelectedAttributes>();
        m_pAttributes->LoadSelectedAttributes(in);
    }
}

ClientRequestResult CClientReqAlarmEventGetUpdates::ProcessRequest()
{
    PrintInfo(RequestLogLevel, "Subscription %d, bRefresh %s, bNewFilter %s", static_cast<int>(m_SubscriptionId),
              m_bRefresh ? "True" : "False", m_pFilter != nullptr ? "True" : "False");
    if (m_pTagDatabase == nullptr) {
        // No alarms and no events: an empty cache and an empty queue.
        CAlarmEventSubscription* const empty = new CAlarmEventSubscription;
        empty->AddRef();
        SaveUpdates(*empty);
        empty->Release();
        return ClientRequestComplete;
    }
    // The lookup uses the link id together with the client's subscription id. The reference
    // obtained here is given back on both ways out, below.
    CAlarmEventSubscription* const subscription =
        m_pTagDatabase->GetAlarmManager().FindOrCreateAlarmEventSubscription(m_pLink->GetLinkId(), m_SubscriptionId);
    try {
        m_pTagDatabase->GetAlarms(m_pLink->GetClientAccessContext(), m_pFilter.get(), m_pAttributes.get(), m_bRefresh,
                                  *subscription);
        SaveUpdates(*subscription);
    } catch (...) {
        // The exception is passed on, but the reference must be dropped first or the subscription
        // would keep it for good.
        subscription->Release();
        throw;
    }
    subscription->Release();
    return ClientRequestComplete;
}

void CClientReqAlarmEventGetUpdates::SaveUpdates(CAlarmEventSubscription& subscription)
{
    // The historian's thread forwards events into the queue meanwhile.
    CAlarmSubscriptionLock lock(subscription);
    CAlarmCache& cache = subscription.GetAlarmCache();
    CEventQueue& events = subscription.GetSimpleAndTrackingEvents();
    cache.SaveAlarms(m_LinkVersion, m_ReplyBuffer);
    // The log text has to be made before the steps below, which drop the deleted alarms and empty
    // the event queue.
    if (m_LogLevel >= DetailLogLevel && m_pLog != nullptr) {
        CTextOutputString text;
        text.SetIndentCharacters(' ', 2);
        text.WriteString("Conditions:");
        text.WriteNewLine();
        text.AdjustIndent(1);
        cache.PrintAlarms(text, false);
        text.AdjustIndent(-1);
        events.PrintEventQueue(true, text);
        std::string const& printed = text.GetString();
        m_pLog->PrintMultilineString("Alarm Event Get Updates", printed.c_str(),
                                     static_cast<unsigned>(printed.size()));
    }
    // Deleted alarms leave the cache only after SaveAlarms has run, so they are still there when
    // the reply is written.
    cache.RemoveDeletedAlarms();
    events.SaveAndClear(m_ReplyBuffer);
}

bool CClientReqAlarmEventGetUpdates::BuildClientReply(CBinaryOutput&)
{
    // Written while the request held its link and the subscription's lock.
    return true;
}
