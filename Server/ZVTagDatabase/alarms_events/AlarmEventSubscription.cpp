/*
 * Filters simple and tracking events into a subscription's own queue and marks cached alarms
 * deleted. All state but the reference count is used under the subscription's lock.
 */
#include "AlarmEventSubscription.h"

#include <algorithm>

void CAlarmEventSubscription::AddRef()
{
    m_RefCount.fetch_add(1, std::memory_order_relaxed);
}

void CAlarmEventSubscription::Release()
{
    // The release half publishes this thread's writes and the acquire half lets the last holder
    // see them before it deletes.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

bool CAlarmEventSubscription::IsActive()
{
    CAlarmSubscriptionLock lock(*this);
    return m_bActive;
}

void CAlarmEventSubscription::SetActive(bool active)
{
    CAlarmSubscriptionLock lock(*this);
    // Only the change from active to inactive drops queued events; the alarm cache is left as it
    // is.
    if (m_bActive && !active)
        m_Events.Clear();
    m_bActive = active;
}

bool CAlarmEventSubscription::WantSimpleOrTrackingEvents()
{
    CAlarmSubscriptionLock lock(*this);
    return m_bActive && m_Filter.IncludesSimpleOrTrackingEvents();
}

void CAlarmEventSubscription::ForwardSimpleAndTrackingEvents(CEventQueue const& events)
{
    CAlarmSubscriptionLock lock(*this);
    // Takes the lock again on the same thread, so the critical section has to be re-entrant.
    if (!WantSimpleOrTrackingEvents())
        return;
    for (CEventQueue::EventRecordWithSequenceNumber const& event : events.GetEvents()) {
        EventRecord const& record = event.m_Record;
        if (record.m_EventType != EventRecord::TypeSimple && record.m_EventType != EventRecord::TypeTracking)
            continue;
        // The length is capped at the array size, so an oversized value cannot read past m_Source.
        std::string const source(reinterpret_cast<char const*>(record.m_Source),
                                 std::min<unsigned>(record.m_SourceLength, EventRecord::SourceSize));
        // The filter takes a bit mask: type value 2 becomes 4.
        if (m_Filter.EventMatchesFilter(1u << record.m_EventType, source, record.m_EventCategoryId,
                                        record.m_Severity))
            m_Events.AddEvent(event);
    }
}

void CAlarmEventSubscription::ForwardDeletedConditionEvent(std::string const& tagName,
                                                           std::string const& conditionName, unsigned int category)
{
    CAlarmSubscriptionLock lock(*this);
    if (m_Filter.EventMatchesFilter(CAlarmFilter::ConditionEvents, tagName, category, m_Filter.GetMinimumSeverity()))
        m_AlarmCache.AddDeletedAlarm(tagName, conditionName, category);
}
