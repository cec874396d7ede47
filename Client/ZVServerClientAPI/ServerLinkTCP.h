#pragma once

// A server link over TCP with a synchronous wait: resolves and connects from
// the link parameters, negotiates the link version (TLS starts when the
// server's reply asks for it; the server's certificate must chain to the
// client context's trust store and name the parameters' server), logs on,
// and waits for each request with a 15-second limit on socket silence.
#include <netdb.h>

#include <string>

#include "LinkParameters.h"
#include "ServerLink.h"

class CDataFormatSettings;
class CServerReqNegotiateVersion;
class PasswordMasterKey;

class CLIENT_API CServerLinkTCP : public CServerLink {
public:
    // Error kinds of the socket's error detail set here.
    static constexpr unsigned ErrorResolver = 3;
    static constexpr unsigned ErrorLogonRefused = 5;
    // Longest silence of the socket while a request is under way.
    static constexpr int DefaultRequestTimeoutMs = 15000;

    // The settings (for the locale), TLS context and log are not owned;
    // settings may be null (the default locale).
    CServerLinkTCP(CDataFormatSettings const* settings, OpenSSLContext* tls, CLinkParameters const& parameters,
                   COutputLog* log);
    ~CServerLinkTCP() override;

    // Resolves the parameters' server and port and creates a socket for the
    // first address; a resolver failure is error detail kind 3.
    bool CreateTCPSocket();
    bool AsyncConnect();
    bool Connect();
    // Orderly shutdown; the socket closes when the server has closed its
    // side (or at once when the connection has already gone).
    bool AsyncDisconnect();
    bool Disconnect() override;
    // Waits while the link is not idle: false on a failure, or after the
    // socket has been silent for the request time-out.
    bool CompleteAsyncRequest() override;

    // Connect, then Negotiate Version (version 69) and its consequences;
    // on any failure the socket is closed and false returned.
    bool ConnectAndNegotiate(uint32_t applicationType, std::string const& clientName);
    bool ConnectNegotiateAndAuthenticate(uint32_t applicationType, std::string const& clientName);
    // Takes the negotiated version and the string form that goes with it,
    // and the server's logon methods; starts TLS when the reply asks for it
    // and no session exists yet.
    bool ProcessCompletedNegotiateVersionRequest(CServerReqNegotiateVersion const& reply);
    // Method 2 needs nothing. Otherwise logs on with the user name and the
    // stored password (decrypted with the key); a refused logon puts the
    // server's first message into the error detail (kind 5).
    bool AuthenticateLink(PasswordMasterKey const* key);

    CLinkParameters const& GetLinkParameters() const { return m_Parameters; }
    void SetDelayBetweenSendAndReceive(bool delay);
    bool ServerSupportsIntegratedAuthentication() const { return m_bServerSupportsIntegratedAuthentication; }
    // The wait's limit on socket silence (tests shorten it).
    void SetRequestTimeoutMs(int ms) { m_RequestTimeoutMs = ms; }
    int GetRequestTimeoutMs() const { return m_RequestTimeoutMs; }

private:
    CDataFormatSettings const* m_pSettings;
    CLinkParameters m_Parameters;
    addrinfo* m_pAddressInfo = nullptr;
    bool m_bServerSupportsIntegratedAuthentication = false;
    int m_RequestTimeoutMs = DefaultRequestTimeoutMs;
};
