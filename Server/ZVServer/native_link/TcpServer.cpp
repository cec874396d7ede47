/*
 * Prepares a certificate and a TLS context, makes a link object for each accepted connection and
 * tells which addresses belong to the fail-over partner. A link gets the raw pointer of the TLS
 * context as it stands at that moment, so InitialiseServer belongs before the accepting starts.
 * The partner's addresses are resolved once before listening and refreshed later on a detached
 * thread; both sides share them through a reference-counted block with a lock of its own.
 */
#include "TcpServer.h"

#include <netdb.h>
#include <sys/socket.h>

#include <system_error>
#include <thread>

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

// Once this body ends, virtual calls no longer reach the overrides of this class, so the threads
// must have stopped by then.
CTcpServer::~CTcpServer() { StopTcpServer(); }

bool CTcpServer::InitialiseServer(CZVFilePath const& folder)
{
    // The order matters: InitialiseTls reads m_pCertificate, which the first call sets when it
    // succeeds.
    return InitialiseServerCertificate(folder, "ZVServer", "SCADA Server", nullptr) && InitialiseTls();
}

bool CTcpServer::InitialiseServer(std::unique_ptr<CertificateAndKey> pair)
{
    // A null pair replaces the kept one too; the call then fails before InitialiseTls, which would
    // dereference it.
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
    // The certificate goes in before the key, because OpenSSL checks a key against the certificate
    // already set and so refuses a pair that does not match. The context stays local until both
    // are accepted; a failure leaves m_pTls as it was.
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
    // The link borrows the TLS context; m_pTls stays its owner.
    return new CClientLink(context, m_pTls.get(), m_pServer, m_pServer, m_pServer->GetTagDatabase());
}

void CTcpServer::OnSocketThreadExit() { TcpServerWithCertificateAndKey::OnSocketThreadExit(); }

void CTcpServer::OnLinkThreadStop(CZVTcpServerThread*) {}

namespace {

// The numeric addresses of the name; empty when it does not resolve. An
// unspecified address (0.0.0.0, ::) is no peer's and is left out.
std::set<std::string> ResolvePartner(std::string const& name)
{
    std::set<std::string> addresses;
    addrinfo hints {};
    // One socket type keeps getaddrinfo from listing an address once per type. No family is set,
    // so IPv4 and IPv6 both come back.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        char host[NI_MAXHOST];
        // Numeric form avoids a reverse lookup and gives the text that IsPartnerAddress compares,
        // character by character.
        if (getnameinfo(entry->ai_addr, entry->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        std::string const text = host;
        if (text != "0.0.0.0" && text != "::")
            addresses.insert(text);
    }
    freeaddrinfo(found);
    return addresses;
}

} // namespace

std::string CTcpServer::PartnerName() const
{
    return m_pServer != nullptr ? m_pServer->GetServerStateManager().GetFailOverServerName() : std::string();
}

bool CTcpServer::CreateSockets()
{
    // The partner's addresses are known before the first connection.
    std::string const name = PartnerName();
    if (!name.empty()) {
        // The lookup may block, so it runs before the lock is taken. A name that does not resolve
        // is stamped as well and is tried again after the interval.
        std::set<std::string> addresses = ResolvePartner(name);
        std::lock_guard<std::mutex> lock(m_pPartner->m_Lock);
        m_pPartner->m_Name = name;
        m_pPartner->m_Addresses = std::move(addresses);
        m_pPartner->m_Resolved = std::chrono::steady_clock::now();
    }
    return TcpServerWithCertificateAndKey::CreateSockets();
}

bool CTcpServer::IsPartnerAddress(std::string const& address)
{
    std::string const name = PartnerName();
    if (name.empty())
        return false;
    auto const now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(m_pPartner->m_Lock);
    // A changed name drops the old addresses at once and zeroes the time, which makes a lookup
    // due. Until that lookup ends, the answer for the new name is false.
    if (name != m_pPartner->m_Name) {
        m_pPartner->m_Name = name;
        m_pPartner->m_Addresses.clear();
        m_pPartner->m_Resolved = {};
    }
    // Again after PartnerResolveInterval, on a thread of its own: a name
    // server that does not answer never holds up the accepting thread. The
    // addresses of the last resolution serve meanwhile.
    if (!m_pPartner->m_bResolving &&
        (m_pPartner->m_Resolved == std::chrono::steady_clock::time_point {} ||
         now - m_pPartner->m_Resolved >= PartnerResolveInterval)) {
        m_pPartner->m_bResolving = true;
        // Stamped at the start, so a failed lookup also waits a full interval. With one begun at 0
        // s, a call at 59 s just reads the set; a call at 60 s starts a thread and still answers
        // from the old set.
        m_pPartner->m_Resolved = now;
        try {
            // The thread holds its own share of the block and no pointer to the server.
            std::thread([partner = m_pPartner, name] {
                std::set<std::string> addresses = ResolvePartner(name);
                std::lock_guard<std::mutex> resolved(partner->m_Lock);
                partner->m_bResolving = false;
                // A name that no longer resolves exempts no address.
                if (partner->m_Name == name)
                    partner->m_Addresses = std::move(addresses);
            }).detach();
        } catch (std::system_error const&) {
            // No thread could be started. Clearing the flag lets a later call try again; left set,
            // it would block every further refresh.
            m_pPartner->m_bResolving = false;
        }
    }
    return m_pPartner->m_Addresses.count(address) != 0;
}

unsigned CTcpServer::GetWorkerThreadCount()
{
    // This lock is the server's own, not the one that guards the partner's addresses.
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
    // ERR_get_error removes the oldest entry and returns 0 on an empty queue, so the queue is
    // drained even without a log. OpenSSL keeps a queue per thread: call this on the thread whose
    // call failed.
    while (unsigned long const code = ERR_get_error()) {
        char text[256] = {};
        ERR_error_string_n(code, text, sizeof text);
        if (m_pLog != nullptr)
            m_pLog->Print("SSL Error %lu: %s", code, text);
    }
}
