#include "MQTTTransTopicRequest.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MQTTPacketIdAllocator.h"
#include "MQTTProtocol.h"
#include "MQTTReplyCheck.h"

MQTTTransTopicRequest::MQTTTransTopicRequest(TransactionHost& host, TagIdentification const& tag,
                                             MQTTPacketIdAllocator& allocator, unsigned int maximumTransmitSize,
                                             Packet const& packet)
    : CChannelTrans(host, tag, 0), m_Allocator(allocator), m_MaximumTransmitSize(maximumTransmitSize),
      m_Packet(packet)
{
}

unsigned int MQTTTransTopicRequest::TopicCost(std::string const& topic) const
{
    return static_cast<unsigned int>(topic.size()) + 3;
}

bool MQTTTransTopicRequest::BeginTransaction(unsigned int)
{
    m_RequestBegin = m_RequestEnd = 0;
    m_BuiltStep = ~0u;
    m_PacketIds.clear();
    // A request holds the identifier and at least one topic.
    for (Topic const& topic : m_Topics) {
        if (2 + TopicCost(topic.m_Topic) >= m_MaximumTransmitSize ||
            topic.m_Topic.size() > MQTTProtocol::MaxStringLength) {
            FailTransactionBecauseOfReplyFormatError("%s: topic of %zu bytes does not fit a request of %u bytes",
                                                     m_Packet.m_pName, topic.m_Topic.size(), m_MaximumTransmitSize);
            return false;
        }
    }
    if (m_Topics.empty()) {
        SetCompletionCodeSuccess();
        return false;
    }
    return true;
}

void MQTTTransTopicRequest::BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend&)
{
    if (step != m_BuiltStep) {
        m_BuiltStep = step;
        m_RequestBegin = m_RequestEnd;
        m_PacketId = m_Allocator.GetNextIdentifier();
        m_PacketIds.push_back(m_PacketId);
        unsigned int bodyLength = 2;
        m_RequestEnd = m_RequestBegin;
        while (m_RequestEnd < m_Topics.size() &&
               (m_RequestEnd == m_RequestBegin ||
                bodyLength + TopicCost(m_Topics[m_RequestEnd].m_Topic) < m_MaximumTransmitSize)) {
            bodyLength += TopicCost(m_Topics[m_RequestEnd].m_Topic) - (m_Packet.m_bQoSByte ? 0 : 1);
            ++m_RequestEnd;
        }
    }
    std::vector<unsigned char>& body = m_Body;
    body.resize(m_MaximumTransmitSize);
    unsigned int length = 0;
    body[length++] = static_cast<unsigned char>(m_PacketId >> 8);
    body[length++] = static_cast<unsigned char>(m_PacketId & 0xFF);
    bool const logTopics = IsDriverLogLevelVerbose(DriverLogTransactions);
    for (size_t i = m_RequestBegin; i < m_RequestEnd; ++i) {
        std::string const& topic = m_Topics[i].m_Topic;
        if (logTopics)
            TransactionPrintLog(DriverLogTransactions, "Topic: %s", topic.c_str());
        length += MQTTProtocol::EncodeUtf8String(topic, body.data() + length);
        if (m_Packet.m_bQoSByte)
            body[length++] = 0;
    }
    MQTTProtocol::EncodeMQTTRequest(m_Packet.m_FirstByte, body.data(), length, frame);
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
        unsigned int const codes = frame.GetLength() - static_cast<unsigned int>(count);
        for (size_t i = 0; i < count; ++i)
            m_Topics[m_RequestBegin + i].m_ReturnCode = frame.GetUint8(codes + static_cast<unsigned int>(i));
    }
    if (m_RequestEnd < m_Topics.size())
        return false;
    SetCompletionCodeSuccess();
    return true;
}
