#pragma once

// CreateSubscription: a new subscription of the session, with the revised
// publishing interval and counts.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServiceCreateSubscription : public OpcUAServiceOf<OpcUACreateSubscriptionRequest, OpcUACreateSubscriptionResponse> {
public:
    explicit OpcUAServiceCreateSubscription(OpcUAClientLink* link) : OpcUAServiceOf(link) {}

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
};
