#pragma once

// The client role of the connection protocol, with one buffer size for
// receiving and sending, and the client side of a session: what the
// requests of the connect sequence carry (the application description, the
// endpoint URL, nonces, the client signature and the user identity token)
// and what their responses leave behind (the authentication token, the
// server's nonce, certificate and endpoints).
#include "OpcUAConnectionProtocol.h"
#include "OpcUAEndpointURL.h"
#include "OpcUAServiceMessages.h"

#include <cstdint>
#include <string>

class CertificateAndKey;
class CZVSecureWString;

class OPCUA_STACK_API OpcUAConnectionProtocolClient : public OpcUAConnectionProtocol {
public:
    static constexpr char const* TransportProfileBinary =
        "http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary";
    // Bytes of the client nonce of CreateSession.
    static constexpr unsigned SessionNonceLength = 32;

    explicit OpcUAConnectionProtocolClient(unsigned bufferSize);
    ~OpcUAConnectionProtocolClient() override;

    void SetEndpointURL(OpcUAEndpointURL const& url) { m_EndpointURL = url; }
    OpcUAEndpointURL const& GetEndpointURL() const { return m_EndpointURL; }
    // The server URI of CreateSession. Nothing in an endpoint URL names the
    // server's application URI, so it stays null: the server then does not
    // check it.
    void DeriveServerURIFromEndpointURL() { m_ServerUri = OpcUAString(); }
    OpcUAString const& GetServerURI() const { return m_ServerUri; }
    // The client's application description: URI "urn:<host>:<product>",
    // product URI "urn:velmarck:<product>", the name, type Client.
    void SetAppDescription(std::string const& hostName, char const* productName, char const* applicationName);
    OpcUATypeApplicationDescription const& GetAppDescription() const { return m_AppDescription; }

    // An OpenSecureChannel request for the policy set last: Issue or Renew,
    // SignAndEncrypt with a fresh nonce of the policy's length, or None
    // without one; the lifetime asked for.
    void ConfigureOpenSecureChannelMessage(OpcUAOpenSecureChannelRequest& request, bool renew,
                                           uint32_t requestedLifetimeMs) const;
    // Remembers the revised lifetime of a good response.
    void ProcessCompletedOpenSecureChannelMessage(OpcUAOpenSecureChannelResponse const& response);
    uint32_t GetRevisedLifetime() const { return m_RevisedLifetimeMs; }

    // Fills in the CreateSession request: the client certificate (none on a
    // channel without security), a fresh nonce, the application
    // description, the server URI and the endpoint URL. False when no nonce
    // could be made.
    bool SetClientCertificateAndGenerateClientNonce(CertificateAndKey const* certificateAndKey,
                                                    OpcUACreateSessionRequest& request);
    // Takes the session from a good CreateSession response: 0, or a status
    // when the server's certificate is not the channel's or its signature
    // over the client certificate and nonce does not verify. Selects the
    // endpoint of the channel's policy and security mode.
    uint32_t ProcessCompletedCreateSession(OpcUACreateSessionResponse const& response);
    bool IsSelectedEndpointDescriptionValid() const { return m_SelectedEndpoint >= 0; }
    OpcUATypeEndpointDescription const* GetSelectedEndpointDescription() const;

    // The identity tokens of ActivateSession, by a token policy of the
    // selected endpoint. False when the endpoint has no such policy; for a
    // user name also when the password could not be encrypted for the
    // server: never in plain text, and with a weak policy only when allowed.
    bool SetAnonymousUserTokenInActivateSessionMessage(OpcUAActivateSessionRequest& request) const;
    bool SetUserNameAndPasswordUserTokenInActivateSessionMessage(OpcUAActivateSessionRequest& request,
                                                                 std::string const& userName,
                                                                 CZVSecureWString const& password,
                                                                 bool allowWeakPolicies) const;
    // The client's signature over the server certificate and nonce; nothing
    // on a channel without security. False when it could not be made.
    bool SetClientSignatureInActivateSessionMessage(OpcUAActivateSessionRequest& request);
    void ProcessCompletedActivateSession(OpcUAActivateSessionResponse const& response);

    OpcUANodeId const& GetSessionAuthenticationToken() const { return m_AuthenticationToken; }
    // Forgets the session (its token, nonces and endpoints).
    void ClearSession();

private:
    OpcUAEndpointURL m_EndpointURL;
    OpcUAString m_ServerUri;
    OpcUATypeApplicationDescription m_AppDescription;
    uint32_t m_RevisedLifetimeMs = 0;
    CertificateAndKey const* m_pClientCertificate = nullptr;
    std::string m_ClientCertificateDer;
    std::string m_SessionClientNonce;
    std::string m_ServerNonce;
    std::string m_ServerCertificate;
    OpcUANodeId m_AuthenticationToken;
    OpcUAArray<OpcUATypeEndpointDescription> m_ServerEndpoints;
    int m_SelectedEndpoint = -1;
};
