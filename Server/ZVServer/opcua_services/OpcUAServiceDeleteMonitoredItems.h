#pragma once

// DeleteMonitoredItems: removes items of one subscription, one result per id.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServiceDeleteMonitoredItems : public OpcUAServiceOf<OpcUADeleteMonitoredItemsRequest, OpcUADeleteMonitoredItemsResponse> {
public:
    explicit OpcUAServiceDeleteMonitoredItems(OpcUAClientLink* link) : OpcUAServiceOf(link) {}

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
};
