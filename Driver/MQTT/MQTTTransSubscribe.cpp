#include "MQTTTransSubscribe.h"

MQTTTransSubscribe::MQTTTransSubscribe(TransactionHost& host, TagIdentification const& tag,
                                       MQTTPacketIdAllocator& allocator, unsigned int maximumTransmitSize)
    : MQTTTransTopicRequest(host, tag, allocator, maximumTransmitSize, {"SUBSCRIBE", 0x82, true, 9})
{
    SetTransactionName("MQTT Subscribe");
}
