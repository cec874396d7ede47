#pragma once

// ActivateSession: logs the link's user on with the request's identity
// token (anonymous as the guest, or a user name and password) and activates
// the link's session; each success issues a new server nonce. A client that
// reconnected activates its session on the new channel: the session then
// moves to this link (same application certificate and user, a valid
// signature over the session's last nonce), and its old channel may no
// longer use it.
#include <string>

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
    // Who the token names: "anonymous" or "user <name>".
    static std::string UserIdentityOf(OpcUAExtensionObject const& token);
};
