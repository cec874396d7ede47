#pragma once

// The redundancy state manager as the native links see it: the server's
// state and fail-over partner for the Negotiate reply, and the offer of each
// request to be routed to the main server. A single server keeps state Start
// until the manager's thread runs, has no partner and routes nothing.
#include <cstdint>
#include <string>

#include "ServerState.h"
#include "ZVServerExport.h"

class CBinaryInput;
class CClientAccessContext;
class CServer;

class SERVER_API ServerStateManager {
public:
    explicit ServerStateManager(CServer* server);
    ~ServerStateManager();
    ServerStateManager(ServerStateManager const&) = delete;
    ServerStateManager& operator=(ServerStateManager const&) = delete;

    ServerState GetState() const { return m_State; }
    std::string const& GetFailOverServerName() const { return m_FailOverServerName; }
    std::string const& GetFailOverServerPort() const { return m_FailOverServerPort; }

    // True when the manager takes the request to route it to the main server
    // (the reply then arrives as a routed-reply link message). A server
    // without a main partner takes none.
    bool RouteServerRequestToActiveServer(uint32_t linkId, CClientAccessContext const& context, uint16_t type,
                                          CBinaryInput& body);

private:
    CServer* m_pServer;
    ServerState m_State;
    std::string m_FailOverServerName;
    std::string m_FailOverServerPort;
};
