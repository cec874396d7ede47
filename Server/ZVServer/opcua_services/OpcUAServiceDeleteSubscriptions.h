#pragma once

// DeleteSubscriptions: deletes subscriptions of the session, one result per
// id.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServiceDeleteSubscriptions : public OpcUAServiceOf<OpcUADeleteSubscriptionsRequest, OpcUADeleteSubscriptionsResponse> {
public:
    explicit OpcUAServiceDeleteSubscriptions(OpcUAClientLink* link) : OpcUAServiceOf(link) {}

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
};
