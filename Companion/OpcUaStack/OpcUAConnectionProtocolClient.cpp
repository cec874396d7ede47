/*
 * Fills in the client's OpenSecureChannel, CreateSession and ActivateSession requests and takes
 * from the responses what the next request needs. Sending, chunking and channel security stay in
 * the base class. The CreateSession steps read the policy of the open channel, so the channel must
 * be open first. ProcessCompletedCreateSession then stores the server's nonce, certificate and
 * endpoints, from which the user token and client signature of ActivateSession are built. Each
 * ActivateSession response may replace the nonce, and ClearSession drops the session's values.
 */
#include "OpcUAConnectionProtocolClient.h"

#include "OpcUASecurityPolicy.h"
#include "OpcUAStatusCodes.h"

#include "CertificateAndKey.h"
#include "ZVSecureWString.h"

#include <openssl/crypto.h>
#include <openssl/x509.h>

namespace {

// Copies by iterator range, so zero bytes inside a nonce or DER certificate survive and the result
// can be compared with other byte strings.
std::string OpcUAClientBytes(OpcUAByteString const& bytes)
{
    auto const& b = bytes.GetBytes();
    return std::string(b.begin(), b.end());
}

// The plain text of a user-name token, wiped whatever way its use ends.
struct OpcUAClientTokenPlainText {
    std::string m_Bytes;
    ~OpcUAClientTokenPlainText()
    {
        // OPENSSL_cleanse is used because a plain memset on an object about to die may be
        // optimised away.
        if (!m_Bytes.empty())
            OPENSSL_cleanse(m_Bytes.data(), m_Bytes.size());
    }
};

constexpr int32_t OpcUAClientModeNone = 1;
constexpr int32_t OpcUAClientModeSignAndEncrypt = 3;

} // namespace

OpcUAConnectionProtocolClient::OpcUAConnectionProtocolClient(unsigned bufferSize)
    : OpcUAConnectionProtocol(true, bufferSize, bufferSize)
{
}

OpcUAConnectionProtocolClient::~OpcUAConnectionProtocolClient() = default;

// Builds the description that every CreateSession request copies. Host "pc1" and product "App"
// give the application URI "urn:pc1:App".
void OpcUAConnectionProtocolClient::SetAppDescription(std::string const& hostName, char const* productName,
                                                      char const* applicationName)
{
    m_AppDescription = OpcUATypeApplicationDescription();
    m_AppDescription.m_ApplicationUri = "urn:" + hostName + ":" + productName;
    m_AppDescription.m_ProductUri = std::string("urn:velmarck:") + productName;
    m_AppDescription.m_ApplicationName.SetText(OpcUAString(applicationName));
    m_AppDescription.m_ApplicationType = 1; // Client
}

// Goes by the pending policy, because the channel's own policy takes effect only with the
// OpenSecureChannel being prepared here. Without a policy definition the mode is None and the
// nonce null; otherwise the nonce has the length the policy demands, since the token's keys are
// derived from it.
void OpcUAConnectionProtocolClient::ConfigureOpenSecureChannelMessage(OpcUAOpenSecureChannelRequest& request,
                                                                      bool renew, uint32_t requestedLifetimeMs) const
{
    request.m_ClientProtocolVersion = ProtocolVersion;
    request.m_RequestType = renew ? 1 : 0;
    request.m_RequestedLifetime = requestedLifetimeMs;
    OpcUASecurityPolicy::Definition const* policy = OpcUASecurityPolicy::Find(GetPendingSecurityPolicy());
    if (policy == nullptr) {
        request.m_SecurityMode = OpcUAClientModeNone;
        request.m_ClientNonce.SetNull();
        return;
    }
    request.m_SecurityMode = OpcUAClientModeSignAndEncrypt;
    request.m_ClientNonce.SetRandomBytes(policy->m_NonceLength);
}

// A failed response leaves the lifetime of the last successful one in place.
void OpcUAConnectionProtocolClient::ProcessCompletedOpenSecureChannelMessage(
    OpcUAOpenSecureChannelResponse const& response)
{
    if (response.m_ResponseHeader.m_ServiceResult == 0)
        m_RevisedLifetimeMs = response.m_SecurityToken.m_RevisedLifetime;
}

// Remembers the certificate bytes and nonce it sends, because the server's signature in the
// response is checked over exactly these. The certificate is kept as a bare pointer and used again
// to sign ActivateSession, so the caller must keep it alive until then. Returns false when no
// random nonce could be made.
bool OpcUAConnectionProtocolClient::SetClientCertificateAndGenerateClientNonce(
    CertificateAndKey const* certificateAndKey, OpcUACreateSessionRequest& request)
{
    bool const secure = GetSecurityPolicy() > SecurityPolicyNone;
    m_pClientCertificate = secure ? certificateAndKey : nullptr;
    m_ClientCertificateDer.clear();
    if (m_pClientCertificate != nullptr)
        m_ClientCertificateDer =
            OpcUASecurityPolicy::CertificateDer(m_pClientCertificate->GetPublicCertificate().GetX509());
    request.m_ClientDescription = m_AppDescription;
    request.m_ServerUri = m_ServerUri;
    request.m_EndpointUrl = m_EndpointURL.GetURL();
    if (m_ClientCertificateDer.empty())
        request.m_ClientCertificate.SetNull();
    else
        request.m_ClientCertificate.SetBytes(
            std::vector<uint8_t>(m_ClientCertificateDer.begin(), m_ClientCertificateDer.end()));
    if (!request.m_ClientNonce.SetRandomBytes(SessionNonceLength))
        return false;
    m_SessionClientNonce = OpcUAClientBytes(request.m_ClientNonce);
    return true;
}

// Returns 0 or the status that refuses the server. The response's values are stored before the
// checks, but on refusal the selected endpoint stays -1, so both user token methods return false.
uint32_t OpcUAConnectionProtocolClient::ProcessCompletedCreateSession(OpcUACreateSessionResponse const& response)
{
    m_SelectedEndpoint = -1;
    m_AuthenticationToken = response.m_AuthenticationToken;
    m_ServerNonce = OpcUAClientBytes(response.m_ServerNonce);
    m_ServerCertificate = OpcUAClientBytes(response.m_ServerCertificate);
    m_ServerEndpoints = response.m_ServerEndpoints;
    bool const secure = GetSecurityPolicy() > SecurityPolicyNone;
    if (secure) {
        // The session's server must be the one the channel was opened to,
        // and prove it holds that certificate's key.
        if (m_ServerCertificate != GetPartnerPublicCertificate())
            return OpcUAStatusCode::Bad_CertificateInvalid;
        // The signed data is this client's certificate followed by its session nonce, in that
        // order; swapping them would fail every server.
        if (VerifySignatureData(m_ServerCertificate, m_ClientCertificateDer, m_SessionClientNonce,
                                response.m_ServerSignature)
            != 1)
            return OpcUAStatusCode::Bad_ApplicationSignatureInvalid;
    }
    OpcUASecurityPolicy::Definition const* policy = OpcUASecurityPolicy::Find(GetSecurityPolicy());
    std::string const policyUri = policy == nullptr ? SecurityPolicyUriNone : policy->m_Uri;
    int32_t const mode = secure ? OpcUAClientModeSignAndEncrypt : OpcUAClientModeNone;
    // Picks the first endpoint that matches the channel's mode and policy; an endpoint naming no
    // transport profile is accepted too. When none matches, the index stays -1 and the method
    // still returns 0, so the failure shows only when a user token is set.
    for (size_t i = 0; i < m_ServerEndpoints.size(); ++i) {
        OpcUATypeEndpointDescription const& endpoint = m_ServerEndpoints[i];
        if (endpoint.m_SecurityMode == mode && endpoint.m_SecurityPolicyUri.GetString() == policyUri
            && (endpoint.m_TransportProfileUri.IsNullOrEmpty()
                || endpoint.m_TransportProfileUri.GetString() == TransportProfileBinary)) {
            m_SelectedEndpoint = static_cast<int>(i);
            break;
        }
    }
    // Without a certificate of its own on the channel, the server's
    // certificate for encrypting the password comes from the endpoint.
    if (m_ServerCertificate.empty() && m_SelectedEndpoint >= 0)
        m_ServerCertificate = OpcUAClientBytes(m_ServerEndpoints[m_SelectedEndpoint].m_ServerCertificate);
    return 0;
}

// The pointer leads into m_ServerEndpoints and is invalid after the next CreateSession response or
// ClearSession.
OpcUATypeEndpointDescription const* OpcUAConnectionProtocolClient::GetSelectedEndpointDescription() const
{
    return m_SelectedEndpoint < 0 ? nullptr : &m_ServerEndpoints[m_SelectedEndpoint];
}

// Answers with the policy id the server gave its first anonymous token policy; false when no
// endpoint is selected or it offers none.
bool OpcUAConnectionProtocolClient::SetAnonymousUserTokenInActivateSessionMessage(
    OpcUAActivateSessionRequest& request) const
{
    OpcUATypeEndpointDescription const* endpoint = GetSelectedEndpointDescription();
    if (endpoint == nullptr)
        return false;
    for (OpcUAUserTokenPolicy const& policy : endpoint->m_UserIdentityTokens) {
        if (policy.m_TokenType != OpcUAUserTokenPolicy::TokenAnonymous)
            continue;
        OpcUATypeAnonymousIdentityToken token;
        token.m_PolicyId = policy.m_PolicyId;
        request.m_UserIdentityToken = OpcUAExtensionObject(token);
        return true;
    }
    return false;
}

// Needs the server's certificate and nonce even on a None channel, since the password is encrypted
// on its own. Token policies with an unknown or disallowed weak security policy are skipped and
// the next is tried, but a failed encryption ends the search.
bool OpcUAConnectionProtocolClient::SetUserNameAndPasswordUserTokenInActivateSessionMessage(
    OpcUAActivateSessionRequest& request, std::string const& userName, CZVSecureWString const& password,
    bool allowWeakPolicies) const
{
    OpcUATypeEndpointDescription const* endpoint = GetSelectedEndpointDescription();
    if (endpoint == nullptr || m_ServerCertificate.empty() || m_ServerNonce.empty())
        return false;
    OpcUASecurityPolicy::X509Ptr const certificate = OpcUASecurityPolicy::ParseCertificate(m_ServerCertificate);
    if (!certificate)
        return false;
    // The key is borrowed from the certificate, which must outlive its use; it is not freed here.
    EVP_PKEY* key = X509_get0_pubkey(certificate.get());
    if (key == nullptr)
        return false;
    for (OpcUAUserTokenPolicy const& tokenPolicy : endpoint->m_UserIdentityTokens) {
        if (tokenPolicy.m_TokenType != OpcUAUserTokenPolicy::TokenUserName)
            continue;
        // The token's own policy, else the channel's: a password is only
        // ever sent encrypted for the server's key.
        std::string const uri = tokenPolicy.m_SecurityPolicyUri.GetString().empty()
                                    ? endpoint->m_SecurityPolicyUri.GetString()
                                    : tokenPolicy.m_SecurityPolicyUri.GetString();
        OpcUASecurityPolicy::Definition const* policy = OpcUASecurityPolicy::Find(uri);
        if (policy == nullptr || (policy->m_Weak && !allowWeakPolicies))
            continue;
        OpcUAClientTokenPlainText plain;
        // The length counts password and nonce but not its own four bytes, and goes out low byte
        // first. A password of 8 bytes with a 32-byte nonce gives 40, written as 28 00 00 00 in
        // hex.
        uint32_t const length = password.Length() + static_cast<uint32_t>(m_ServerNonce.size());
        for (int shift = 0; shift < 32; shift += 8)
            plain.m_Bytes += char(length >> shift & 0xFF);
        plain.m_Bytes.append(password.Get(), password.Length());
        plain.m_Bytes += m_ServerNonce;
        std::string cipher;
        if (!OpcUASecurityPolicy::Encrypt(policy->m_Encryption, key,
                                          reinterpret_cast<unsigned char const*>(plain.m_Bytes.data()),
                                          plain.m_Bytes.size(), cipher))
            return false;
        OpcUATypeUserNameIdentityToken token;
        token.m_PolicyId = tokenPolicy.m_PolicyId;
        token.m_UserName = userName;
        token.m_Password.SetBytes(std::vector<uint8_t>(cipher.begin(), cipher.end()));
        token.m_EncryptionAlgorithm = OpcUASecurityPolicy::EncryptionAlgorithmUri(policy->m_Encryption);
        request.m_UserIdentityToken = OpcUAExtensionObject(token);
        return true;
    }
    return false;
}

// Signs the server's certificate followed by its latest nonce, so it must run after the previous
// response was processed and again for each ActivateSession. On a None channel it succeeds and
// leaves the signature untouched.
bool OpcUAConnectionProtocolClient::SetClientSignatureInActivateSessionMessage(OpcUAActivateSessionRequest& request)
{
    if (GetSecurityPolicy() <= SecurityPolicyNone)
        return true;
    if (m_pClientCertificate == nullptr)
        return false;
    return GenerateSignatureData(m_pClientCertificate, m_ServerCertificate, m_ServerNonce, request.m_ClientSignature);
}

// The new nonce goes into the next signature and password; an empty one keeps the previous.
void OpcUAConnectionProtocolClient::ProcessCompletedActivateSession(OpcUAActivateSessionResponse const& response)
{
    if (!response.m_ServerNonce.GetBytes().empty())
        m_ServerNonce = OpcUAClientBytes(response.m_ServerNonce);
}

// Endpoints and index are reset together, so the index cannot point past the emptied list. The
// application description and the channel stay as they are.
void OpcUAConnectionProtocolClient::ClearSession()
{
    m_AuthenticationToken = OpcUANodeId();
    m_SessionClientNonce.clear();
    m_ServerNonce.clear();
    m_ServerCertificate.clear();
    m_ServerEndpoints = {};
    m_SelectedEndpoint = -1;
}
