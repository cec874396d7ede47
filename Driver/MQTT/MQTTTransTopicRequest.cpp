/*
 * Sends a topic list as a chain of requests, one per step. BeginTransaction rewinds to the first
 * topic, BuildRequestFrame takes the next run of topics that fits and draws an identifier for it,
 * and ProcessReplyFrame stores the codes and decides whether another step follows. The range
 * [m_RequestBegin, m_RequestEnd) and m_PacketId link a request to its acknowledgement, so they
 * must not change between building and reply.
 */
#include "MQTTTransTopicRequest.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MQTTPacketIdAllocator.h"
#include "MQTTProtocol.h"
#include "MQTTReplyCheck.h"

#include <cstring>

MQTTTransTopicRequest::MQTTTransTopicRequest(TransactionHost& host, TagIdentification const& tag,
                                             std::shared_ptr<MQTTPacketIdAllocator> allocator,
                                             unsigned int maximumTransmitSize, Packet const& packet)
    : CChannelTrans(host, tag, 0), m_pAllocator(std::move(allocator)), m_MaximumTransmitSize(maximumTransmitSize),
      m_Packet(packet)
{
}

bool MQTTTransTopicRequest::BeginTransaction(unsigned int)
{
    m_RequestBegin = m_RequestEnd = 0;
    // No real step has this number, so step 0 counts as new and gets its own range and identifier,
    // also when the same transaction is begun again.
    m_BuiltStep = ~0u;
    m_PacketIds.clear();
    if (m_Topics.empty()) {
        // With no topics there is nothing to ask the server: the transaction succeeds without a
        // request.
        SetCompletionCodeSuccess();
        return false;
    }
    // A request holds the identifier and at least one topic: the longest
    // topic decides whether every one fits.
    if (2 + TopicCost(m_LongestTopic) >= m_MaximumTransmitSize || m_LongestTopic > MQTTProtocol::MaxStringLength) {
        // The size test excludes equality: at a maximum of 64 a topic of 59 bytes gives 2 + 62 =
        // 64 and fails, so 58 bytes is the longest accepted.
        FailTransactionBecauseOfReplyFormatError("%s: topic of %zu bytes does not fit a request of %u bytes",
                                                 m_Packet.m_pName, m_LongestTopic, m_MaximumTransmitSize);
        return false;
    }
    return true;
}

void MQTTTransTopicRequest::BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend&)
{
    // Only a new step moves the range on. Building the same step again must keep its topics and
    // identifier, or topics would be skipped and the acknowledgement would no longer match.
    if (step != m_BuiltStep) {
        m_BuiltStep = step;
        m_RequestBegin = m_RequestEnd;
        m_PacketId = m_pAllocator->GetNextIdentifier();
        m_PacketIds.push_back(m_PacketId);
        // The body so far: the identifier, then each topic taken with its
        // length field and (SUBSCRIBE) its QoS byte.
        size_t const noQoS = m_Packet.m_bQoSByte ? 0 : 1;
        // The first topic is taken without a test, which BeginTransaction's check allows; each
        // request therefore advances by at least one topic.
        size_t bodyLength = 2 + TopicCost(m_Topics[m_RequestBegin].m_Topic.size()) - noQoS;
        m_RequestEnd = m_RequestBegin + 1;
        while (m_RequestEnd < m_Topics.size()) {
            size_t const cost = TopicCost(m_Topics[m_RequestEnd].m_Topic.size());
            // Three SUBSCRIBE topics of 20 bytes at a maximum of 64 cost 23 each: the body grows
            // from 25 to 48, and 48 + 23 = 71 stops the loop, leaving the third for the next
            // request.
            if (bodyLength + cost >= m_MaximumTransmitSize)
                break;
            bodyLength += cost - noQoS;
            ++m_RequestEnd;
        }
    }
    // Every topic fits (checked when the transaction began): the body is
    // at most the maximum size.
    m_Body.resize(m_MaximumTransmitSize);
    unsigned char* const body = m_Body.data();
    unsigned int length = 0;
    body[length++] = static_cast<unsigned char>(m_PacketId >> 8);
    body[length++] = static_cast<unsigned char>(m_PacketId & 0xFF);
    bool const qos = m_Packet.m_bQoSByte;
    for (size_t i = m_RequestBegin; i < m_RequestEnd; ++i) {
        std::string const& topic = m_Topics[i].m_Topic;
        size_t const size = topic.size();
        body[length] = static_cast<unsigned char>(size >> 8);
        body[length + 1] = static_cast<unsigned char>(size);
        std::memcpy(body + length + 2, topic.data(), size);
        length += static_cast<unsigned int>(size) + 2;
        if (qos)
            body[length++] = 0;
    }
    if (IsDriverLogLevelVerbose(DriverLogTransactions))
        for (size_t i = m_RequestBegin; i < m_RequestEnd; ++i)
            TransactionPrintLog(DriverLogTransactions, "Topic: %s", m_Topics[i].m_Topic.c_str());
    MQTTProtocol::EncodeMQTTRequest(m_Packet.m_FirstByte, body, length, frame);
}

bool MQTTTransTopicRequest::IsReplyToRequest(unsigned int, MessageHintsReceive const&, IORxFrame const& frame)
{
    return MQTTReplyCheck::IsAcknowledgementOf(frame, m_Packet.m_ReplyType, m_PacketId);
}

bool MQTTTransTopicRequest::ProcessReplyFailure(unsigned int step, int reason)
{
    return MQTTReplyCheck::FailWithoutRetry(*this, step, reason, m_Packet.m_pName);
}

bool MQTTTransTopicRequest::ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame,
                                              unsigned int& consumed)
{
    consumed = frame.GetLength();
    size_t const count = m_RequestEnd - m_RequestBegin;
    // A SUBACK has one return code per topic after the identifier; an
    // UNSUBACK only the identifier.
    unsigned int const expectedRemaining = 2 + (m_Packet.m_bQoSByte ? static_cast<unsigned int>(count) : 0);
    if (!MQTTReplyCheck::CheckWithPacketId(*this, frame, m_Packet.m_pName, m_Packet.m_ReplyType, expectedRemaining,
                                           m_PacketId))
        return true;
    if (m_Packet.m_bQoSByte) {
        m_Codes.resize(count);
        // The codes are the last bytes of the frame. Counting back from its end avoids depending
        // on the size of the remaining length field, which varies.
        frame.GetBytes(frame.GetLength() - static_cast<unsigned int>(count), static_cast<unsigned int>(count),
                       m_Codes.data());
        // A refusal code is only stored here; it does not fail the transaction, so the topics'
        // codes must be looked at even after success.
        for (size_t i = 0; i < count; ++i)
            m_Topics[m_RequestBegin + i].m_ReturnCode = m_Codes[i];
    }
    if (m_RequestEnd < m_Topics.size())
        return false;
    SetCompletionCodeSuccess();
    return true;
}
