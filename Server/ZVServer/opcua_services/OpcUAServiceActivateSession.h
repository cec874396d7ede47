#pragma once

// ActivateSession: logs the link's user on with the request's identity
// token (anonymous as the guest, or a user name and password) and activates
// the link's session; each success issues a new server nonce.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServiceActivateSession
    : public OpcUAServiceOf<OpcUAActivateSessionRequest, OpcUAActivateSessionResponse> {
public:
    using OpcUAServiceOf::OpcUAServiceOf;

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;

private:
    uint32_t Logon(COutputLog& log);
};
