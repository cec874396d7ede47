#pragma once

// CloseSession: the link's session leaves the server's table, is closed and
// is dropped from the link, so that later requests on the channel find no
// session.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServiceCloseSession
    : public OpcUAServiceOf<OpcUACloseSessionRequest, OpcUACloseSessionResponse> {
public:
    using OpcUAServiceOf::OpcUAServiceOf;

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
    void PrintServiceRequest(CTextOutput& out) const override;
};
