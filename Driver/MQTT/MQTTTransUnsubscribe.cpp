#include "MQTTTransUnsubscribe.h"

MQTTTransUnsubscribe::MQTTTransUnsubscribe(TransactionHost& host, TagIdentification const& tag,
                                           MQTTPacketIdAllocator& allocator, unsigned int maximumTransmitSize)
    : MQTTTransTopicRequest(host, tag, allocator, maximumTransmitSize, {"UNSUBSCRIBE", 0xA2, false, 11})
{
    SetTransactionName("MQTT Unsubscribe");
}
