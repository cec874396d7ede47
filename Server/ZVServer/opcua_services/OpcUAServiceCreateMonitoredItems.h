#pragma once

// CreateMonitoredItems: items on one subscription of the session, one result
// per item in request order.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServiceCreateMonitoredItems : public OpcUAServiceOf<OpcUACreateMonitoredItemsRequest, OpcUACreateMonitoredItemsResponse> {
public:
    explicit OpcUAServiceCreateMonitoredItems(OpcUAClientLink* link) : OpcUAServiceOf(link) {}

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
};
