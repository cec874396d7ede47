/*
 * Ties a TCP connection to its server and builds the client's access context from the peer address
 * at construction.
 */
#include "AuthenticatedTcpServerLink.h"

#include "Server.h"

AuthenticatedTcpServerLink::AuthenticatedTcpServerLink(TcpServerLinkCreateContext const& context, CServer* server)
    : CZVTcpServerLink(context), m_pOwningServer(server), m_ClientAccessContext(context.m_PeerAddress)
{
    // Without a server the context keeps its own initial format settings.
    if (server != nullptr)
        m_ClientAccessContext.SetDataFormatSettings(server->GetServerDataFormatSettings());
}

AuthenticatedTcpServerLink::~AuthenticatedTcpServerLink() = default;

void AuthenticatedTcpServerLink::SetClientApplicationType(uint32_t type, std::string const& name)
{
    m_ClientApplicationType = type;
    m_ClientApplicationName = name;
}
