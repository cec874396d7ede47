/*
 * Maintains a map from alarm tags to the name and layout last seen for each, answers alarm queries
 * from it, and owns the reference-counted alarm/event subscriptions. Queries share one visitor
 * that checks the client's rights, copies a tag's data block and decodes its records, while each
 * query supplies only the step that uses a record. Index changes flow outwards: an entry that is
 * renamed, given another layout or removed is first announced to the subscriptions as deleted.
 * Simple and tracking events take another path, gathering in a pending queue until the periodic
 * forwarding hands them on.
 */
#include "AlarmManager.h"

#include "AlarmFilter.h"
#include "AlarmListSummary.h"
#include "AlarmNewlyActiveReport.h"
#include "AlarmRecord.h"
#include "AlarmSelectedAttributes.h"
#include "ClientAccessContext.h"
#include "DatabaseTag.h"
#include "DatabaseTagFolder.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TagConfiguration.h"
#include "TagDatabaseSummary.h"
#include "Value.h"
#include "ZVColourRGB.h"
#include "ZVScopedLock.h"
#include "ZVTimestamp.h"

#include <memory>
#include <vector>

namespace {

// The tag is indexed only outside template folders and with an alarm type.
bool BelongsInIndex(CDatabaseTag const& tag)
{
    return !tag.IsTemplateTag() && tag.IsTypeOfTag(&MetadataTagAlarm());
}

// Calls visit for the tag and every tag below it, parents first.
template <typename Visit> void ForTagAndBelow(CDatabaseTag const* tag, Visit const& visit)
{
    visit(tag);
    // This test is what makes the downcast below valid, and it ends the recursion at leaf tags.
    if (!tag->IsFolder())
        return;
    unsigned int count = 0;
    CDatabaseTag** array = nullptr;
    static_cast<CDatabaseTagFolder const*>(tag)->GetChildren(count, array);
    // Frees the array itself with delete[], also when a visitor throws; the tags it points to stay
    // untouched.
    std::unique_ptr<CDatabaseTag*[]> const children(array);
    for (unsigned int i = 0; i < count; ++i)
        ForTagAndBelow(children[i], visit);
}

// The alarms of the indexed tags the client may see, in index order and
// within a tag in layout order, each with its decoded record. Each tag's
// data block is copied once, so the records of a tag are read whole even
// while its run-time tag writes the block.
template <typename Visit>
void ForEachVisibleAlarm(std::map<CDatabaseTag const*, AlarmInfo> const& tags, CClientAccessContext const& context,
                         Visit const& visit)
{
    // Record and buffer are reused for all tags, which saves allocations. A visitor must therefore
    // copy what it wants to keep, since the next Read overwrites the record it was given.
    ZVAlarmData record;
    std::vector<uint8_t> block;
    for (auto const& [tag, info] : tags) {
        CTagConfigurationAndData const& data = tag->GetTagConfigurationAndData();
        if (!context.m_Rights.HasPrivilege(data.GetUserRightsZone(), CSecuritySettingsAccessRights::Acknowledge))
            continue;
        // The layout the block was sized for, which the index's entry matches
        // while the index is kept in step with the tree.
        MetadataTagDataLayout const* const layout = data.GetDataLayout();
        // Tested before the copy below, as is the access right, so tags that contribute nothing
        // cost no block copy.
        if (layout == nullptr || layout->GetAlarmsInOrder().empty())
            continue;
        block = data.GetData().GetData();
        // A record that cannot be read from the block is skipped silently and the tag's other
        // alarms are still visited.
        for (MetadataTagDataLayout::Alarm const& alarm : layout->GetAlarmsInOrder())
            if (record.Read(block, alarm.m_Offset))
                visit(*tag, info, *alarm.m_pCondition, record);
    }
}

} // namespace

// The link id decides first, so the subscriptions of one link lie next to each other in the map:
// (1,9) comes before (2,0), which comes before (2,5). Deleting all subscriptions of a link relies
// on this order.
bool CompareAlarmSubscriptionKey::operator()(AlarmSubscriptionKey const& a, AlarmSubscriptionKey const& b) const
{
    if (a.m_LinkId != b.m_LinkId)
        return a.m_LinkId < b.m_LinkId;
    return a.m_SubscriptionId < b.m_SubscriptionId;
}

AlarmManager::AlarmManager(COutputLog* log) : m_pLog(log)
{
    // Forwarded every 200 ms; a history thread that falls behind loses the
    // oldest beyond the limit rather than memory without end.
    m_PendingEvents.SetLimit(CEventQueue::BacklogLimit);
}

// Gives up only the map's references; a subscription that someone else still references outlives
// the manager. No lock is taken, so no other thread may be using the manager any more.
AlarmManager::~AlarmManager()
{
    for (auto& [key, subscription] : m_Subscriptions)
        subscription->Release();
}

// --- the index ---------------------------------------------------------------

void AlarmManager::AddNewTag(CDatabaseTag const* tag)
{
    // A reconfigured tag may have been indexed before and no longer qualify. For a tag that never
    // was, RemoveTag does nothing.
    if (!BelongsInIndex(*tag)) {
        RemoveTag(tag);
        return;
    }
    AlarmInfo current{tag->GetFullName(), tag->GetTagConfigurationAndData().GetDataLayout()};
    // One lookup serves both cases. The entry is built from a copy, so the current values remain
    // intact for the comparison and the move below.
    auto [entry, inserted] = m_Tags.try_emplace(tag, current);
    if (inserted)
        return;
    AlarmInfo& indexed = entry->second;
    // Layouts are compared by address, not by content: another layout object counts as a change
    // even if it describes the same alarms. The old layout is read through the stored pointer
    // during forwarding, so it must still exist when this method runs.
    if (indexed.m_FullName == current.m_FullName && indexed.m_pLayout == current.m_pLayout)
        return;
    // Clients keep the old name's (or layout's) alarms in their caches until
    // they are told that those are gone.
    ForwardConditionEventsForDeletedTag(indexed);
    // Must come after the forwarding, which needs the old name and layout that this overwrites.
    indexed = std::move(current);
}

void AlarmManager::AddTagsOfTree(CDatabaseTag const* tag)
{
    ForTagAndBelow(tag, [this](CDatabaseTag const* t) { AddNewTag(t); });
}

void AlarmManager::RemoveTag(CDatabaseTag const* tag)
{
    auto const entry = m_Tags.find(tag);
    if (entry == m_Tags.end())
        return;
    // Forwarding reads the entry, so it precedes the erase. The tag itself is not used beyond its
    // address, but the entry's layout must still exist.
    ForwardConditionEventsForDeletedTag(entry->second);
    m_Tags.erase(entry);
}

void AlarmManager::RemoveTagsOfTree(CDatabaseTag const* tag)
{
    ForTagAndBelow(tag, [this](CDatabaseTag const* t) { RemoveTag(t); });
}

void AlarmManager::ClearTags()
{
    m_Tags.clear();
}

AlarmInfo const* AlarmManager::FindTag(CDatabaseTag const* tag) const
{
    auto const entry = m_Tags.find(tag);
    // Points into the map's node: it stays valid while other tags come and go, but not after this
    // tag is removed or the index cleared. Indexing the tag again changes the entry in place.
    return entry != m_Tags.end() ? &entry->second : nullptr;
}

void AlarmManager::GetTagDatabaseSummary(TagDatabaseSummary& summary) const
{
    summary.AddCounterValue("Alarm Tags", static_cast<unsigned int>(m_Tags.size()));
}

bool AlarmManager::ValidateAlarmManager(std::set<CDatabaseTag const*> const& tags, COutputLog& log) const
{
    // Both passes run to the end, so one call reports all mismatches rather than the first.
    bool valid = true;
    for (auto const& [tag, info] : m_Tags) {
        // A tag that is not in the tree may be freed: only its address and
        // the name kept here are printed.
        if (tags.count(tag) == 0) {
            log.PrintError("AlarmManager tag %p (%s) is not a valid tag", static_cast<void const*>(tag),
                           info.m_FullName.c_str());
            valid = false;
        } else if (tag->IsTemplateTag()) {
            log.PrintError("AlarmManager tag %p (%s) is a template tag", static_cast<void const*>(tag),
                           info.m_FullName.c_str());
            valid = false;
        } else if (!tag->IsTypeOfTag(&MetadataTagAlarm())) {
            log.PrintError("AlarmManager tag %p (%s) is not an alarm tag", static_cast<void const*>(tag),
                           info.m_FullName.c_str());
            valid = false;
        }
    }
    // The opposite direction, from tree to index. These tags are dereferenced unchecked, so the
    // set must hold live tags only.
    for (CDatabaseTag const* tag : tags)
        if (BelongsInIndex(*tag) && m_Tags.count(tag) == 0) {
            log.PrintError("Tag '%s' is is not in the AlarmManager", tag->GetFullName().c_str());
            valid = false;
        }
    return valid;
}

// --- queries -----------------------------------------------------------------

void AlarmManager::GetAlarmListSummary(CClientAccessContext const& context, CAlarmListSummary& summary) const
{
    summary.ResetAlarmListSummary();
    ForEachVisibleAlarm(m_Tags, context,
                        [&](CDatabaseTag const&, AlarmInfo const&, CMetadataTagAlarm const&, ZVAlarmData const& alarm) {
                            CZVTimestamp activeTime;
                            activeTime.SetVMTimeMS(alarm.m_ActiveTime);
                            summary.AddAlarm(alarm.m_NewState, activeTime);
                        });
}

void AlarmManager::GetNewlyActiveAlarms(CClientAccessContext const& context, uint32_t lastSequenceNumber,
                                        CAlarmFilter const& filter, AlarmNewlyActiveReport& report) const
{
    ForEachVisibleAlarm(m_Tags, context,
                        [&](CDatabaseTag const& tag, AlarmInfo const& info, CMetadataTagAlarm const& condition,
                            ZVAlarmData const& alarm) {
                            // The comparison is strict, so a client passing the last number it got
                            // does not see that alarm again: with 41, number 41 is left out and 42
                            // passes. The cheap tests come before the filter's.
                            if (alarm.IsEnabledAndUnacknowledged() && alarm.m_SequenceNumber > lastSequenceNumber &&
                                filter.EventMatchesFilter(CAlarmFilter::ConditionEvents, info.m_FullName,
                                                          condition.GetId(), alarm.m_Severity))
                                tag.AddAlarmToNewlyActiveReport(&condition, &alarm, report);
                        });
}

void AlarmManager::GetAlarms(CClientAccessContext const& context, CAlarmFilter const* filter,
                             CAlarmSelectedAttributes const* attributes, bool refresh,
                             CAlarmEventSubscription& subscription) const
{
    // Held until the fill is complete, so filter, selection and cache change as one step for
    // others that take this lock.
    CAlarmSubscriptionLock lock(subscription);
    CAlarmFilter& subscriptionFilter = subscription.GetFilter();
    CAlarmSelectedAttributes& selected = subscription.GetSelectedAttributes();
    CAlarmCache& cache = subscription.GetAlarmCache();
    if (filter != nullptr)
        subscriptionFilter = *filter;
    if (attributes != nullptr)
        selected = *attributes;
    // Alarms cached under the old filter might not pass the new one. A new attribute selection
    // alone keeps the cache, and the matching alarms are added again below.
    if (filter != nullptr || refresh)
        cache.Clear();

    std::vector<CValue> values;
    ForEachVisibleAlarm(
        m_Tags, context,
        [&](CDatabaseTag const& tag, AlarmInfo const& info, CMetadataTagAlarm const& condition,
            ZVAlarmData const& alarm) {
            unsigned int const category = condition.GetId();
            if (!subscriptionFilter.EventMatchesFilter(CAlarmFilter::ConditionEvents, info.m_FullName, category,
                                                       alarm.m_Severity))
                return;
            std::string subConditionName;
            auto const& subConditions = condition.GetSubConditions();
            // The record's index is one-based and 0 means none. With three sub-conditions, 2 picks
            // element 1, while 4 leaves the name empty instead of reading past the end; the index
            // itself is passed on unchanged either way.
            if (alarm.m_SubConditionIndex != 0 && alarm.m_SubConditionIndex <= subConditions.size())
                subConditionName = subConditions[alarm.m_SubConditionIndex - 1].m_pName;
            // Without this, a category with no selected attributes would be cached with the
            // previous alarm's values. It also makes the resize below create fresh values.
            values.clear();
            if (ArrayOfUint32 const* ids = selected.LookupSelectedAttributes(category)) {
                values.resize(ids->GetCount());
                // Value i belongs to selected id i. The result of the lookup is ignored so that a
                // property the tag lacks still occupies its slot and the later ones do not shift.
                for (unsigned int i = 0; i < ids->GetCount(); ++i)
                    tag.GetTagConfigurationAndData().GetPropertyValue(ids->GetAt(i), values[i]);
            }
            ZVColourRGB colour;
            colour.SetRGB(alarm.m_Color);
            cache.AddAlarm(info.m_FullName, condition.GetName(), category, alarm.m_NewState, alarm.m_Severity,
                           alarm.m_AckRequired, alarm.m_SubConditionIndex, subConditionName, alarm.m_MessageLength,
                           alarm.m_Message, alarm.m_Quality, colour, alarm.m_UpdateTime, alarm.m_ActiveTime,
                           alarm.m_Cookie, alarm.m_ActorIDLength, alarm.m_ActorID,
                           static_cast<unsigned int>(values.size()), values.data());
        });
}

// --- subscriptions -------------------------------------------------------------

CAlarmEventSubscription* AlarmManager::FindOrCreateAlarmEventSubscription(uint32_t linkId, uint32_t subscriptionId)
{
    CZVScopedLock lock(m_Lock);
    // The null is only a placeholder, replaced before the lock is released, so other threads never
    // find it.
    auto [entry, inserted] = m_Subscriptions.try_emplace(AlarmSubscriptionKey{linkId, subscriptionId}, nullptr);
    if (inserted) {
        entry->second = new CAlarmEventSubscription();
        // This reference belongs to the map and is given up by the delete methods or the
        // destructor.
        entry->second->AddRef();
    }
    // The caller's reference, taken under the lock so that a concurrent delete cannot free the
    // subscription before the caller has it.
    entry->second->AddRef();
    return entry->second;
}

void AlarmManager::SetAlarmSubscriptionActive(uint32_t linkId, uint32_t subscriptionId, bool active)
{
    // An unknown key creates the subscription, even when it is being set inactive. The reference
    // held here keeps it alive during SetActive, which runs after the manager's lock is released.
    CAlarmEventSubscription* const subscription = FindOrCreateAlarmEventSubscription(linkId, subscriptionId);
    subscription->SetActive(active);
    subscription->Release();
}

// The caller must hold the manager's lock. The map's reference passes to the caller, and the key
// is logged before the erase because the iterator is invalid afterwards.
CAlarmEventSubscription* AlarmManager::TakeSubscription(SubscriptionMap::iterator entry)
{
    CAlarmEventSubscription* const subscription = entry->second;
    if (m_pLog != nullptr)
        m_pLog->Print("[AlarmMgr]: Deleted alarm/event subscription %d for client link %d",
                      static_cast<int>(entry->first.m_SubscriptionId), static_cast<int>(entry->first.m_LinkId));
    m_Subscriptions.erase(entry);
    return subscription;
}

bool AlarmManager::DeleteAlarmSubscription(uint32_t linkId, uint32_t subscriptionId)
{
    CAlarmEventSubscription* subscription = nullptr;
    {
        // The inner scope ends the lock before Release, so a subscription whose last reference
        // goes is not destroyed under the manager's lock.
        CZVScopedLock lock(m_Lock);
        auto const entry = m_Subscriptions.find(AlarmSubscriptionKey{linkId, subscriptionId});
        if (entry == m_Subscriptions.end())
            return false;
        subscription = TakeSubscription(entry);
    }
    subscription->Release();
    return true;
}

void AlarmManager::DeleteAllAlarmSubscriptionsForClientLink(uint32_t linkId)
{
    std::vector<CAlarmEventSubscription*> taken;
    {
        CZVScopedLock lock(m_Lock);
        // Id 0 is the smallest possible, so this finds the link's first subscription. With keys
        // (1,9), (2,3), (2,7), (3,1), link 2 starts at (2,3) and the loop stops at (3,1).
        auto entry = m_Subscriptions.lower_bound(AlarmSubscriptionKey{linkId, 0});
        // The iterator steps on before TakeSubscription erases the entry it pointed to; erasing
        // from a map leaves the other iterators valid.
        while (entry != m_Subscriptions.end() && entry->first.m_LinkId == linkId)
            taken.push_back(TakeSubscription(entry++));
    }
    for (CAlarmEventSubscription* subscription : taken)
        subscription->Release();
}

// --- events ----------------------------------------------------------------------

void AlarmManager::OnNewEventsStored(CEventQueue const& events)
{
    {
        // Without a subscription nobody would ever take them.
        CZVScopedLock lock(m_Lock);
        if (m_Subscriptions.empty())
            return;
    }
    events.CopySimpleAndTrackingEvents(m_PendingEvents);
}

void AlarmManager::ForwardSimpleAndTrackingEventsToAlarmEventSubscriptions()
{
    CEventQueue events;
    // Taken before the subscriptions are listed, so one created between the two steps receives
    // these events too, while one created after the listing does not.
    m_PendingEvents.GetAllEvents(events);
    std::vector<CAlarmEventSubscription*> subscriptions;
    {
        CZVScopedLock lock(m_Lock);
        // With the space reserved, push_back cannot fail after AddRef and leave a reference that
        // nobody releases.
        subscriptions.reserve(m_Subscriptions.size());
        for (auto const& [key, subscription] : m_Subscriptions) {
            // Keeps the subscription alive once the lock is released, even if its client deletes
            // it before its turn comes.
            subscription->AddRef();
            subscriptions.push_back(subscription);
        }
    }
    // Forwarded with the manager's lock released: a subscription's lock is
    // never taken before the manager's.
    for (CAlarmEventSubscription* subscription : subscriptions) {
        // Only the forwarding depends on there being events; the reference is given back in either
        // case.
        if (!events.IsEmpty())
            subscription->ForwardSimpleAndTrackingEvents(events);
        subscription->Release();
    }
}

void AlarmManager::ForwardConditionEventsForDeletedTag(AlarmInfo const& info)
{
    if (info.m_pLayout == nullptr)
        return;
    // Unlike the periodic forwarding, this holds the manager's lock throughout, so the map cannot
    // change under the loop and no extra references are needed. The stored name is sent rather
    // than the tag's current one, because clients know the alarms by the old name.
    CZVScopedLock lock(m_Lock);
    for (auto const& [key, subscription] : m_Subscriptions)
        for (MetadataTagDataLayout::Alarm const& alarm : info.m_pLayout->GetAlarmsInOrder())
            subscription->ForwardDeletedConditionEvent(info.m_FullName, alarm.m_pCondition->GetName(),
                                                       alarm.m_pCondition->GetId());
}
