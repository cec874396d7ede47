#pragma once

// A TCP server of the server object with its own certificate and key, kept
// in a folder under a name and created self-signed when missing. The link
// factory is left to the concrete server. It is one of the server object's
// servers of links (CServer::AddLinkServer) from its construction until its
// destruction, which cuts its handle off first.
#include <cstdint>
#include <memory>
#include <string>

#include "ZVServerExport.h"
#include "ZVTcpServer.h"

class CertificateAndKey;
class CServer;
class CZVFilePath;

class SERVER_API TcpServerWithCertificateAndKey : public CZVTcpServer {
public:
    TcpServerWithCertificateAndKey(COutputLog* log, char const* name, uint16_t port, CServer* server);
    ~TcpServerWithCertificateAndKey() override;

    // Loads the pair "certificateName" of the folder, or creates a
    // self-signed one (organisation "Velmarck SCADA", the description as
    // unit, the URI, the host's names and addresses) and stores it. False,
    // with no certificate kept, on failure.
    bool InitialiseServerCertificate(CZVFilePath const& folder, char const* certificateName, char const* description,
                                     char const* applicationUri);
    CertificateAndKey* GetCertificateAndKey() const { return m_pCertificate.get(); }
    // Why the stored pair was refused when InitialiseServerCertificate
    // failed on a file that is there but cannot be used (naming it); empty
    // for other failures.
    std::string const& GetCertificateError() const { return m_CertificateError; }
    // Posts a security-change message to every current link.
    void PostSecurityChangeEventToAllLinks();
    // A password was accepted from the address lately (the server's logon
    // check pool knows): on both ports its links keep their room.
    bool IsKnownAddress(std::string const& address) override;
    std::string KnownAccount(std::string const& address) override;

protected:
    CServer* m_pServer;
    std::unique_ptr<CertificateAndKey> m_pCertificate;
    std::string m_CertificateError;
};
