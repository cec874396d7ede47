#pragma once

// A native connection's identity: the owning server, the client's access
// context (peer address, data format settings; no rights until a logon) and
// the application type and name the client declared in Negotiate.
#include <cstdint>
#include <string>

#include "ClientAccessContext.h"
#include "ZVServerExport.h"
#include "ZVTcpServerLink.h"

class CServer;

class SERVER_API AuthenticatedTcpServerLink : public CZVTcpServerLink {
public:
    AuthenticatedTcpServerLink(TcpServerLinkCreateContext const& context, CServer* server);
    ~AuthenticatedTcpServerLink() override;

    CServer* GetServer() const { return m_pOwningServer; }
    CZVTcpServer* GetTcpServer() const { return m_pServer; }
    CClientAccessContext& GetClientAccessContext() { return m_ClientAccessContext; }
    CClientAccessContext const& GetClientAccessContext() const { return m_ClientAccessContext; }

    void SetClientApplicationType(uint32_t type, std::string const& name);
    uint32_t GetClientApplicationType() const { return m_ClientApplicationType; }
    std::string const& GetClientApplicationName() const { return m_ClientApplicationName; }

protected:
    CServer* m_pOwningServer;
    CClientAccessContext m_ClientAccessContext;
    uint32_t m_ClientApplicationType = 0;
    std::string m_ClientApplicationName;
};
