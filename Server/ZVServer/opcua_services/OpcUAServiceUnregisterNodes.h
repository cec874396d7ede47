#pragma once

// UnregisterNodes: nothing was registered, so nothing is kept to release.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServiceUnregisterNodes
    : public OpcUAServiceOf<OpcUAUnregisterNodesRequest, OpcUAUnregisterNodesResponse> {
public:
    explicit OpcUAServiceUnregisterNodes(OpcUAClientLink* link) : OpcUAServiceOf(link) {}

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
};
