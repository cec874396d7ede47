#pragma once

// Republish: a notification message the subscription sent and the client
// never received (its connection died after the response left the server)
// is sent again from the subscription's retransmission queue, until the
// client acknowledges it or the queue has dropped it.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServiceRepublish : public OpcUAServiceOf<OpcUARepublishRequest, OpcUARepublishResponse> {
public:
    explicit OpcUAServiceRepublish(OpcUAClientLink* link) : OpcUAServiceOf(link) {}

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
};
