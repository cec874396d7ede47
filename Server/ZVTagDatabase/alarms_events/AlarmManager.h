#pragma once

// The tag database's alarm index and the alarm/event subscriptions of its
// clients.
//
// The index holds every tag of an alarm tag type outside template folders,
// with the full name and run-time data layout it had when it was indexed, so
// that alarm queries never walk the whole tree. The alarm state itself is
// in each tag's data block (one alarm record per alarm of the layout),
// written by the run-time alarm tags; the index only reads it. A client sees
// a tag's alarms only when it holds the Acknowledge right in the tag's
// user-rights zone (the first byte of the tag's base configuration).
//
// Locking: the index has no lock of its own. Its maintenance runs under the
// configuration write lock, the queries under the read lock, and a tag must
// leave the index (RemoveTag, ClearTags) before it is deleted. The
// subscription map has the manager's lock and each subscription its own;
// the manager's lock is taken first where both are held, and events are
// forwarded with the manager's lock released.
#include "ZVTagDatabaseExport.h"

#include "AlarmEventSubscription.h"
#include "EventLogStore.h"
#include "EventQueue.h"
#include "ZVCriticalSection.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

class CAlarmFilter;
class CAlarmListSummary;
class CAlarmSelectedAttributes;
class CClientAccessContext;
class CDatabaseTag;
class COutputLog;
class MetadataTagDataLayout;
class AlarmNewlyActiveReport;
class TagDatabaseSummary;

struct AlarmSubscriptionKey {
    uint32_t m_LinkId;
    uint32_t m_SubscriptionId;
};

// Link id first, then subscription id.
struct TAG_DATABASE_API CompareAlarmSubscriptionKey {
    bool operator()(AlarmSubscriptionKey const& a, AlarmSubscriptionKey const& b) const;
};

// A tag of the index as it was when it was indexed.
struct AlarmInfo {
    std::string m_FullName;
    MetadataTagDataLayout const* m_pLayout = nullptr;
};

class TAG_DATABASE_API AlarmManager : public CEventLogNewEventsHook {
public:
    // The log (not owned, may be null) gets the manager's lines.
    explicit AlarmManager(COutputLog* log);
    // Releases the map's reference of every subscription.
    ~AlarmManager();
    AlarmManager(AlarmManager const&) = delete;
    AlarmManager& operator=(AlarmManager const&) = delete;

    // --- the index (configuration write lock) ---

    // A tag was created or reconfigured. A template tag or one whose type is
    // no alarm type leaves the index. Otherwise it is indexed with its full
    // name and data layout; when it was indexed under another name or
    // layout, the subscriptions are first told that the old entry's alarms
    // are deleted.
    void AddNewTag(CDatabaseTag const* tag);
    // AddNewTag for the tag and every tag below it (the index of a whole
    // tree at start).
    void AddTagsOfTree(CDatabaseTag const* tag);
    // The tag leaves the index; the subscriptions are told that its alarms
    // are deleted. Nothing for a tag that is not indexed.
    void RemoveTag(CDatabaseTag const* tag);
    // RemoveTag for the tag and every tag below it.
    void RemoveTagsOfTree(CDatabaseTag const* tag);
    // Empties the index without telling anyone (before a whole
    // configuration is replaced).
    void ClearTags();
    // The counter "Alarm Tags": the number of indexed tags.
    void GetTagDatabaseSummary(TagDatabaseSummary& summary) const;
    // Checks the index against the tags of the tree: every indexed tag must
    // be one of them, outside template folders and of an alarm type, and
    // every such tag of them must be indexed. Prints an error line per
    // fault; false when any.
    bool ValidateAlarmManager(std::set<CDatabaseTag const*> const& tags, COutputLog& log) const;
    AlarmInfo const* FindTag(CDatabaseTag const* tag) const;

    // --- queries (configuration read lock) ---

    // Resets the summary and counts every alarm the client may see.
    void GetAlarmListSummary(CClientAccessContext const& context, CAlarmListSummary& summary) const;
    // Adds to the report every alarm the client may see that is enabled and
    // unacknowledged, has a sequence number above lastSequenceNumber and
    // passes the filter as a condition event.
    void GetNewlyActiveAlarms(CClientAccessContext const& context, uint32_t lastSequenceNumber,
                              CAlarmFilter const& filter, AlarmNewlyActiveReport& report) const;
    // Under the subscription's lock: a filter or attribute selection given
    // (not null) replaces the subscription's; a filter given or refresh
    // empties its cache; then every alarm the client may see that passes
    // the subscription's filter goes into the cache, with the values of the
    // attributes selected for its category (a property the tag lacks gives
    // an empty value).
    void GetAlarms(CClientAccessContext const& context, CAlarmFilter const* filter,
                   CAlarmSelectedAttributes const* attributes, bool refresh,
                   CAlarmEventSubscription& subscription) const;

    // --- subscriptions ---

    // The subscription of that key, made (inactive, passing everything) when
    // there is none; the caller releases the reference it gets.
    CAlarmEventSubscription* FindOrCreateAlarmEventSubscription(uint32_t linkId, uint32_t subscriptionId);
    void SetAlarmSubscriptionActive(uint32_t linkId, uint32_t subscriptionId, bool active);
    // False, nothing changed, for an unknown key.
    bool DeleteAlarmSubscription(uint32_t linkId, uint32_t subscriptionId);
    // Every subscription of the link (its link ended).
    void DeleteAllAlarmSubscriptionsForClientLink(uint32_t linkId);

    // --- events ---

    // The event log store stored events: the simple and tracking ones wait
    // for the next forwarding. Kept only while a subscription exists.
    void OnNewEventsStored(CEventQueue const& events) override;
    // Hands the waiting events to every subscription in key order (the
    // history thread's periodic call).
    void ForwardSimpleAndTrackingEventsToAlarmEventSubscriptions();
    // Tells every subscription that each alarm of the entry is deleted.
    void ForwardConditionEventsForDeletedTag(AlarmInfo const& info);

private:
    using SubscriptionMap = std::map<AlarmSubscriptionKey, CAlarmEventSubscription*, CompareAlarmSubscriptionKey>;

    // Takes the map's entry out and logs it; the caller releases it.
    CAlarmEventSubscription* TakeSubscription(SubscriptionMap::iterator entry);

    std::map<CDatabaseTag const*, AlarmInfo> m_Tags;
    SubscriptionMap m_Subscriptions;
    CZVCriticalSection m_Lock;
    // Simple and tracking events stored since the last forwarding.
    CEventQueue m_PendingEvents;
    COutputLog* m_pLog;
};
