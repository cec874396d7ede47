/*
 * Carries one message through a single acknowledged exchange. BeginTransaction rejects an
 * oversized message before a frame is built, BuildRequestFrame lays out topic, identifier and
 * text, and the reply methods match the acknowledgement against the same m_PacketId. The
 * identifier is fixed at construction, so a frame built again carries the same one.
 */
#include "MQTTTransPublish.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MQTTModule.h"
#include "MQTTProtocol.h"
#include "MQTTReplyCheck.h"
#include "ZVLocale.h"
#include "ZVModule.h"

#include <cstring>
#include <vector>

MQTTTransPublish::MQTTTransPublish(TransactionHost& host, TagIdentification const& tag, uint16_t packetId,
                                   std::string topic, std::string text, unsigned int maximumTransmitSize,
                                   TaskQueueReq* request)
    : ChannelTransAssociatedWithTaskQueueReq(host, tag, 0, request), m_PacketId(packetId), m_Topic(std::move(topic)),
      m_Text(std::move(text)), m_MaximumTransmitSize(maximumTransmitSize)
{
    SetTransactionName("MQTT Publish");
}

bool MQTTTransPublish::FitsMaximumSize(std::string const& topic, std::string const& text,
                                       unsigned int maximumTransmitSize)
{
    // For topic "a/b" and text "42" the sum is 3 + 2 + 9 = 14, so a maximum of 14 still accepts
    // them and 13 does not.
    return topic.size() + text.size() + 9 <= maximumTransmitSize;
}

bool MQTTTransPublish::BeginTransaction(unsigned int)
{
    if (FitsMaximumSize(m_Topic, m_Text, m_MaximumTransmitSize))
        return true;
    std::string text;
    g_MQTTModule.LoadResourceString(CZVLocale(), MQTT_MSG_PUBLISH_TOO_LONG, text);
    FailTransaction(TagCompletionFailed, text);
    return false;
}

void MQTTTransPublish::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend&)
{
    // Topic "a/b", identifier 6 and text "42" give the nine bytes 00 03 61 2F 62 00 06 34 32. The
    // text has no length field of its own: it runs to the end of the packet.
    std::vector<unsigned char> body(2 + m_Topic.size() + 2 + m_Text.size());
    unsigned int length = MQTTProtocol::EncodeUtf8String(m_Topic, body.data());
    body[length++] = static_cast<unsigned char>(m_PacketId >> 8);
    body[length++] = static_cast<unsigned char>(m_PacketId & 0xFF);
    // An empty text is valid; the body then ends with the identifier.
    if (!m_Text.empty())
        std::memcpy(body.data() + length, m_Text.data(), m_Text.size());
    length += static_cast<unsigned int>(m_Text.size());
    MQTTProtocol::EncodeMQTTRequest(PublishQoS1Retain, body.data(), length, frame);
}

bool MQTTTransPublish::IsReplyToRequest(unsigned int, MessageHintsReceive const&, IORxFrame const& frame)
{
    constexpr unsigned int PubAckType = 4;
    return MQTTReplyCheck::IsAcknowledgementOf(frame, PubAckType, m_PacketId);
}

bool MQTTTransPublish::ProcessReplyFailure(unsigned int step, int reason)
{
    return MQTTReplyCheck::FailWithoutRetry(*this, step, reason, "PUBLISH");
}

bool MQTTTransPublish::ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame,
                                         unsigned int& consumed)
{
    constexpr unsigned int PubAckType = 4;
    consumed = frame.GetLength();
    // The 2 is the remaining length: a PUBACK holds just the identifier.
    if (MQTTReplyCheck::CheckWithPacketId(*this, frame, "PUBLISH", PubAckType, 2, m_PacketId))
        SetCompletionCodeSuccess();
    return true;
}
