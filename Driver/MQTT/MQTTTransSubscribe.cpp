/*
 * Sets the shared topic request up as a SUBSCRIBE: first byte 0x82, a QoS byte after each topic
 * and reply type 9.
 */
#include "MQTTTransSubscribe.h"

#include <utility>

MQTTTransSubscribe::MQTTTransSubscribe(TransactionHost& host, TagIdentification const& tag,
                                       std::shared_ptr<MQTTPacketIdAllocator> allocator,
                                       unsigned int maximumTransmitSize)
    : MQTTTransTopicRequest(host, tag, std::move(allocator), maximumTransmitSize, {"SUBSCRIBE", 0x82, true, 9})
{
    SetTransactionName("MQTT Subscribe");
}
