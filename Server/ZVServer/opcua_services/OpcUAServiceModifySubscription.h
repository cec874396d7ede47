#pragma once

// ModifySubscription: revises the settings of one of the session's
// subscriptions; its publishing mode stays.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServiceModifySubscription : public OpcUAServiceOf<OpcUAModifySubscriptionRequest, OpcUAModifySubscriptionResponse> {
public:
    explicit OpcUAServiceModifySubscription(OpcUAClientLink* link) : OpcUAServiceOf(link) {}

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
};
