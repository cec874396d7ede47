#pragma once

// GetEndpoints: the endpoint list of the server, for any client and without
// a session; empty when the client asks only for transport profiles other
// than UA-TCP UA-SC UA-Binary.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServiceGetEndpoints
    : public OpcUAServiceOf<OpcUAGetEndpointsRequest, OpcUAGetEndpointsResponse> {
public:
    using OpcUAServiceOf::OpcUAServiceOf;

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
};
