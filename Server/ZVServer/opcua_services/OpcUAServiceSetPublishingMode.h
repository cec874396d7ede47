#pragma once

// SetPublishingMode: turns publishing of the session's subscriptions on or
// off, one result per id.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServiceSetPublishingMode : public OpcUAServiceOf<OpcUASetPublishingModeRequest, OpcUASetPublishingModeResponse> {
public:
    explicit OpcUAServiceSetPublishingMode(OpcUAClientLink* link) : OpcUAServiceOf(link) {}

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
};
