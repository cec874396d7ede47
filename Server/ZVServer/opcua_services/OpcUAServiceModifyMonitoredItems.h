#pragma once

// ModifyMonitoredItems: new monitoring parameters for items of one
// subscription; the items keep their timestamps choice.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServiceModifyMonitoredItems : public OpcUAServiceOf<OpcUAModifyMonitoredItemsRequest, OpcUAModifyMonitoredItemsResponse> {
public:
    explicit OpcUAServiceModifyMonitoredItems(OpcUAClientLink* link) : OpcUAServiceOf(link) {}

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
};
