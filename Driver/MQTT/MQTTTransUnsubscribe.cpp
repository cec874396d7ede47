/*
 * Sets the shared topic request up as an UNSUBSCRIBE: first byte 0xA2, no QoS byte after a topic
 * and reply type 11.
 */
#include "MQTTTransUnsubscribe.h"

#include <utility>

MQTTTransUnsubscribe::MQTTTransUnsubscribe(TransactionHost& host, TagIdentification const& tag,
                                           std::shared_ptr<MQTTPacketIdAllocator> allocator,
                                           unsigned int maximumTransmitSize)
    : MQTTTransTopicRequest(host, tag, std::move(allocator), maximumTransmitSize, {"UNSUBSCRIBE", 0xA2, false, 11})
{
    SetTransactionName("MQTT Unsubscribe");
}
