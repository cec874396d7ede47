// The OPC UA server's subscription table and the socket thread's passes
// over it.
#include <algorithm>
#include <vector>

#include "OpcUAClientLinkMessagePublishResponse.h"
#include "OpcUAServer.h"
#include "OpcUASession.h"
#include "OpcUASubscription.h"
#include "OpcUASubscriptionStatus.h"
#include "ZVScopedLock.h"
#include "ZVTimestamp.h"

// The sessionId passed here is the authentication token that FindSession looks up, and it is also
// what the ownership checks compare against. The public session id and the number are copied from
// the session for diagnostics. When no session is found, the subscription is still created, with
// number 0 and a default public id.
OpcUASubscription* OpcUAServer::CreateSubscription(OpcUANodeId const& sessionId, double publishingInterval,
                                                   unsigned lifetimeCount, unsigned maxKeepAliveCount,
                                                   unsigned maxNotificationsPerPublish, bool publishingEnabled,
                                                   unsigned char priority)
{
    long long const now = m_Clock();
    unsigned sessionNumber = 0;
    OpcUANodeId publicSessionId;
    // The session is looked up and released before the subscription lock is taken, so the two
    // table locks are not held together here.
    if (OpcUASession* session = FindSession(sessionId)) {
        sessionNumber = session->GetSessionNumber();
        publicSessionId = session->GetSessionDiagnostics().m_SessionId;
        session->Release();
    }
    CZVScopedLock lock(m_SubscriptionLock);
    // The counter is raised before use, so the first id is 1. Deleting subscription 3 does not
    // free its number: the next one created is 4.
    unsigned const id = ++m_LastSubscriptionId;
    auto* subscription = new OpcUASubscription(this, sessionId, id);
    subscription->SetSessionIdentity(sessionNumber, publicSessionId);
    // This reference belongs to the table entry; the one added just before the return belongs to
    // the caller, who must release it.
    subscription->AddRef();
    subscription->ConfigureSubscription(publishingInterval, lifetimeCount, maxKeepAliveCount,
                                        maxNotificationsPerPublish, priority, false, now);
    subscription->SetPublishingMode(publishingEnabled, false);
    // The entry goes in only after configuration, and the lock is held throughout, so the socket
    // thread's passes cannot meet a half-configured subscription.
    m_SubscriptionMap[id] = subscription;
    // The current count is always taken from the map size, while the cumulated count only grows:
    // three created and one deleted gives 2 and 3.
    m_DiagnosticsSummary.m_CurrentSubscriptionCount = static_cast<uint32_t>(m_SubscriptionMap.size());
    ++m_DiagnosticsSummary.m_CumulatedSubscriptionCount;
    subscription->AddRef();
    return subscription;
}

bool OpcUAServer::DeleteSubscription(unsigned id)
{
    CZVScopedLock lock(m_SubscriptionLock);
    auto const found = m_SubscriptionMap.find(id);
    if (found == m_SubscriptionMap.end())
        return false;
    // Release needs the pointer stored in the entry, so it comes before the erase. A caller still
    // holding a reference from one of the finders keeps the object alive.
    found->second->Release();
    m_SubscriptionMap.erase(found);
    m_DiagnosticsSummary.m_CurrentSubscriptionCount = static_cast<uint32_t>(m_SubscriptionMap.size());
    return true;
}

// Ownership check and removal share one hold of the lock, so the entry cannot change in between.
// An unknown id and another session's id both give false.
bool OpcUAServer::DeleteSessionSubscription(unsigned id, OpcUANodeId const& sessionId)
{
    CZVScopedLock lock(m_SubscriptionLock);
    auto const found = m_SubscriptionMap.find(id);
    if (found == m_SubscriptionMap.end() || !(found->second->GetSessionId() == sessionId))
        return false;
    found->second->Release();
    m_SubscriptionMap.erase(found);
    m_DiagnosticsSummary.m_CurrentSubscriptionCount = static_cast<uint32_t>(m_SubscriptionMap.size());
    return true;
}

void OpcUAServer::DeleteSubscriptionsAssociatedWithSession(OpcUANodeId const& sessionId)
{
    CZVScopedLock lock(m_SubscriptionLock);
    for (auto it = m_SubscriptionMap.begin(); it != m_SubscriptionMap.end();) {
        if (!(it->second->GetSessionId() == sessionId)) {
            ++it;
            continue;
        }
        it->second->Release();
        // Erase returns the next valid iterator, which is why the loop header does not advance;
        // incrementing an erased iterator would be undefined.
        it = m_SubscriptionMap.erase(it);
    }
    m_DiagnosticsSummary.m_CurrentSubscriptionCount = static_cast<uint32_t>(m_SubscriptionMap.size());
}

unsigned OpcUAServer::GetSessionSubscriptionCount(OpcUANodeId const& sessionId)
{
    CZVScopedLock lock(m_SubscriptionLock);
    unsigned count = 0;
    for (auto const& [id, subscription] : m_SubscriptionMap)
        count += subscription->GetSessionId() == sessionId ? 1 : 0;
    return count;
}

OpcUASubscription* OpcUAServer::FindSubscription(unsigned id)
{
    CZVScopedLock lock(m_SubscriptionLock);
    auto const found = m_SubscriptionMap.find(id);
    if (found == m_SubscriptionMap.end())
        return nullptr;
    // The reference is added while the lock is still held. Otherwise another thread could delete
    // the entry and drop the last reference before the caller gets its own.
    found->second->AddRef();
    return found->second;
}

OpcUASubscription* OpcUAServer::FindSessionSubscription(unsigned id, OpcUANodeId const& sessionId)
{
    CZVScopedLock lock(m_SubscriptionLock);
    auto const found = m_SubscriptionMap.find(id);
    if (found == m_SubscriptionMap.end() || !(found->second->GetSessionId() == sessionId))
        return nullptr;
    found->second->AddRef();
    return found->second;
}

// The answer holds only for the moment of the call, as no reference is taken. Code that goes on to
// use the subscription needs FindSubscription.
bool OpcUAServer::IsValidSubscriptionId(unsigned id)
{
    CZVScopedLock lock(m_SubscriptionLock);
    return m_SubscriptionMap.count(id) != 0;
}

uint32_t OpcUAServer::AcknowledgeSubscriptionNotification(OpcUATypeSubscriptionAcknowledgement const& ack,
                                                          OpcUANodeId const& sessionId)
{
    OpcUASubscription* subscription = FindSessionSubscription(ack.m_SubscriptionId, sessionId);
    if (subscription == nullptr)
        return OpcUASubscriptionStatus::Bad_SubscriptionIdInvalid;
    // The table lock was released when the finder returned, so the acknowledgement runs on the
    // strength of the reference alone, and that is given back afterwards.
    uint32_t const result = subscription->AcknowledgeNotification(ack.m_SequenceNumber);
    subscription->Release();
    return result;
}

// The last id is not reset, so subscriptions created afterwards continue the numbering.
void OpcUAServer::ClearSubscriptions()
{
    CZVScopedLock lock(m_SubscriptionLock);
    for (auto const& [id, subscription] : m_SubscriptionMap)
        subscription->Release();
    m_SubscriptionMap.clear();
}

long long OpcUAServer::GetSubscriptionsNextTimeout(long long now)
{
    CZVScopedLock lock(m_SubscriptionLock);
    // Never is the starting value and the result for an empty table. With subscriptions due at 500
    // and 300, the result is 300.
    long long earliest = CZVTimestamp::Never;
    for (auto const& [id, subscription] : m_SubscriptionMap)
        earliest = std::min(earliest, subscription->GetNextTimeout(now));
    return earliest;
}

// ProcessTimeout returns true for a subscription that stays. On false the entry is released and
// erased within the same pass, and the current count is brought up to date at each removal.
void OpcUAServer::ProcessSubscriptionsTimeout(long long now)
{
    CZVScopedLock lock(m_SubscriptionLock);
    for (auto it = m_SubscriptionMap.begin(); it != m_SubscriptionMap.end();) {
        if (it->second->ProcessTimeout(now)) {
            ++it;
            continue;
        }
        // The lifetime ran out.
        it->second->Release();
        it = m_SubscriptionMap.erase(it);
        m_DiagnosticsSummary.m_CurrentSubscriptionCount = static_cast<uint32_t>(m_SubscriptionMap.size());
    }
}

void OpcUAServer::ProcessSubscriptionsNewPublishRequest(long long now)
{
    CZVScopedLock lock(m_SubscriptionLock);
    // No references are taken, because the lock keeps the entries in place for the whole pass.
    for (auto const& [id, subscription] : m_SubscriptionMap)
        subscription->ProcessNewPublishRequest(now);
}

// The function takes no table lock in its own body. An installed sink replaces the link message
// entirely: no message is created, and returnTo is not passed on.
void OpcUAServer::PostPublishResponse(unsigned linkId, uint32_t requestId, OpcUAService* publish,
                                      uint32_t serviceResult, OpcUASubscription* returnTo)
{
    if (m_PublishResponseSink) {
        m_PublishResponseSink(linkId, requestId, publish, serviceResult);
        return;
    }
    // A link that has gone deletes the message, and the service with it.
    PostLinkMessage(new OpcUAClientLinkMessagePublishResponse(linkId, requestId, publish, serviceResult, returnTo));
}
