/*
 * Checks the request against the link and its channel, then creates the session and fills the
 * response from it. Every check of the request comes before the creation, so a refused request
 * adds no session. The new server nonce is sent to the client and also stored in the session and
 * the link. Only a channel with a security policy needs the client's nonce and certificate and
 * gets a server signature.
 */
#include "OpcUAServiceCreateSession.h"

#include <cmath>
#include <limits>
#include <string>

#include "OpcUACertificateTrust.h"
#include "OpcUAClientLink.h"
#include "OpcUAServer.h"
#include "OpcUASession.h"

// Both limits are tested before the cast because converting a double outside the unsigned range is
// undefined. For example, 1500.9 gives 1500 and 1e12 gives 4294967295.
unsigned OpcUAServiceCreateSession::RequestedTimeoutToMs(double requested)
{
    // Written as a negated comparison because NaN compares false with everything; requested <= 0
    // would let it through.
    if (!(requested > 0))
        return 0;
    if (requested >= static_cast<double>(std::numeric_limits<unsigned>::max()))
        return std::numeric_limits<unsigned>::max();
    return static_cast<unsigned>(requested);
}

uint32_t OpcUAServiceCreateSession::ProcessServiceRequest(OpcUASession*)
{
    OpcUAClientLink* link = m_pLink;
    OpcUAServer* server = GetOpcUAServer();
    if (link->HoldsSessionInUse())
        return OpcUAServerStatus::Bad_TooManySessions;
    bool const secure = link->GetSecurityPolicy() != OpcUAConnectionProtocol::SecurityPolicyNone;
    if (secure) {
        if (m_Request.m_ClientNonce.IsNull() || m_Request.m_ClientNonce.GetBytes().size() < MinimumClientNonceLength)
            return OpcUAServerStatus::Bad_NonceInvalid;
        if (m_Request.m_ClientCertificate.IsNull())
            return OpcUAServerStatus::Bad_CertificateInvalid;
        // The session's certificate is the one the channel was opened with,
        // and it names the client application.
        std::vector<uint8_t> const& bytes = m_Request.m_ClientCertificate.GetBytes();
        // A string holds the raw certificate bytes, zeros included, so the comparison below covers
        // the full length.
        std::string const der(bytes.begin(), bytes.end());
        if (der != link->GetPartnerPublicCertificate())
            return OpcUAServerStatus::Bad_SecurityChecksFailed;
        if (!OpcUACertificateTrust::CertificateHasUri(der, m_Request.m_ClientDescription.m_ApplicationUri.GetString()))
            return OpcUAServerStatus::Bad_CertificateUriInvalid;
    }
    OpcUASession* session =
        server->CreateSession(m_Request.m_SessionName, m_Request.m_ClientDescription, m_Request.m_ServerUri,
                              m_Request.m_EndpointUrl, RequestedTimeoutToMs(m_Request.m_RequestedSessionTimeout));
    m_Response.m_SessionId = session->GetSessionDiagnostics().m_SessionId;
    m_Response.m_AuthenticationToken = session->GetSessionAuthenticationToken();
    // The time-out is read back from the session, so the client learns the value in force and not
    // the one it asked for.
    m_Response.m_RevisedSessionTimeout = static_cast<double>(session->GetInactivityTimeout());
    server->GetServerPublicCertificate(m_Response.m_ServerCertificate);
    server->GetServerEndPoints(m_Response.m_ServerEndpoints);
    link->SetSession(session);
    session->SetClientCertificate(link->GetPartnerPublicCertificate());
    if (!m_Response.m_ServerNonce.SetRandomBytes(ServerNonceLength)) {
        session->Release();
        return OpcUAServerStatus::Bad_UnexpectedError;
    }
    session->SetLastServerNonce(m_Response.m_ServerNonce);
    // The session pointer is not used after this; what follows needs only the link, the server and
    // the request.
    session->Release();
    link->UpdateLatestSessionServerNonce(m_Response.m_ServerNonce);
    if (secure) {
        std::vector<uint8_t> const& certificate = m_Request.m_ClientCertificate.GetBytes();
        std::vector<uint8_t> const& nonce = m_Request.m_ClientNonce.GetBytes();
        // The signature is made with the server's key over the client's certificate and nonce,
        // which lets the client verify that the server holds that key.
        link->GenerateSignatureData(server->GetCertificateAndKey(), std::string(certificate.begin(), certificate.end()),
                                    std::string(nonce.begin(), nonce.end()), m_Response.m_ServerSignature);
    }
    return OpcUAServerStatus::Good;
}
