#pragma once

// Publishes one text to one topic: PUBLISH with QoS 1 and retain (first byte
// 0x33), acknowledged by a PUBACK with the same packet identifier. A tag
// write or a command that queued it completes with it.
//
// A message longer than the connection's maximum transmitted size is never
// cut: it fails before anything is sent (FitsMaximumSize tells in advance).
#include "ChannelTrans.h"

#include <cstdint>
#include <string>

class MQTTTransPublish : public ChannelTransAssociatedWithTaskQueueReq {
public:
    static constexpr unsigned char PublishQoS1Retain = 0x33;

    MQTTTransPublish(TransactionHost& host, TagIdentification const& tag, uint16_t packetId, std::string topic,
                     std::string text, unsigned int maximumTransmitSize, TaskQueueReq* request = nullptr);

    // True when a publish of the text to the topic fits a connection whose
    // maximum transmitted size is maximumTransmitSize: topic + text + 9
    // bytes (the fixed header, both lengths and the identifier, with room to
    // spare).
    static bool FitsMaximumSize(std::string const& topic, std::string const& text, unsigned int maximumTransmitSize);

    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;
    // Only the PUBACK with the publish's identifier answers; none in time
    // fails the publish (it is never sent twice).
    bool IsReplyToRequest(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame) override;
    bool ProcessReplyFailure(unsigned int step, int reason) override;

    uint16_t GetPacketId() const { return m_PacketId; }
    std::string const& GetTopic() const { return m_Topic; }
    std::string const& GetText() const { return m_Text; }

private:
    uint16_t m_PacketId;
    std::string m_Topic;
    std::string m_Text;
    unsigned int m_MaximumTransmitSize;
};
