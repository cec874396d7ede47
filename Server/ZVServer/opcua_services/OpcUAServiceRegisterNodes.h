#pragma once

// RegisterNodes: the server gives no aliases, so the registered ids are the
// ids asked for, unchanged and in order.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServiceRegisterNodes : public OpcUAServiceOf<OpcUARegisterNodesRequest, OpcUARegisterNodesResponse> {
public:
    explicit OpcUAServiceRegisterNodes(OpcUAClientLink* link) : OpcUAServiceOf(link) {}

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
};
