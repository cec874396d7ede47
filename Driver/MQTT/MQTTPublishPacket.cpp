/*
 * Splits a received PUBLISH into topic and payload, checking each length against the frame before
 * reading. For the bytes 30 07 00 03, "a/b", "hi", the header takes 2 bytes, the topic 3 from
 * offset 4, and the payload the 2 left from offset 7.
 */
#include "MQTTPublishPacket.h"

#include "IORxFrame.h"
#include "MQTTReplyCheck.h"

bool MQTTPublishPacket::Parse(IORxFrame const& frame, std::string& topic, std::string& payload)
{
    constexpr unsigned int PublishType = 3;
    unsigned int type = 0;
    unsigned int remaining = 0;
    unsigned int headerSize = 0;
    if (!MQTTReplyCheck::ParseFixedHeader(frame, type, remaining, headerSize) || type != PublishType ||
        remaining < 2)
        return false;
    unsigned int const qos = (frame.GetUint8(0) >> 1) & 0x3;
    unsigned int const topicLength = frame.GetUint16BE(headerSize);
    unsigned int offset = headerSize + 2;
    unsigned int const identifierSize = qos > 0 ? 2 : 0;
    // The subtraction cannot wrap: the frame holds at least two bytes after its header, so offset
    // is at most its length.
    if (topicLength + identifierSize > frame.GetLength() - offset)
        return false;
    topic.assign(topicLength, '\0');
    if (topicLength > 0)
        frame.GetBytes(offset, topicLength, reinterpret_cast<unsigned char*>(topic.data()));
    offset += topicLength + identifierSize;
    payload.assign(frame.GetLength() - offset, '\0');
    if (!payload.empty())
        frame.GetBytes(offset, static_cast<unsigned int>(payload.size()),
                       reinterpret_cast<unsigned char*>(payload.data()));
    return true;
}
