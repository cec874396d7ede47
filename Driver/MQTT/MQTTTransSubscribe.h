#pragma once

// Subscribes to topics with QoS 0: SUBSCRIBE (0x82) in one or more requests,
// each acknowledged by a SUBACK with one return code per topic, which the
// topic keeps (0x80: the server refused it).
#include "MQTTTransTopicRequest.h"

class MQTTTransSubscribe : public MQTTTransTopicRequest {
public:
    static constexpr uint8_t ReturnCodeFailure = 0x80;

    MQTTTransSubscribe(TransactionHost& host, TagIdentification const& tag,
                       std::shared_ptr<MQTTPacketIdAllocator> allocator, unsigned int maximumTransmitSize);
};
