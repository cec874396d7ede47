#include "OpcUAServiceActivateSession.h"

#include <string>

#include "OpcUAClientLink.h"
#include "OpcUAServer.h"
#include "OpcUAServiceCreateSession.h"
#include "OpcUASession.h"
#include "OutputLog.h"
#include "Server.h"

uint32_t OpcUAServiceActivateSession::Logon(COutputLog& log)
{
    OpcUAExtensionObject const& token = m_Request.m_UserIdentityToken;
    if (token.IsDataType(OpcUATypeAnonymousIdentityToken::UADataType))
        return m_pLink->LogonWithAnonymousToken(log);
    if (token.IsDataType(OpcUATypeUserNameIdentityToken::UADataType)) {
        if (auto const* userName = token.GetBodyAs<OpcUATypeUserNameIdentityToken>())
            return m_pLink->LogonWithUserNameToken(userName, log);
    }
    return OpcUAServerStatus::Bad_IdentityTokenInvalid;
}

uint32_t OpcUAServiceActivateSession::ProcessServiceRequest(OpcUASession* session)
{
    OpcUAClientLink* link = m_pLink;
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
    if (result != OpcUAServerStatus::Good) {
        GetServer()->IncrementLogonFailCount();
        return result;
    }
    session->ActivateSession(link->GetLinkId());
    if (!m_Response.m_ServerNonce.SetRandomBytes(OpcUAServiceCreateSession::ServerNonceLength))
        return OpcUAServerStatus::Bad_UnexpectedError;
    link->UpdateLatestSessionServerNonce(m_Response.m_ServerNonce);
    return OpcUAServerStatus::Good;
}
