/*
 * Runs one subscription: it samples monitored items, packs their changes into numbered messages
 * and sends these as answers to the Publish requests queued in the session. ProcessTimeout drives
 * it by the clock and ProcessNewPublishRequest by the arrival of a request; both move the state
 * between Normal, KeepAlive and Late and send through Answer. Sent notifications are retained
 * until acknowledged or pushed out, and those a channel failed to deliver come back through
 * ReturnUndelivered to go out first. m_Lock guards the data shared with service calls, but is not
 * held while sampling or posting. ConfigureSubscription has to set the interval and counts before
 * the timer means anything.
 */
#include "OpcUASubscription.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <utility>

#include "OpcUAServer.h"
#include "OpcUAServicePublish.h"
#include "OpcUASession.h"
#include "OpcUASubscriptionMonitoredItem.h"
#include "OpcUASubscriptionStatus.h"
#include "ZVScopedLock.h"
#include "ZVTimestamp.h"

namespace {

char const* TrueFalse(bool value)
{
    return value ? "True" : "False";
}

} // namespace

// The publish time stays at Never until ConfigureSubscription sets the first one. The id has to be
// stored before PrintLog, which puts it in front of each line.
OpcUASubscription::OpcUASubscription(OpcUAServer* server, OpcUANodeId const& sessionId, unsigned subscriptionId)
    : m_pServer(server), m_NextPublishTime(CZVTimestamp::Never), m_SessionToken(sessionId)
{
    m_Diagnostics.m_SubscriptionId = subscriptionId;
    m_Diagnostics.m_NextSequenceNumber = 1;
    PrintLog("Created");
}

void OpcUASubscription::SetSessionIdentity(unsigned number, OpcUANodeId const& publicId)
{
    CZVScopedLock lock(m_Lock);
    m_SessionNumber = number;
    m_Diagnostics.m_SessionId = publicId;
}

void OpcUASubscription::ReturnUndelivered(OpcUATypeNotificationMessage&& message)
{
    // A keep-alive carries nothing to deliver.
    if (message.m_NotificationData.empty())
        return;
    CZVScopedLock lock(m_Lock);
    // Keeps the queue in order of sequence number, whatever order the messages come back in: with
    // 4 and 7 waiting, 5 goes in before 7. ReturnNotifications takes from the front, so the client
    // gets the older changes first.
    auto const later = std::find_if(m_Undelivered.begin(), m_Undelivered.end(), [&](auto const& queued) {
        return queued.m_SequenceNumber > message.m_SequenceNumber;
    });
    m_Undelivered.insert(later, std::move(message));
}

OpcUASubscription::~OpcUASubscription()
{
    // Gives up the references that AddMonitoredItem took for the map.
    for (auto const& [id, item] : m_MonitoredItems)
        item->Release();
    PrintLog("Deleted");
}

char const* OpcUASubscription::GetStateText(uint32_t state)
{
    switch (state) {
    case Normal:
        return "Normal";
    case Late:
        return "Late";
    case KeepAlive:
        return "KeepAlive";
    default:
        return "* Unknown *";
    }
}

// Formats into a fixed buffer; vsnprintf cuts longer text and still ends it with a zero. It does
// not take m_Lock, so the id it reads must not change after construction.
void OpcUASubscription::PrintLog(char const* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_pServer->PrintLog("UASub %u: %s", m_Diagnostics.m_SubscriptionId, text);
}

// Revises the client's wishes to values the timer can keep, then stores them under the lock; the
// log line shows the values as requested. The caller reads the revised ones back through the
// GetRevised methods.
void OpcUASubscription::ConfigureSubscription(double publishingInterval, unsigned lifetimeCount,
                                              unsigned maxKeepAliveCount, unsigned maxNotificationsPerPublish,
                                              unsigned char priority, bool isModify, long long now)
{
    PrintLog("Configure( PublishingInterval %g, LifetimeCount %u, MaxKeepAliveCount %u, MaxNotificationsPerPublish "
             "%u, Priority %u )",
             publishingInterval, lifetimeCount, maxKeepAliveCount, maxNotificationsPerPublish,
             static_cast<unsigned>(priority));
    // NaN compares false: it is revised like a zero request. Intervals past
    // a year are cut so that the timer arithmetic stays in range.
    double interval = publishingInterval > MinPublishingIntervalMs ? publishingInterval : MinPublishingIntervalMs;
    interval = std::min(interval, 365.0 * 24 * 3600 * 1000);
    // Keep-alives are spaced by more than 5 seconds at the least: an interval of 1000 ms gives 5 +
    // 1 = 6 periods, one of 10000 ms gives 0 + 1 = 1.
    unsigned const minKeepAlive = static_cast<unsigned>(5000.0 / interval) + 1;
    unsigned const keepAlive = std::max(maxKeepAliveCount, minKeepAlive);
    // The lifetime is at least three keep-alive periods, so 6 gives 18 or more. Above 1431655765
    // the product would not fit in 32 bits, and the largest count is taken instead.
    unsigned const lifetime =
        std::max(lifetimeCount, keepAlive > 0xFFFFFFFFu / 3 ? 0xFFFFFFFFu : 3 * keepAlive);

    CZVScopedLock lock(m_Lock);
    m_Diagnostics.m_PublishingInterval = interval;
    m_Diagnostics.m_MaxKeepAliveCount = keepAlive;
    m_Diagnostics.m_MaxLifetimeCount = lifetime;
    m_Diagnostics.m_MaxNotificationsPerPublish = maxNotificationsPerPublish;
    m_Diagnostics.m_Priority = priority;
    // Milliseconds to units of 100 ns: 1000 ms puts the next publish 10000000 units after now. A
    // modify restarts the period too.
    m_NextPublishTime = now + static_cast<long long>(interval) * 10000;
    // A modify leaves the running lifetime counter alone; the new lifetime is loaded by the next
    // Answer.
    if (isModify)
        ++m_Diagnostics.m_ModifyCount;
    else
        m_LifetimeCounter = lifetime;
}

void OpcUASubscription::SetPublishingMode(bool enabled, bool count)
{
    PrintLog("EnableSubscription( bPublishingEnabled %s )", TrueFalse(enabled));
    CZVScopedLock lock(m_Lock);
    // Setting the mode it already has changes nothing and is not counted. With count false the
    // mode changes without showing up in the enable and disable counts.
    if (m_Diagnostics.m_PublishingEnabled == enabled)
        return;
    m_Diagnostics.m_PublishingEnabled = enabled;
    if (count)
        ++(enabled ? m_Diagnostics.m_EnableCount : m_Diagnostics.m_DisableCount);
}

double OpcUASubscription::GetRevisedPublishingInterval()
{
    CZVScopedLock lock(m_Lock);
    return m_Diagnostics.m_PublishingInterval;
}

unsigned OpcUASubscription::GetRevisedLifetimeCount()
{
    CZVScopedLock lock(m_Lock);
    return m_Diagnostics.m_MaxLifetimeCount;
}

unsigned OpcUASubscription::GetRevisedMaxKeepAliveCount()
{
    CZVScopedLock lock(m_Lock);
    return m_Diagnostics.m_MaxKeepAliveCount;
}

OpcUATypeSubscriptionDiagnostics OpcUASubscription::GetSubscriptionDiagnostics()
{
    CZVScopedLock lock(m_Lock);
    return m_Diagnostics;
}

OpcUASubscription::SubscriptionState OpcUASubscription::GetState()
{
    CZVScopedLock lock(m_Lock);
    return m_State;
}

std::vector<uint32_t> OpcUASubscription::GetAvailableSequenceNumbers()
{
    CZVScopedLock lock(m_Lock);
    std::vector<uint32_t> numbers;
    for (OpcUATypeNotificationMessage const& message : m_RetainedMessages)
        numbers.push_back(message.m_SequenceNumber);
    return numbers;
}

// ---- monitored items

void OpcUASubscription::CountItem(OpcUASubscriptionMonitoredItem* item, bool in)
{
    // Call with m_Lock held and after the map has been changed, since the item count is simply the
    // map's size. The disabled count follows the item's mode at the time of the call.
    m_Diagnostics.m_MonitoredItemCount = static_cast<uint32_t>(m_MonitoredItems.size());
    if (!item->IsDisabled())
        return;
    if (in)
        ++m_Diagnostics.m_DisabledMonitoredItemCount;
    else
        --m_Diagnostics.m_DisabledMonitoredItemCount;
}

unsigned OpcUASubscription::AddMonitoredItem(OpcUANamespace* ns, OpcUANodeInterface* node, unsigned attributeId,
                                             OpcUANumericRange&& indexRange, unsigned timestampsToReturn,
                                             unsigned monitoringMode, OpcUATypeMonitoringParameters const& parameters,
                                             OpcUATypeMonitoredItemCreateResult& result)
{
    // The id is used up and returned even when the parameters are refused; the caller has to look
    // at the result, where the status is not Good and the item id is 0. Ids are therefore not
    // necessarily consecutive among the items that exist.
    CZVScopedLock lock(m_Lock);
    unsigned const id = ++m_LastMonitoredItemId;
    auto* item = new OpcUASubscriptionMonitoredItem(id, ns, node, attributeId, std::move(indexRange),
                                                     timestampsToReturn, monitoringMode);
    // This reference is the map's. When the parameters are refused the item never gets into the
    // map, and the reference is given up again below.
    item->AddRef();
    uint32_t const status = item->SetMonitoringParameters(parameters, m_Diagnostics.m_PublishingInterval);
    result.m_StatusCode = status;
    if (status != OpcUASubscriptionStatus::Good) {
        item->Release();
        result.m_MonitoredItemId = 0;
        result.m_RevisedSamplingInterval = 0.0;
        result.m_RevisedQueueSize = 0;
        return id;
    }
    m_MonitoredItems[id] = item;
    CountItem(item, true);
    result.m_MonitoredItemId = id;
    result.m_RevisedSamplingInterval = item->GetSamplingIntervalMs();
    result.m_RevisedQueueSize = item->GetQueueSize();
    return id;
}

bool OpcUASubscription::RemoveMonitoredItem(unsigned id)
{
    OpcUASubscriptionMonitoredItem* item = nullptr;
    {
        CZVScopedLock lock(m_Lock);
        auto const found = m_MonitoredItems.find(id);
        if (found == m_MonitoredItems.end())
            return false;
        item = found->second;
        m_MonitoredItems.erase(found);
        CountItem(item, false);
    }
    // Only the map's reference goes here, after the lock is released. ProcessTimeout may hold one
    // of its own while it samples the item.
    item->Release();
    return true;
}

uint32_t OpcUASubscription::SetMonitoringMode(unsigned id, unsigned mode)
{
    CZVScopedLock lock(m_Lock);
    auto const found = m_MonitoredItems.find(id);
    if (found == m_MonitoredItems.end())
        return OpcUASubscriptionStatus::Bad_MonitoredItemIdInvalid;
    // Taken out of the counts under the old mode and put back under the new one. An item going
    // from disabled to another mode lowers the disabled count in the first call and adds nothing
    // in the second; setting the same mode again leaves it unchanged.
    CountItem(found->second, false);
    found->second->SetMonitoringMode(mode);
    CountItem(found->second, true);
    return OpcUASubscriptionStatus::Good;
}

void OpcUASubscription::ModifyMonitoringParameters(unsigned id, OpcUATypeMonitoringParameters const& parameters,
                                                   OpcUATypeMonitoredItemModifyResult& result)
{
    CZVScopedLock lock(m_Lock);
    auto const found = m_MonitoredItems.find(id);
    if (found == m_MonitoredItems.end()) {
        result.m_StatusCode = OpcUASubscriptionStatus::Bad_MonitoredItemIdInvalid;
        return;
    }
    OpcUASubscriptionMonitoredItem* item = found->second;
    // The publishing interval goes along as an input to the item's revision of its parameters. On
    // a refusal only the status is written and the revised fields keep what the caller put there.
    result.m_StatusCode = item->SetMonitoringParameters(parameters, m_Diagnostics.m_PublishingInterval);
    if (result.m_StatusCode != OpcUASubscriptionStatus::Good)
        return;
    result.m_RevisedSamplingInterval = item->GetSamplingIntervalMs();
    result.m_RevisedQueueSize = item->GetQueueSize();
}

// Call with m_Lock held and keep holding it while the iterator is in use: Answer adds and drops
// messages in the same deque.
std::deque<OpcUATypeNotificationMessage>::iterator OpcUASubscription::FindRetainedMessage(unsigned sequenceNumber)
{
    return std::find_if(m_RetainedMessages.begin(), m_RetainedMessages.end(),
                        [&](auto const& message) { return message.m_SequenceNumber == sequenceNumber; });
}

uint32_t OpcUASubscription::AcknowledgeNotification(unsigned sequenceNumber)
{
    PrintLog("AcknowledgeNotification %u", sequenceNumber);
    CZVScopedLock lock(m_Lock);
    auto const found = FindRetainedMessage(sequenceNumber);
    if (found == m_RetainedMessages.end())
        return OpcUASubscriptionStatus::Bad_SequenceNumberUnknown;
    // Frees the place of a message the client has received; a later Republish of that number is
    // answered Bad_MessageNotAvailable.
    m_RetainedMessages.erase(found);
    return OpcUASubscriptionStatus::Good;
}

uint32_t OpcUASubscription::Republish(unsigned sequenceNumber, OpcUATypeNotificationMessage& message)
{
    PrintLog("Republish %u", sequenceNumber);
    CZVScopedLock lock(m_Lock);
    auto const found = FindRetainedMessage(sequenceNumber);
    if (found == m_RetainedMessages.end())
        return OpcUASubscriptionStatus::Bad_MessageNotAvailable;
    // A copy: the message stays retained and can be asked for again until it is acknowledged or
    // pushed out.
    message = *found;
    // Delivered now: a copy waiting to go out again with the next Publish
    // would reach the client twice.
    std::erase_if(m_Undelivered, [&](auto const& queued) { return queued.m_SequenceNumber == sequenceNumber; });
    return OpcUASubscriptionStatus::Good;
}

// ---- socket thread

long long OpcUASubscription::GetNextTimeout(long long now)
{
    CZVScopedLock lock(m_Lock);
    // The earlier of the next publish and the items' own next sampling times, so the caller wakes
    // for whichever comes first.
    long long earliest = m_NextPublishTime;
    for (auto const& [id, item] : m_MonitoredItems)
        earliest = std::min(earliest, item->GetNextTimeout(now));
    return earliest;
}

// One turn of the timer: sample the items, then, if the publish time has come, publish and count
// down the lifetime. False means the lifetime has run out and the subscription is at its end; true
// covers the turns that only sampled.
bool OpcUASubscription::ProcessTimeout(long long now)
{
    std::vector<OpcUASubscriptionMonitoredItem*> items;
    {
        CZVScopedLock lock(m_Lock);
        items.reserve(m_MonitoredItems.size());
        for (auto const& [id, item] : m_MonitoredItems) {
            // The reference keeps the item alive after the lock is released, when
            // RemoveMonitoredItem may drop the map's.
            item->AddRef();
            items.push_back(item);
        }
    }
    // Sampling takes the namespace locks, so it runs without this lock; an
    // item removed meanwhile lives on until its sample is done.
    OpcUASubscriptionMonitoredItem::ProcessTimeouts(items, now);
    bool available;
    {
        CZVScopedLock lock(m_Lock);
        available = !m_Undelivered.empty();
    }
    for (OpcUASubscriptionMonitoredItem* item : items) {
        // The test may be skipped once something is available, but the release must run for each
        // item.
        available = available || item->HasNotificationsToSend();
        item->Release();
    }
    long long period;
    {
        CZVScopedLock lock(m_Lock);
        if (now < m_NextPublishTime)
            return true;
        period = static_cast<long long>(m_Diagnostics.m_PublishingInterval * 10000.0);
    }
    ProcessPublishTimeout(available, now);
    bool expired;
    {
        CZVScopedLock lock(m_Lock);
        // Counted from the planned time and not from now, so a late turn does not shift the ones
        // after it: due at 1000 with a period of 500 but run at 1030, the next is still due at
        // 1500.
        m_NextPublishTime += period;
        // An Answer in the step above has reloaded the counter, so what adds up here is publish
        // periods in which no Publish could be answered. Going from 1 to 0 ends the subscription.
        --m_LifetimeCounter;
        expired = m_LifetimeCounter == 0;
    }
    if (!expired)
        return true;
    // FindSession hands over a reference, released below. With the session gone there is nobody to
    // tell, and the subscription just ends.
    OpcUASession* session = m_pServer->FindSession(GetSessionId());
    if (session != nullptr) {
        ReturnStatusChange(now, session);
        session->Release();
    }
    PrintLog("Lifetime expired");
    return false;
}

void OpcUASubscription::SetState(SubscriptionState state)
{
    if (state == m_State)
        return;
    // Logged before the change, while m_State still holds the old state. The lock covers the write
    // because GetState reads the state under it from other threads.
    PrintLog("Current State '%s' -> New State '%s'", GetStateText(m_State), GetStateText(state));
    CZVScopedLock lock(m_Lock);
    m_State = state;
}

bool OpcUASubscription::AnyNotificationsAvailable()
{
    CZVScopedLock lock(m_Lock);
    // Messages that came back count as well, even when no item has anything new.
    if (!m_Undelivered.empty())
        return true;
    for (auto const& [id, item] : m_MonitoredItems)
        if (item->HasNotificationsToSend())
            return true;
    return false;
}

// The decision at each publish time, from three facts: whether a Publish waits, whether there is
// something to send, and whether a first message has gone out. A missing session counts as no
// Publish waiting. If a request disappears before it can be taken, the Return call gives false,
// the state stays and the next turn tries again.
void OpcUASubscription::ProcessPublishTimeout(bool notificationsAvailable, long long now)
{
    OpcUASession* session = m_pServer->FindSession(GetSessionId());
    bool const queued = session != nullptr && session->IsPublishRequestQueued();
    PrintLog("PublishTimeout: State '%s', bPublishRequestQueued %s, bNotificationsAvailable %s",
             GetStateText(m_State), TrueFalse(queued), TrueFalse(notificationsAvailable));
    bool enabled;
    unsigned maxKeepAlive;
    {
        CZVScopedLock lock(m_Lock);
        enabled = m_Diagnostics.m_PublishingEnabled;
        maxKeepAlive = m_Diagnostics.m_MaxKeepAliveCount;
    }
    // Disabled publishing is treated like having nothing to send, so keep-alives still go out.
    bool const send = enabled && notificationsAvailable;
    switch (m_State) {
    case Normal:
        if (queued && send) {
            if (ReturnNotifications(now, session))
                m_bMessageSent = true;
        } else if (queued && !m_bMessageSent) {
            // The first message goes out at the first publish time even without data, as a
            // keep-alive, so the client soon learns that the subscription works.
            if (ReturnKeepAlive(now, session))
                m_bMessageSent = true;
        } else if (!queued && (!m_bMessageSent || send)) {
            // Something is due but no Publish is there to carry it. Late waits for one.
            SetState(Late);
        } else if (m_bMessageSent && !send) {
            // Nothing to send after a first message: from here on, silent periods are counted down
            // to the next keep-alive.
            m_KeepAliveCounter = maxKeepAlive;
            SetState(KeepAlive);
        }
        break;
    case KeepAlive:
        if (queued && send) {
            if (ReturnNotifications(now, session)) {
                m_bMessageSent = true;
                SetState(Normal);
            }
        } else if (queued && m_KeepAliveCounter <= 1 && !send) {
            // With a count of 6, five silent turns take the counter from 6 to 1 and the sixth
            // sends the keep-alive and starts again at 6. At an interval of 1000 ms that is one
            // every 6 seconds.
            if (ReturnKeepAlive(now, session))
                m_KeepAliveCounter = maxKeepAlive;
        } else if (m_KeepAliveCounter > 1 && !send) {
            --m_KeepAliveCounter;
        } else if (!queued && (m_KeepAliveCounter <= 1 || send)) {
            SetState(Late);
        }
        break;
    // Late does nothing on the timer; ProcessNewPublishRequest leads out of it. The lifetime goes
    // on counting in ProcessTimeout meanwhile.
    default:
        break;
    }
    if (session != nullptr)
        session->Release();
}

void OpcUASubscription::ProcessNewPublishRequest(long long now)
{
    // Only a late subscription answers at once; in the other states a new Publish stays queued for
    // the next publish time.
    if (m_State != Late)
        return;
    OpcUASession* session = m_pServer->FindSession(GetSessionId());
    if (session == nullptr)
        return;
    if (session->IsPublishRequestQueued()) {
        bool enabled;
        {
            CZVScopedLock lock(m_Lock);
            enabled = m_Diagnostics.m_PublishingEnabled;
        }
        bool const available = AnyNotificationsAvailable();
        PrintLog("NewPublishRequest: State '%s', bNotificationsAvailable %s", GetStateText(m_State),
                 TrueFalse(available));
        if (enabled && available) {
            if (ReturnNotifications(now, session)) {
                m_bMessageSent = true;
                SetState(Normal);
            }
        } else if (ReturnKeepAlive(now, session)) {
            m_bMessageSent = true;
            m_KeepAliveCounter = m_Diagnostics.m_MaxKeepAliveCount;
            SetState(KeepAlive);
        }
    }
    session->Release();
}

// False when no Publish is queued; the message is then dropped, which costs nothing for a
// keep-alive because it uses up no sequence number.
bool OpcUASubscription::SendMessage(OpcUASession* session, OpcUATypeNotificationMessage&& message, bool retain)
{
    OpcUASession::QueuedPublishRequest request;
    if (!session->TryDequeuePublishRequest(request))
        return false;
    Answer(request.m_RequestId, request.m_LinkId, request.m_pService, std::move(message), retain);
    return true;
}

// Takes over the reference the queue entry held on the service and releases it once the reply is
// posted. Any answer, a keep-alive too, proves that the client still sends Publish requests and so
// reloads the lifetime.
void OpcUASubscription::Answer(uint32_t requestId, unsigned linkId, OpcUAService* service,
                               OpcUATypeNotificationMessage&& message, bool retain)
{
    OpcUAArray<uint32_t> available;
    {
        CZVScopedLock lock(m_Lock);
        m_LifetimeCounter = m_Diagnostics.m_MaxLifetimeCount;
        // Retained before the list is built, so the reply names its own message among those
        // available. The copy is needed because the message itself is moved into the reply. Beyond
        // MaxRetainedMessages the oldest go, acknowledged or not.
        if (retain) {
            m_RetainedMessages.push_back(message);
            while (m_RetainedMessages.size() > MaxRetainedMessages)
                m_RetainedMessages.pop_front();
        }
        for (OpcUATypeNotificationMessage const& retained : m_RetainedMessages)
            available.push_back(retained.m_SequenceNumber);
    }
    auto* publish = static_cast<OpcUAServicePublish*>(service);
    publish->SetPublishReply(GetSubscriptionId(), std::move(available), std::move(message));
    // To the channel the request came on: its request id means nothing on
    // another. Notifications it does not deliver come back here.
    m_pServer->PostPublishResponse(linkId, requestId, publish, OpcUASubscriptionStatus::Good, this);
    publish->Release();
}

bool OpcUASubscription::ReturnNotifications(long long now, OpcUASession* session)
{
    PrintLog("ReturnNotifications");
    // The request first: a link that closes drops its queued requests from
    // another thread at any moment, and a message numbered and taken from
    // the items with no request left to carry it would be lost.
    OpcUASession::QueuedPublishRequest request;
    if (!session->TryDequeuePublishRequest(request))
        return false;
    std::optional<OpcUATypeNotificationMessage> again;
    {
        CZVScopedLock lock(m_Lock);
        // One returned message per Publish, ahead of any new data and under its old sequence
        // number. New changes stay in the items until the returned messages are gone.
        if (!m_Undelivered.empty()) {
            again = std::move(m_Undelivered.front());
            m_Undelivered.pop_front();
        }
    }
    if (again) {
        // Retained when it was first sent.
        Answer(request.m_RequestId, request.m_LinkId, request.m_pService, std::move(*again), false);
        return true;
    }
    OpcUATypeDataChangeNotification notification;
    OpcUATypeNotificationMessage message;
    {
        CZVScopedLock lock(m_Lock);
        // Changes of all the items go into a single notification, and the number is taken under
        // the same lock.
        for (auto const& [id, item] : m_MonitoredItems)
            item->GetNotifications(notification);
        message.m_SequenceNumber = m_Diagnostics.m_NextSequenceNumber++;
        // After 4294967295 the counter wraps to 0, which is skipped: the next message gets 1.
        if (m_Diagnostics.m_NextSequenceNumber == 0)
            m_Diagnostics.m_NextSequenceNumber = 1;
    }
    message.m_PublishTime = CZVTimestamp::UTCNow().GetValue();
    message.m_NotificationData.push_back(OpcUAExtensionObject(notification));
    Answer(request.m_RequestId, request.m_LinkId, request.m_pService, std::move(message), true);
    return true;
}

bool OpcUASubscription::ReturnKeepAlive(long long now, OpcUASession* session)
{
    PrintLog("ReturnKeepAlive");
    OpcUATypeNotificationMessage message;
    {
        CZVScopedLock lock(m_Lock);
        // Shows the next number without using it up: if that is 5, the keep-alive says 5 and so
        // does the next message with data. For that reason it is not retained either.
        message.m_SequenceNumber = m_Diagnostics.m_NextSequenceNumber;
    }
    message.m_PublishTime = CZVTimestamp::UTCNow().GetValue();
    return SendMessage(session, std::move(message), false);
}

// Tells the client that the subscription has timed out. Without a queued Publish nothing is sent
// and the retained messages stay as they are.
void OpcUASubscription::ReturnStatusChange(long long now, OpcUASession* session)
{
    // The request first, as for notifications: the message is numbered.
    OpcUASession::QueuedPublishRequest request;
    if (!session->TryDequeuePublishRequest(request))
        return;
    OpcUATypeStatusChangeNotification status;
    status.m_Status = OpcUASubscriptionStatus::Bad_Timeout;
    OpcUATypeNotificationMessage message;
    {
        CZVScopedLock lock(m_Lock);
        message.m_SequenceNumber = m_Diagnostics.m_NextSequenceNumber++;
        // Cleared before Answer builds its list, so the last reply offers no messages for a
        // Republish that could no longer be served.
        m_RetainedMessages.clear();
    }
    message.m_PublishTime = CZVTimestamp::UTCNow().GetValue();
    message.m_NotificationData.push_back(OpcUAExtensionObject(status));
    Answer(request.m_RequestId, request.m_LinkId, request.m_pService, std::move(message), false);
}
