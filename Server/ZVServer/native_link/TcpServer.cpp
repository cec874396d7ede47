#include "TcpServer.h"

#include <netdb.h>
#include <sys/socket.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "CertificateAndKey.h"
#include "ClientLink.h"
#include "OpenSSLContext.h"
#include "OutputLog.h"
#include "Server.h"
#include "ServerStateManager.h"
#include "TagDatabaseSummary.h"
#include "X509Certificate.h"
#include "ZVScopedLock.h"

CTcpServer::CTcpServer(COutputLog* log, uint16_t port, CServer* server)
    : TcpServerWithCertificateAndKey(log, "ZVLink", port, server)
{
}

CTcpServer::~CTcpServer() { StopTcpServer(); }

bool CTcpServer::InitialiseServer(CZVFilePath const& folder)
{
    return InitialiseServerCertificate(folder, "ZVServer", "SCADA Server", nullptr) && InitialiseTls();
}

bool CTcpServer::InitialiseServer(std::unique_ptr<CertificateAndKey> pair)
{
    m_pCertificate = std::move(pair);
    return m_pCertificate != nullptr && InitialiseTls();
}

bool CTcpServer::InitialiseTls()
{
    if (m_pLog != nullptr)
        m_pLog->Print("Initialise OpenSSL...");
    // Only this set-up's errors are reported.
    ERR_clear_error();
    auto context = std::make_unique<OpenSSLContext>(true);
    SSL_CTX* ssl = context->GetContext();
    if (ssl == nullptr || SSL_CTX_use_certificate(ssl, m_pCertificate->GetPublicCertificate().GetX509()) != 1 ||
        SSL_CTX_use_PrivateKey(ssl, m_pCertificate->GetPrivateKey()) != 1) {
        PrintSSLErrors();
        return false;
    }
    m_pTls = std::move(context);
    return true;
}

CZVTcpServerLink* CTcpServer::OnAcceptConnection(TcpServerLinkCreateContext const& context)
{
    return new CClientLink(context, m_pTls.get(), m_pServer, m_pServer, m_pServer->GetTagDatabase());
}

void CTcpServer::OnSocketThreadExit() { TcpServerWithCertificateAndKey::OnSocketThreadExit(); }

void CTcpServer::OnLinkThreadStop(CZVTcpServerThread*) {}

bool CTcpServer::IsPartnerAddress(std::string const& address)
{
    if (m_pServer == nullptr)
        return false;
    std::string const& name = m_pServer->GetServerStateManager().GetFailOverServerName();
    if (name.empty())
        return false;
    auto const now = std::chrono::steady_clock::now();
    if (name != m_PartnerName || now - m_PartnerResolved >= PartnerResolveInterval) {
        m_PartnerName = name;
        m_PartnerResolved = now;
        m_PartnerAddresses.clear();
        addrinfo hints {};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0) {
            for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
                char host[NI_MAXHOST];
                if (getnameinfo(entry->ai_addr, entry->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
                    m_PartnerAddresses.insert(host);
            }
            freeaddrinfo(found);
        }
    }
    return m_PartnerAddresses.count(address) != 0;
}

unsigned CTcpServer::GetWorkerThreadCount()
{
    CZVScopedLock lock(m_Lock);
    return static_cast<unsigned>(m_Workers.size());
}

void CTcpServer::GetTagDatabaseSummary(TagDatabaseSummary& summary)
{
    summary.AddCounterValue("Client Active Links", GetLinkCount());
    summary.AddCounterValue("Client Bad Requests", static_cast<unsigned>(GetProtocolErrorCount()));
}

void CTcpServer::PrintSSLErrors()
{
    while (unsigned long const code = ERR_get_error()) {
        char text[256] = {};
        ERR_error_string_n(code, text, sizeof text);
        if (m_pLog != nullptr)
            m_pLog->Print("SSL Error %lu: %s", code, text);
    }
}
