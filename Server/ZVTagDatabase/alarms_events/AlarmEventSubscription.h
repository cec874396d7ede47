#pragma once

// One alarm/event subscription of a native client: the alarms that pass its
// filter, gathered into an alarm cache when the client asks for them, and
// the simple and tracking events that pass it, queued until the client
// fetches them. Only an active subscription receives events.
//
// Reference counted: it starts at 0 and the Release that brings the count
// back to 0 deletes it. Its own lock guards everything it holds; the server
// holds that lock (LockSubscription) while it writes the cache and the queue
// into a reply, and reads them through the accessors only then.
#include "ZVTagDatabaseExport.h"

#include "AlarmCache.h"
#include "AlarmFilter.h"
#include "AlarmSelectedAttributes.h"
#include "EventQueue.h"
#include "ZVCriticalSection.h"

#include <atomic>
#include <string>

class TAG_DATABASE_API CAlarmEventSubscription {
public:
    // Inactive, with a filter that passes everything. A client that does not
    // fetch its events loses the oldest beyond CEventQueue::BacklogLimit (a
    // gap in the sequence numbers it receives).
    CAlarmEventSubscription() { m_Events.SetLimit(CEventQueue::BacklogLimit); }
    CAlarmEventSubscription(CAlarmEventSubscription const&) = delete;
    CAlarmEventSubscription& operator=(CAlarmEventSubscription const&) = delete;

    void AddRef();
    void Release();

    void LockSubscription() { m_Lock.Enter(); }
    void UnLockSubscription() { m_Lock.Leave(); }

    // Under the subscription's lock.
    CAlarmCache& GetAlarmCache() { return m_AlarmCache; }
    CAlarmSelectedAttributes& GetSelectedAttributes() { return m_SelectedAttributes; }
    CEventQueue& GetSimpleAndTrackingEvents() { return m_Events; }
    CAlarmFilter& GetFilter() { return m_Filter; }

    bool IsActive();
    // Takes the lock; becoming inactive empties the event queue.
    void SetActive(bool active);
    // Active, and the filter takes simple or tracking events. Takes the lock.
    bool WantSimpleOrTrackingEvents();

    // Appends, with their sequence numbers, the simple and tracking events
    // of the queue (the caller's own) that pass the filter; nothing while
    // the subscription does not want them. Takes the lock.
    void ForwardSimpleAndTrackingEvents(CEventQueue const& events);
    // The alarm of that tag and condition is gone: when the filter passes
    // condition events of the tag and category (at the filter's own minimum
    // severity), its cached alarm is marked deleted. Takes the lock.
    void ForwardDeletedConditionEvent(std::string const& tagName, std::string const& conditionName,
                                      unsigned int category);

private:
    ~CAlarmEventSubscription() = default;

    std::atomic<int> m_RefCount{0};
    bool m_bActive = false;
    CAlarmSelectedAttributes m_SelectedAttributes;
    CAlarmFilter m_Filter;
    CAlarmCache m_AlarmCache;
    CEventQueue m_Events;
    CZVCriticalSection m_Lock;
};

// Holds a subscription's lock for a scope.
class CAlarmSubscriptionLock {
public:
    explicit CAlarmSubscriptionLock(CAlarmEventSubscription& subscription) : m_Subscription(subscription)
    {
        m_Subscription.LockSubscription();
    }
    ~CAlarmSubscriptionLock() { m_Subscription.UnLockSubscription(); }
    CAlarmSubscriptionLock(CAlarmSubscriptionLock const&) = delete;
    CAlarmSubscriptionLock& operator=(CAlarmSubscriptionLock const&) = delete;

private:
    CAlarmEventSubscription& m_Subscription;
};
