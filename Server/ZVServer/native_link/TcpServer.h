#pragma once

// The native TCP server "ZVLink": one client link per connection, at most 24
// links per worker thread, IPv4 and IPv6, the certificate "ZVServer" and the
// TLS context the links upgrade with.
#include <cstdint>
#include <memory>

#include "TcpServerWithCertificateAndKey.h"
#include "ZVServerExport.h"

class OpenSSLContext;
class TagDatabaseSummary;

class SERVER_API CTcpServer : public TcpServerWithCertificateAndKey {
public:
    CTcpServer(COutputLog* log, uint16_t port, CServer* server);
    // Stops the threads before the TLS context and certificate go.
    ~CTcpServer() override;

    // The certificate (created when missing) and the TLS context holding it;
    // false, the OpenSSL errors logged, when either fails.
    bool InitialiseServer(CZVFilePath const& folder);
    // The TLS context over a pair already at hand, which the server keeps;
    // false, each OpenSSL error logged as "SSL Error %lu: %s" and no context
    // kept, when OpenSSL refuses the certificate or the key.
    bool InitialiseServer(std::unique_ptr<CertificateAndKey> pair);
    OpenSSLContext* GetTlsContext() const { return m_pTls.get(); }

    CZVTcpServerLink* OnAcceptConnection(TcpServerLinkCreateContext const& context) override;
    void OnSocketThreadExit() override;
    void OnLinkThreadStop(CZVTcpServerThread* worker) override;

    // Worker threads serving links now.
    unsigned GetWorkerThreadCount();
    // "Client Active Links" and "Client Bad Requests".
    void GetTagDatabaseSummary(TagDatabaseSummary& summary);
    // Logs and clears every queued OpenSSL error as "SSL Error %lu: %s".
    void PrintSSLErrors();

private:
    bool InitialiseTls();

    std::unique_ptr<OpenSSLContext> m_pTls;
};
