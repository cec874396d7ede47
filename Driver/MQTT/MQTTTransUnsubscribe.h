#pragma once

// Ends subscriptions: UNSUBSCRIBE (0xA2) in one or more requests, each
// acknowledged by a four-byte UNSUBACK with its identifier.
#include "MQTTTransTopicRequest.h"

class MQTTTransUnsubscribe : public MQTTTransTopicRequest {
public:
    MQTTTransUnsubscribe(TransactionHost& host, TagIdentification const& tag,
                         std::shared_ptr<MQTTPacketIdAllocator> allocator, unsigned int maximumTransmitSize);
};
