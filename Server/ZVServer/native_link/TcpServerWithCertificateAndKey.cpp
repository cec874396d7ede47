/*
 * Gives a link server its certificate and its ties to the server object. Construction registers it
 * there and destruction takes it off again; in between, InitialiseServerCertificate loads or
 * creates the pair, address questions are passed on to the server object's logon records, and
 * security changes are spread to the links as messages.
 */
#include "TcpServerWithCertificateAndKey.h"

#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "CertificateAndKeyInFilePath.h"
#include "ClientLinkMessages.h"
#include "Server.h"
#include "ZVFilePath.h"
#include "ZVNetworkInfo.h"
#include "ZVTcpServerLink.h"

TcpServerWithCertificateAndKey::TcpServerWithCertificateAndKey(COutputLog* log, char const* name, uint16_t port,
                                                               CServer* server)
    : CZVTcpServer(log, name, port, 24, true), m_pServer(server)
{
    if (m_pServer != nullptr)
        m_pServer->AddLinkServer(this);
}

TcpServerWithCertificateAndKey::~TcpServerWithCertificateAndKey()
{
    GetHandle()->CutOff();
    if (m_pServer != nullptr)
        m_pServer->RemoveLinkServer(this);
}

bool TcpServerWithCertificateAndKey::InitialiseServerCertificate(CZVFilePath const& folder,
                                                                 char const* certificateName,
                                                                 char const* description, char const* applicationUri)
{
    // The certificate names the loopback name and addresses besides the
    // host's own, so a local client (a partner server on the same machine
    // among them) that connects by "localhost" or by address can verify it.
    ZVNetworkInfo host = m_pServer->GetHostInformation().GetNetworkInfo();
    // Refers into host, a copy of the server's network information, so the additions below stay
    // local. AddHostName may invalidate it, so it is not read after that.
    std::vector<std::string> const& names = host.GetHostNames();
    // Host names ignore case: a "LocalHost" already listed is not added a second time.
    if (std::none_of(names.begin(), names.end(),
                     [](std::string const& name) { return strcasecmp(name.c_str(), "localhost") == 0; }))
        host.AddHostName("localhost");
    host.AddIPAddress({"127.0.0.1", AF_INET, 8});
    host.AddIPAddress({"::1", AF_INET6, 128});
    auto pair = std::make_unique<CertificateAndKeyInFilePath>(certificateName, folder);
    if (!pair->InitCertificateAndKey(CertificateAndKey::SelfSigned, nullptr, "Velmarck SCADA", description,
                                     applicationUri, host, m_pServer->GetLogFile())) {
        // The reason has to be copied now, since the pair that holds it goes on return.
        m_CertificateError = pair->GetReadError();
        return false;
    }
    m_pCertificate = std::move(pair);
    return true;
}

bool TcpServerWithCertificateAndKey::IsKnownAddress(std::string const& address)
{
    return m_pServer != nullptr && m_pServer->IsKnownLogonAddress(address);
}

std::string TcpServerWithCertificateAndKey::KnownAccount(std::string const& address)
{
    // An empty string stands for no known account when there is no server object.
    return m_pServer != nullptr ? m_pServer->GetLogonQueue().KnownAccount(address) : std::string();
}

void TcpServerWithCertificateAndKey::PostSecurityChangeEventToAllLinks()
{
    std::list<CZVTcpServerLink*> links;
    // Each link in the list comes with a reference, given back once its message is posted. The
    // message carries the link's id, not its pointer, so it needs no reference to the link.
    GetAllLinks(links);
    for (CZVTcpServerLink* link : links) {
        PostLinkMessage(new CClientLinkMessageSecurityChange(link->GetLinkId()));
        link->Release();
    }
}
