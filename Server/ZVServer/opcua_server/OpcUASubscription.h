#pragma once

// A subscription of an OPC UA session: its monitored items, the publishing
// state machine (Normal, Late, KeepAlive) that the server's socket thread
// drives on every time-out and every queued Publish, and the notification
// messages sent and not yet acknowledged. The subscription's diagnostics
// record is the single home of its settings and counters.
//
// Lifetime: the lifetime counter starts at MaxLifetimeCount, is reset
// whenever a message goes out and drops by one at every publishing-timer
// expiry. When it reaches 0 the subscription tells the server to delete it,
// after a StatusChangeNotification (Bad_Timeout) when a Publish is queued.
//
// Threads: services on a link's worker thread, the timers on the socket
// thread. Lock order: the server's subscription lock, this lock, an item's
// lock; the session locks only inside the server's subscription lock;
// never a namespace lock inside this lock or an item's.
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "OpcUANodeId.h"
#include "OpcUAStructures.h"
#include "ZVCriticalSection.h"
#include "ZVRefCount.h"
#include "ZVServerExport.h"

class OpcUANamespace;
class OpcUANodeInterface;
class OpcUANumericRange;
class OpcUAServer;
class OpcUAService;
class OpcUASession;
class OpcUASubscriptionMonitoredItem;

class SERVER_API OpcUASubscription {
public:
    enum SubscriptionState : uint32_t { Normal = 0, Late = 1, KeepAlive = 2 };
    // Messages kept for acknowledgement and Republish (the retransmission
    // queue); beyond it the oldest goes first.
    static constexpr size_t MaxRetainedMessages = 100;
    static constexpr double MinPublishingIntervalMs = 100.0;

    OpcUASubscription(OpcUAServer* server, OpcUANodeId const& sessionId, unsigned subscriptionId);
    OpcUASubscription(OpcUASubscription const&) = delete;
    OpcUASubscription& operator=(OpcUASubscription const&) = delete;

    void AddRef() { m_RefCount.Increment(); }
    void Release()
    {
        if (m_RefCount.Decrement() == 0)
            delete this;
    }

    static char const* GetStateText(uint32_t state);

    // Revises and stores the parameters; the next publish time becomes
    // now + the interval.
    void ConfigureSubscription(double publishingInterval, unsigned lifetimeCount, unsigned maxKeepAliveCount,
                               unsigned maxNotificationsPerPublish, unsigned char priority, bool isModify,
                               long long now);
    // Stores the mode when it changes; count adds to EnableCount or
    // DisableCount.
    void SetPublishingMode(bool enabled, bool count);

    // --- monitored items
    // The next item id is taken even when the item is refused (result
    // status not Good; the node object is then deleted). Takes the node.
    unsigned AddMonitoredItem(OpcUANamespace* ns, OpcUANodeInterface* node, unsigned attributeId,
                              OpcUANumericRange&& indexRange, unsigned timestampsToReturn, unsigned monitoringMode,
                              OpcUATypeMonitoringParameters const& parameters,
                              OpcUATypeMonitoredItemCreateResult& result);
    bool RemoveMonitoredItem(unsigned id);
    uint32_t SetMonitoringMode(unsigned id, unsigned mode);
    void ModifyMonitoringParameters(unsigned id, OpcUATypeMonitoringParameters const& parameters,
                                    OpcUATypeMonitoredItemModifyResult& result);

    uint32_t AcknowledgeNotification(unsigned sequenceNumber);
    // A copy of the sent, unacknowledged message with that sequence number
    // (it stays queued until acknowledged); Bad_MessageNotAvailable when
    // the queue no longer holds it.
    uint32_t Republish(unsigned sequenceNumber, OpcUATypeNotificationMessage& message);

    // --- socket thread
    long long GetNextTimeout(long long now);
    // One timer pass; false when the lifetime ran out and the server is to
    // delete the subscription.
    bool ProcessTimeout(long long now);
    void ProcessNewPublishRequest(long long now);

    unsigned GetSubscriptionId() const { return m_Diagnostics.m_SubscriptionId; }
    // The authentication token of the session it belongs to (never shown:
    // the diagnostics carry the session's public id instead).
    OpcUANodeId const& GetSessionId() const { return m_SessionToken; }
    unsigned GetSessionNumber() const { return m_SessionNumber; }
    // The session's number and public SessionId, for the diagnostics.
    void SetSessionIdentity(unsigned number, OpcUANodeId const& publicId);
    double GetRevisedPublishingInterval();
    unsigned GetRevisedLifetimeCount();
    unsigned GetRevisedMaxKeepAliveCount();
    // A copy taken under the lock.
    OpcUATypeSubscriptionDiagnostics GetSubscriptionDiagnostics();
    SubscriptionState GetState();
    std::vector<uint32_t> GetAvailableSequenceNumbers();
    // A notification message whose response never reached the client: it
    // goes out again, before any new notifications, with the next Publish.
    void ReturnUndelivered(OpcUATypeNotificationMessage&& message);

private:
    ~OpcUASubscription();
    void ProcessPublishTimeout(bool notificationsAvailable, long long now);
    // Sends the queued values; false (nothing taken) when the session's
    // queue turned out empty.
    bool ReturnNotifications(long long now, OpcUASession* session);
    bool ReturnKeepAlive(long long now, OpcUASession* session);
    // The lifetime ran out: a StatusChangeNotification when a Publish is
    // queued.
    void ReturnStatusChange(long long now, OpcUASession* session);
    // Answers the oldest queued Publish of the session with the message;
    // false when none is queued.
    bool SendMessage(OpcUASession* session, OpcUATypeNotificationMessage&& message, bool retain);
    // Answers the Publish taken from the session's queue (its request id,
    // link and service, whose reference it releases) with the message,
    // kept for Republish when retain.
    void Answer(uint32_t requestId, unsigned linkId, OpcUAService* publish, OpcUATypeNotificationMessage&& message,
                bool retain);
    bool AnyNotificationsAvailable();
    // The retained message with the sequence number, or the end; the lock
    // is held.
    std::deque<OpcUATypeNotificationMessage>::iterator FindRetainedMessage(unsigned sequenceNumber);
    void SetState(SubscriptionState state);
    // Brings MonitoredItemCount up to the map and counts the item into
    // (in) or out of DisabledMonitoredItemCount by its mode; the lock is
    // held. Counting each change keeps adding many items linear.
    void CountItem(OpcUASubscriptionMonitoredItem* item, bool in);
    void PrintLog(char const* format, ...) __attribute__((format(printf, 2, 3)));

    OpcUAServer* m_pServer;
    SubscriptionState m_State = Normal;
    bool m_bMessageSent = false;
    long long m_NextPublishTime;
    unsigned m_LifetimeCounter = 0;
    unsigned m_KeepAliveCounter = 0;
    std::deque<OpcUATypeNotificationMessage> m_RetainedMessages;
    // Sent but never delivered, oldest sequence number first.
    std::deque<OpcUATypeNotificationMessage> m_Undelivered;
    unsigned m_LastMonitoredItemId = 0;
    // Each entry holds one reference.
    std::map<unsigned, OpcUASubscriptionMonitoredItem*> m_MonitoredItems;
    CZVCriticalSection m_Lock;
    OpcUATypeSubscriptionDiagnostics m_Diagnostics;
    OpcUANodeId m_SessionToken;
    unsigned m_SessionNumber = 0;
    CZVRefCount m_RefCount;
};
