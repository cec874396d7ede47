#pragma once

// The common part of SUBSCRIBE and UNSUBSCRIBE: a list of topics sent in as
// many requests as the connection's maximum transmitted size needs, each with
// its own packet identifier. A request takes topics while body so far +
// topic + 3 stays below the maximum; its acknowledgement must carry its
// identifier. While topics remain, a good acknowledgement asks the kit for
// the next request; after the last one the transaction succeeds.
#include "ChannelTrans.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MQTTPacketIdAllocator;

class MQTTTransTopicRequest : public CChannelTrans {
public:
    struct Topic {
        std::string m_Topic;
        // The SUBACK's return code for the topic (0 until one came).
        uint8_t m_ReturnCode = 0;
    };

    void AddTopic(std::string const& topic)
    {
        m_Topics.push_back({topic, 0});
        if (topic.size() > m_LongestTopic)
            m_LongestTopic = topic.size();
    }
    std::vector<Topic> const& GetTopics() const { return m_Topics; }
    // The topic table's token of the change the transaction carries.
    void SetChangeToken(uint64_t token) { m_ChangeToken = token; }
    uint64_t GetChangeToken() const { return m_ChangeToken; }
    // The topics the request built last carries.
    size_t GetRequestTopicCount() const { return m_RequestEnd - m_RequestBegin; }
    // The identifiers of the requests built, in order.
    std::vector<uint16_t> const& GetPacketIds() const { return m_PacketIds; }

    // Starts at the first topic. False (failed, nothing sent) when a topic
    // cannot fit a request at all.
    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;
    // Only the acknowledgement with the current request's identifier
    // answers; none in time fails the transaction (a request is never sent
    // twice).
    bool IsReplyToRequest(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame) override;
    bool ProcessReplyFailure(unsigned int step, int reason) override;

protected:
    struct Packet {
        char const* m_pName;
        unsigned char m_FirstByte;
        // SUBSCRIBE writes the requested QoS 0 after each topic.
        bool m_bQoSByte;
        unsigned int m_ReplyType;
    };

    // The allocator is shared with the connection: a request may be built
    // after the connection that queued it was deleted.
    MQTTTransTopicRequest(TransactionHost& host, TagIdentification const& tag,
                          std::shared_ptr<MQTTPacketIdAllocator> allocator, unsigned int maximumTransmitSize,
                          Packet const& packet);

private:
    // The bytes a topic of `length` bytes may take in a request: its length
    // field, its text and a requested QoS. A request takes another topic
    // while its body so far plus this stays below the maximum.
    static size_t TopicCost(size_t length) { return length + 3; }

    std::shared_ptr<MQTTPacketIdAllocator> m_pAllocator;
    unsigned int m_MaximumTransmitSize;
    Packet m_Packet;
    std::vector<Topic> m_Topics;
    size_t m_LongestTopic = 0;
    std::vector<uint16_t> m_PacketIds;
    // The current request: its topics [m_RequestBegin, m_RequestEnd) and
    // its identifier; the step it was built for (a retry builds it again
    // unchanged).
    size_t m_RequestBegin = 0;
    size_t m_RequestEnd = 0;
    uint16_t m_PacketId = 0;
    unsigned int m_BuiltStep = ~0u;
    uint64_t m_ChangeToken = 0;
    // The body of a request and an acknowledgement's return codes, reused
    // from one request to the next.
    std::vector<unsigned char> m_Body;
    std::vector<unsigned char> m_Codes;
};
