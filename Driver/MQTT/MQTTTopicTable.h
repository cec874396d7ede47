#pragma once

// The topics an MQTT connection subscribes to for its data tags, with the
// last message of each. Every data tag that names the connection as its
// source reads one topic; the table keeps, per topic, the tags that read it,
// its subscription state, its last payload and the quality, code and time
// that the tags read with.
//
// The table decides what to subscribe and unsubscribe
// (ScanTopicMapForChanges) and takes the outcome back; it never sends
// anything itself. One subscription change runs at a time. Everything runs
// under the table's own lock, which is never held while a data tag is asked
// to refresh.
#include "IODataSource.h"
#include "TextPayload.h"
#include "ZVTimestamp.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CBaseTagDataPoint;
class CValue;
class TextPayloadSelector;

struct SubscribedTopic {
    enum State : int {
        ToBeSubscribed = 0,
        NotSubscribable = 1,
        SubscribeSent = 2,
        SubscribedNoMessage = 3,
        MessageReceived = 4,
        UnsubscribeSent = 5,
        UnsubscribeSentWantedAgain = 6,
        Refused = 7,
    };

    explicit SubscribedTopic(std::string const& topic) : m_Payload(topic) {}

    bool RequiresAddingToSubscription() const { return m_State == ToBeSubscribed; }
    bool RequiresRemovingFromSubscription() const
    {
        return (m_State == SubscribedNoMessage || m_State == MessageReceived) && m_Tags.empty();
    }

    State m_State = ToBeSubscribed;
    TextPayload m_Payload;
    IOQualityTimestampStatus m_Status;
    std::vector<CBaseTagDataPoint*> m_Tags;
};

class MQTTTopicTable {
public:
    // Qualities the table gives its topics.
    static constexpr uint16_t QualityGood = 192;
    static constexpr uint16_t QualityConfigError = 4;
    static constexpr uint16_t QualityWaitingForInitialData = 32;
    static constexpr uint16_t QualityCommFailure = 24;

    // Results of ReadTopic (configuration error codes of the data tags).
    static constexpr int ResultOk = 0;
    static constexpr int ResultNotSubscribed = 6;
    // A topic that is (to be) subscribed and has had no message since.
    static constexpr int ResultNoValueYet = IODataSource::ReadNoValueYet;
    static constexpr int ResultRefused = 10;
    static constexpr int ResultOffline = 25;
    static constexpr int ResultUnparsable = 26;
    static constexpr int ResultSelectorError = 27;

    // The change a scan started: the topics it moved, all to be subscribed
    // or all to be unsubscribed.
    enum class ChangeKind { None, Subscribe, Unsubscribe };
    struct Change {
        ChangeKind m_Kind = ChangeKind::None;
        std::vector<std::string> m_Topics;
        // Names the change when its outcome comes back.
        uint64_t m_Token = 0;
    };

    // A topic takes state 1 when its UTF-8 length exceeds the maximum
    // transmitted size - 10.
    explicit MQTTTopicTable(unsigned int maximumTransmitSize) : m_MaximumTransmitSize(maximumTransmitSize) {}
    void SetMaximumTransmitSize(unsigned int size);

    // The tag reads topic from now on (it leaves the topic it read before).
    void AddNewTopic(CBaseTagDataPoint* tag, std::string const& topic, CZVTimestamp const& now);
    // The tag reads no topic any more.
    void RemoveOldTopic(CBaseTagDataPoint* tag);

    // While connected and with no change in progress: one UNSUBSCRIBE of
    // every topic no tag reads any more (state 5), else one SUBSCRIBE of
    // every topic to be subscribed (state 2). A change it returns is in
    // progress until its outcome comes back with the change's token.
    Change ScanTopicMapForChanges(bool connected);
    bool IsChangeInProgress() const;

    // The SUBSCRIBE of the change `token` finished; codes holds the return
    // code of each topic (empty after a failure).
    void OnSubscribeComplete(uint64_t token, bool success,
                             std::vector<std::pair<std::string, uint8_t>> const& codes, CZVTimestamp const& now);
    void OnUnsubscribeComplete(uint64_t token, bool success, std::vector<std::string> const& topics);
    // The session ended: every topic is to be subscribed again and no change
    // is in progress any more.
    void ResetAfterDisconnect();

    // A PUBLISH arrived. False when no topic matches exactly (dropped);
    // otherwise the payload is stored and tags holds the tags to refresh.
    bool ProcessPublish(std::string const& topic, char const* payload, size_t length, CZVTimestamp const& now,
                        std::vector<CBaseTagDataPoint*>& tags);

    // The value of the tag's topic through the selector, with the topic's
    // status: a Result* code.
    int ReadTopic(std::string const& topic, TextPayloadSelector const& selector, CValue& value,
                  IOQualityTimestampStatus& status) const;

    // For reports and tests.
    bool Contains(std::string const& topic) const;
    SubscribedTopic::State GetState(std::string const& topic) const;
    IOQualityTimestampStatus GetStatus(std::string const& topic) const;
    size_t GetTopicCount() const;
    // Every tag that reads a topic.
    std::vector<CBaseTagDataPoint*> GetTags() const;

private:
    static void SetStatus(SubscribedTopic& entry, uint16_t quality, uint32_t code, CZVTimestamp const& now);
    void RemoveTagLocked(CBaseTagDataPoint* tag);
    // True when token names the change in progress, which then ends.
    bool EndChangeLocked(uint64_t token);

    mutable std::recursive_mutex m_Lock;
    unsigned int m_MaximumTransmitSize;
    std::map<std::string, std::unique_ptr<SubscribedTopic>> m_Topics;
    // The topic each tag reads.
    std::map<CBaseTagDataPoint*, std::string> m_TagTopics;
    // The token of the change in progress (0: none) and the last one given.
    uint64_t m_ChangeInProgress = 0;
    uint64_t m_LastToken = 0;
};
