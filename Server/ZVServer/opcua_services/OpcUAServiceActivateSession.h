#pragma once

// ActivateSession: logs the link's user on with the request's identity
// token (anonymous as the guest, or a user name and password) and activates
// the link's session; each success issues a new server nonce. A client that
// reconnected activates its session on the new channel: the session then
// moves to this link (same application certificate and user, a valid
// signature over the session's last nonce), and its old channel may no
// longer use it. A user name's password is checked on the server's logon
// thread: the response follows when the check ends (CompleteLogon).
#include <memory>
#include <string>

#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class CZVUserAccessToken;

class SERVER_API OpcUAServiceActivateSession
    : public OpcUAServiceOf<OpcUAActivateSessionRequest, OpcUAActivateSessionResponse> {
public:
    using OpcUAServiceOf::OpcUAServiceOf;
    ~OpcUAServiceActivateSession() override;

    // On the link's thread, when the password check ended: with the user's
    // token the user is logged on and the session activated; without,
    // Bad_IdentityTokenRejected. Sets the service result.
    void CompleteLogon(std::unique_ptr<CZVUserAccessToken> token);

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;

private:
    uint32_t Logon(COutputLog& log);
    // The steps after a logon: a new nonce, the session moved here when it
    // came from another channel, activated for the user.
    uint32_t Activate(OpcUASession* session, bool moving);
    // While the password is checked: the session (one reference) and
    // whether it moves to this channel.
    OpcUASession* m_pPendingSession = nullptr;
    bool m_bMoving = false;
    // Who the token names: "anonymous" or "user <name>".
    static std::string UserIdentityOf(OpcUAExtensionObject const& token);
};
