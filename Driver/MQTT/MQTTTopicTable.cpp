/*
 * Runs a small state machine for each topic and keeps two maps in step: topic to entry, and tag to
 * topic. Adding or removing a tag changes only these maps and states; the next
 * ScanTopicMapForChanges turns the states into one subscribe or unsubscribe change. The token of
 * that change must come back through OnSubscribeComplete or OnUnsubscribeComplete, or
 * ResetAfterDisconnect must run, before a scan returns another one. Received messages replace a
 * topic's payload and status, and ReadTopic combines state, status and selector into a result. The
 * public methods take the lock themselves; the private helpers that touch the maps or the token
 * expect it to be held.
 */
#include "MQTTTopicTable.h"

#include "DataAddressMQTTTopic.h"
#include "Value.h"

#include <algorithm>

void MQTTTopicTable::SetStatus(SubscribedTopic& entry, uint16_t quality, uint32_t code, CZVTimestamp const& now)
{
    entry.m_Status.m_Quality = quality;
    entry.m_Status.m_Status = code;
    entry.m_Status.m_Timestamp = now;
}

bool MQTTTopicTable::EndChangeLocked(uint64_t token)
{
    // An outcome from before a disconnect finds its topics reset: it changes
    // nothing.
    if (token != m_ChangeInProgress)
        return false;
    m_ChangeInProgress = 0;
    return true;
}

void MQTTTopicTable::SetMaximumTransmitSize(unsigned int size)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_MaximumTransmitSize = size;
}

void MQTTTopicTable::AddNewTopic(CBaseTagDataPoint* tag, std::string const& topic, CZVTimestamp const& now)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Leaving the old topic first also covers a tag that is added again for the same topic:
    // without this, it would stand twice in m_Tags and be refreshed twice for each message.
    RemoveTagLocked(tag);
    auto found = m_Topics.find(topic);
    if (found == m_Topics.end()) {
        auto entry = std::make_unique<SubscribedTopic>(topic);
        // The test for at least 10 keeps the unsigned subtraction from wrapping: with a limit of
        // 4, 4 - 10 would become a huge number and every length would fit. With a limit of 64,
        // names of up to 54 bytes can be subscribed.
        bool const subscribable = DataAddressMQTTTopic::IsValidTopicName(topic) && m_MaximumTransmitSize >= 10 &&
                                  topic.size() <= m_MaximumTransmitSize - 10;
        entry->m_State = subscribable ? SubscribedTopic::ToBeSubscribed : SubscribedTopic::NotSubscribable;
        SetStatus(*entry, subscribable ? QualityWaitingForInitialData : QualityConfigError, 0, now);
        found = m_Topics.emplace(topic, std::move(entry)).first;
    } else if (found->second->m_State == SubscribedTopic::UnsubscribeSent) {
        // The UNSUBSCRIBE is already under way and cannot be taken back. This state records that
        // the topic has a reader again, so that its completion leads to a new subscription instead
        // of deleting the entry.
        found->second->m_State = SubscribedTopic::UnsubscribeSentWantedAgain;
    }
    found->second->m_Tags.push_back(tag);
    m_TagTopics[tag] = topic;
}

void MQTTTopicTable::RemoveOldTopic(CBaseTagDataPoint* tag)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    RemoveTagLocked(tag);
}

void MQTTTopicTable::RemoveTagLocked(CBaseTagDataPoint* tag)
{
    auto const held = m_TagTopics.find(tag);
    if (held == m_TagTopics.end())
        return;
    // The topic has to be looked up before the tag's entry is erased, because held->second is the
    // key and goes with it.
    auto const found = m_Topics.find(held->second);
    m_TagTopics.erase(held);
    if (found == m_Topics.end())
        return;
    auto& tags = found->second->m_Tags;
    tags.erase(std::remove(tags.begin(), tags.end(), tag), tags.end());
    // A topic that was never subscribed goes at once; the others stay until
    // they are unsubscribed.
    if (tags.empty() && found->second->m_State == SubscribedTopic::NotSubscribable)
        m_Topics.erase(found);
}

MQTTTopicTable::Change MQTTTopicTable::ScanTopicMapForChanges(bool connected)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    Change change;
    if (!connected || m_ChangeInProgress != 0)
        return change;
    // Unsubscribing goes first and a change never mixes both kinds. If A has lost its last tag
    // after a message and B is to be subscribed, the first scan returns Unsubscribe with A alone;
    // B keeps its state until a scan after that outcome.
    for (auto& [topic, entry] : m_Topics)
        if (entry->RequiresRemovingFromSubscription())
            change.m_Topics.push_back(topic);
    if (!change.m_Topics.empty()) {
        change.m_Kind = ChangeKind::Unsubscribe;
        // The names were collected under this same lock, so operator[] finds each entry and never
        // inserts a null one.
        for (std::string const& topic : change.m_Topics)
            m_Topics[topic]->m_State = SubscribedTopic::UnsubscribeSent;
    } else {
        for (auto& [topic, entry] : m_Topics)
            if (entry->RequiresAddingToSubscription()) {
                change.m_Topics.push_back(topic);
                entry->m_State = SubscribedTopic::SubscribeSent;
            }
        if (!change.m_Topics.empty())
            change.m_Kind = ChangeKind::Subscribe;
    }
    // The counter is raised before use, so the first token is 1 and 0 stays free to mean that no
    // change is in progress.
    if (change.m_Kind != ChangeKind::None)
        m_ChangeInProgress = change.m_Token = ++m_LastToken;
    return change;
}

bool MQTTTopicTable::IsChangeInProgress() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_ChangeInProgress != 0;
}

void MQTTTopicTable::OnSubscribeComplete(uint64_t token, bool success,
                                         std::vector<std::pair<std::string, uint8_t>> const& codes,
                                         CZVTimestamp const& now)
{
    constexpr uint8_t RefusedCode = 0x80;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // The token is checked first so that a failed change ends too. Its topics keep the
    // SubscribeSent state, which a scan passes over, and ResetAfterDisconnect makes them due
    // again.
    if (!EndChangeLocked(token) || !success)
        return;
    for (auto const& [topic, code] : codes) {
        auto const found = m_Topics.find(topic);
        // A broker may send a retained message before its SUBACK, and ProcessPublish has then
        // already moved the topic to MessageReceived. Skipping it here keeps that value from being
        // put back to waiting for initial data.
        if (found == m_Topics.end() || found->second->m_State != SubscribedTopic::SubscribeSent)
            continue;
        SubscribedTopic& entry = *found->second;
        if (code == RefusedCode) {
            entry.m_State = SubscribedTopic::Refused;
            SetStatus(entry, QualityConfigError, code, now);
        } else {
            // Data is awaited again, also for a topic that had messages in
            // an earlier session.
            entry.m_State = SubscribedTopic::SubscribedNoMessage;
            SetStatus(entry, QualityWaitingForInitialData, 0, now);
        }
    }
}

void MQTTTopicTable::OnUnsubscribeComplete(uint64_t token, bool success, std::vector<std::string> const& topics)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!EndChangeLocked(token) || !success)
        return;
    for (std::string const& topic : topics) {
        auto const found = m_Topics.find(topic);
        if (found == m_Topics.end())
            continue;
        // A topic that gained a reader in the meantime keeps its entry and tags, and the next scan
        // subscribes it.
        if (found->second->m_State == SubscribedTopic::UnsubscribeSentWantedAgain)
            found->second->m_State = SubscribedTopic::ToBeSubscribed;
        else if (found->second->m_State == SubscribedTopic::UnsubscribeSent)
            m_Topics.erase(found);
    }
}

void MQTTTopicTable::ResetAfterDisconnect()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Tokens are never 0, so an outcome that still arrives from the old session fails the
    // comparison in EndChangeLocked.
    m_ChangeInProgress = 0;
    for (auto it = m_Topics.begin(); it != m_Topics.end();) {
        SubscribedTopic& entry = *it->second;
        // Topics nobody reads any more need no new subscription.
        if (entry.m_Tags.empty() && entry.m_State != SubscribedTopic::NotSubscribable) {
            it = m_Topics.erase(it);
            continue;
        }
        // Refused topics are included and so get another try in the next session. A name that
        // cannot be subscribed stays as it is, since a new session does not change it.
        if (entry.m_State != SubscribedTopic::NotSubscribable)
            entry.m_State = SubscribedTopic::ToBeSubscribed;
        ++it;
    }
}

bool MQTTTopicTable::ProcessPublish(std::string const& topic, char const* payload, size_t length,
                                    CZVTimestamp const& now, std::vector<CBaseTagDataPoint*>& tags)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    auto const found = m_Topics.find(topic);
    if (found == m_Topics.end())
        return false;
    SubscribedTopic& entry = *found->second;
    // The caches of the last payload's lines and JSON go with it.
    entry.m_Payload.ClearPayload();
    entry.m_Payload.GetPayload().assign(payload, length);
    entry.m_State = SubscribedTopic::MessageReceived;
    SetStatus(entry, QualityGood, 0, now);
    // The caller gets a copy, so it can refresh the tags after the lock is released while other
    // threads change m_Tags.
    tags = entry.m_Tags;
    return true;
}

int MQTTTopicTable::ReadTopic(std::string const& topic, TextPayloadSelector const& selector, CValue& value,
                              IOQualityTimestampStatus& status) const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    status.m_Quality = QualityConfigError;
    auto const found = m_Topics.find(topic);
    if (found == m_Topics.end())
        return ResultNotSubscribed;
    SubscribedTopic const& entry = *found->second;
    status = entry.m_Status;
    switch (entry.m_State) {
    case SubscribedTopic::Refused:
        return ResultRefused;
    case SubscribedTopic::ToBeSubscribed:
    case SubscribedTopic::SubscribeSent:
    case SubscribedTopic::SubscribedNoMessage:
    case SubscribedTopic::UnsubscribeSentWantedAgain:
        // No message since the subscription (or while it is being made):
        // the tags wait for their initial data.
        status.m_Quality = QualityWaitingForInitialData;
        // The stored status can be left from an earlier session, such as code 128 of a refusal,
        // because ResetAfterDisconnect changes states but not statuses. Only the time is passed on
        // from it.
        status.m_Status = 0;
        return ResultNoValueYet;
    case SubscribedTopic::MessageReceived: {
        int const selected = entry.m_Payload.SelectValue(selector, value);
        if (selected == TextPayload::SelectOk)
            return ResultOk;
        // Only this caller's copy is downgraded. The entry stays good, so another tag with a
        // different selector can still read the same payload successfully.
        status.m_Quality = QualityConfigError;
        return selected == TextPayload::SelectInvalidText ? ResultUnparsable : ResultSelectorError;
    }
    // NotSubscribable and UnsubscribeSent end here, with the entry's own status.
    default:
        return ResultNotSubscribed;
    }
}

bool MQTTTopicTable::Contains(std::string const& topic) const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_Topics.count(topic) != 0;
}

SubscribedTopic::State MQTTTopicTable::GetState(std::string const& topic) const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    auto const found = m_Topics.find(topic);
    // An unknown topic gives the same answer as one waiting to be subscribed; Contains tells the
    // two apart.
    return found == m_Topics.end() ? SubscribedTopic::ToBeSubscribed : found->second->m_State;
}

IOQualityTimestampStatus MQTTTopicTable::GetStatus(std::string const& topic) const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    auto const found = m_Topics.find(topic);
    return found == m_Topics.end() ? IOQualityTimestampStatus{} : found->second->m_Status;
}

size_t MQTTTopicTable::GetTopicCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_Topics.size();
}

std::vector<CBaseTagDataPoint*> MQTTTopicTable::GetTags() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    std::vector<CBaseTagDataPoint*> tags;
    tags.reserve(m_TagTopics.size());
    for (auto const& [tag, topic] : m_TagTopics)
        tags.push_back(tag);
    return tags;
}
