#include "OpcUAServiceActivateSession.h"

#include <string>

#include "OpcUAClientLink.h"
#include "OpcUAServer.h"
#include "OpcUAServiceCreateSession.h"
#include "OpcUASession.h"
#include "OutputLog.h"
#include "Server.h"
#include "ZVTimestamp.h"
#include "ZVUserAccessToken.h"

namespace {

// The policy ids of the tokens the endpoints offer.
bool IsOfferedAnonymousPolicy(std::string const& id)
{
    OpcUAUserTokenPolicy policy;
    policy.SetAnonymous();
    return id == policy.m_PolicyId.GetString();
}

bool IsOfferedUserNamePolicy(std::string const& id)
{
    OpcUAUserTokenPolicy policy;
    policy.SetUsername(OpcUAString());
    return id == policy.m_PolicyId.GetString() || id == OpcUAServer::SecondUserNamePolicyId;
}

} // namespace

uint32_t OpcUAServiceActivateSession::Logon(COutputLog& log)
{
    // A token must name a policy the endpoints offer. Anonymous tokens are
    // offered only while guests may log on; without guest logon they are
    // refused as such, whatever policy they name.
    OpcUAExtensionObject const& token = m_Request.m_UserIdentityToken;
    if (token.IsDataType(OpcUATypeAnonymousIdentityToken::UADataType)) {
        auto const* anonymous = token.GetBodyAs<OpcUATypeAnonymousIdentityToken>();
        bool const offered = anonymous != nullptr && IsOfferedAnonymousPolicy(anonymous->m_PolicyId.GetString());
        if (!offered && (GetServer()->GetServerAuthMethods() & CServer::AuthGuest) != 0)
            return OpcUAServerStatus::Bad_IdentityTokenInvalid;
        return m_pLink->LogonWithAnonymousToken(log);
    }
    if (token.IsDataType(OpcUATypeUserNameIdentityToken::UADataType)) {
        auto const* userName = token.GetBodyAs<OpcUATypeUserNameIdentityToken>();
        if (userName != nullptr && IsOfferedUserNamePolicy(userName->m_PolicyId.GetString()))
            return m_pLink->StartUserNameTokenLogon(userName, this);
    }
    return OpcUAServerStatus::Bad_IdentityTokenInvalid;
}

std::string OpcUAServiceActivateSession::UserIdentityOf(OpcUAExtensionObject const& token)
{
    if (token.IsDataType(OpcUATypeUserNameIdentityToken::UADataType))
        if (auto const* userName = token.GetBodyAs<OpcUATypeUserNameIdentityToken>())
            return "user " + userName->m_UserName.GetString();
    return "anonymous";
}

uint32_t OpcUAServiceActivateSession::ProcessServiceRequest(OpcUASession* session)
{
    OpcUAClientLink* link = m_pLink;
    // A session created on another secure channel moves to this one (the
    // client reconnected): only with the application certificate it was
    // created with and for the user who activated it, and, as on its own
    // channel, with the client's signature over the last server nonce.
    OpcUASession* own = link->GetSession();
    bool const moving = own != session;
    if (own != nullptr)
        own->Release();
    if (moving) {
        if (link->HoldsSessionInUse())
            return OpcUAServerStatus::Bad_TooManySessions;
        if (session->GetClientCertificate() != link->GetPartnerPublicCertificate())
            return OpcUAServerStatus::Bad_SecurityChecksFailed;
        if (UserIdentityOf(m_Request.m_UserIdentityToken) != session->GetUserIdentity())
            return OpcUAServerStatus::Bad_IdentityChangeNotSupported;
    }
    // The signature and a user-name password cover the nonce the session
    // last sent, on whichever channel that was.
    link->UpdateLatestSessionServerNonce(session->GetLastServerNonce());
    OpcUAByteString certificate;
    GetOpcUAServer()->GetServerPublicCertificate(certificate);
    std::vector<uint8_t> const& der = certificate.GetBytes();
    std::vector<uint8_t> const& nonce = link->GetLatestSessionServerNonce().GetBytes();
    if (link->VerifySignatureData(link->GetPartnerPublicCertificate(), std::string(der.begin(), der.end()),
                                  std::string(nonce.begin(), nonce.end()), m_Request.m_ClientSignature)
        != 1)
        return OpcUAServerStatus::Bad_ApplicationSignatureInvalid;
    COutputLogToRawList log;
    uint32_t const result = Logon(log);
    if (result == OpcUAServerStatus::Good_CompletesAsynchronously) {
        session->AddRef();
        m_pPendingSession = session;
        m_bMoving = moving;
        return result;
    }
    if (result != OpcUAServerStatus::Good) {
        GetServer()->IncrementLogonFailCount();
        return result;
    }
    return Activate(session, moving);
}

OpcUAServiceActivateSession::~OpcUAServiceActivateSession()
{
    if (m_pPendingSession != nullptr)
        m_pPendingSession->Release();
}

void OpcUAServiceActivateSession::CompleteLogon(std::unique_ptr<CZVUserAccessToken> token)
{
    uint32_t result = OpcUAServerStatus::Bad_IdentityTokenRejected;
    if (token == nullptr) {
        GetServer()->IncrementLogonFailCount();
    } else if (m_pPendingSession != nullptr) {
        m_pLink->AcceptUserAccessToken(std::move(token));
        result = Activate(m_pPendingSession, m_bMoving);
    }
    if (m_pPendingSession != nullptr)
        m_pPendingSession->Release();
    m_pPendingSession = nullptr;
    GetResponseHeader().m_ServiceResult = result;
    GetResponseHeader().m_Timestamp = CZVTimestamp::UTCNow().GetValue();
}

uint32_t OpcUAServiceActivateSession::Activate(OpcUASession* session, bool moving)
{
    OpcUAClientLink* link = m_pLink;
    if (!m_Response.m_ServerNonce.SetRandomBytes(OpcUAServiceCreateSession::ServerNonceLength))
        return OpcUAServerStatus::Bad_UnexpectedError;
    if (moving) {
        // Publish requests of the old channel would carry notifications to
        // a channel the client has left.
        session->DiscardQueuedPublishRequests();
        link->SetSession(session);
        link->CZVTcpServerLink::PrintLog(2, "Session %u moved to this channel", session->GetSessionNumber());
    }
    session->SetUserIdentity(UserIdentityOf(m_Request.m_UserIdentityToken));
    session->ActivateSession(link->GetLinkId());
    session->SetLastServerNonce(m_Response.m_ServerNonce);
    link->UpdateLatestSessionServerNonce(m_Response.m_ServerNonce);
    return OpcUAServerStatus::Good;
}
