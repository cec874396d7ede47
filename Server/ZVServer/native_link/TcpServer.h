#pragma once

// The native TCP server "ZVLink": one client link per connection, at most 24
// links per worker thread, IPv4 and IPv6, the certificate "ZVServer" and the
// TLS context the links upgrade with.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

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
    // The configured partner server's address (its name resolved, again
    // after PartnerResolveInterval): its links are never refused by the
    // limits of links that have not logged on. The source address of a TCP
    // connection that is answered cannot be forged from elsewhere, so only a
    // client on the partner's machine passes as it here (and still has to
    // prove the partner's key to log on as the partner).
    bool IsPartnerAddress(std::string const& address) override;
    // Resolves the partner's name before listening.
    bool CreateSockets() override;

    // Worker threads serving links now.
    unsigned GetWorkerThreadCount();
    // "Client Active Links" and "Client Bad Requests".
    void GetTagDatabaseSummary(TagDatabaseSummary& summary);
    // Logs and clears every queued OpenSSL error as "SSL Error %lu: %s".
    void PrintSSLErrors();

private:
    bool InitialiseTls();

    std::string PartnerName() const;

    static constexpr std::chrono::seconds PartnerResolveInterval {60};
    // The partner name last resolved, its addresses and when the resolution
    // began; shared with the thread that resolves it again, which may
    // outlive the server.
    struct PartnerAddresses {
        std::mutex m_Lock;
        std::string m_Name;
        std::set<std::string> m_Addresses;
        std::chrono::steady_clock::time_point m_Resolved {};
        bool m_bResolving = false;
    };
    std::shared_ptr<PartnerAddresses> m_pPartner = std::make_shared<PartnerAddresses>();

    std::unique_ptr<OpenSSLContext> m_pTls;
};
