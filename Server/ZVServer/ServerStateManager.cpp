#include "ServerStateManager.h"

ServerStateManager::ServerStateManager(CServer* server) : m_pServer(server), m_State(ServerState::Start) {}

ServerStateManager::~ServerStateManager() = default;

bool ServerStateManager::RouteServerRequestToActiveServer(uint32_t, CClientAccessContext const&, uint16_t,
                                                          CBinaryInput&)
{
    return false;
}
