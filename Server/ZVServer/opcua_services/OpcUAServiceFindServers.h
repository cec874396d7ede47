#pragma once

// FindServers: this one server's application description, whatever the
// client's filters say.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServiceFindServers
    : public OpcUAServiceOf<OpcUAFindServersRequest, OpcUAFindServersResponse> {
public:
    using OpcUAServiceOf::OpcUAServiceOf;

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
};
