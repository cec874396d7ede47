#pragma once

// Server to Server Query State Manager (type 82): an empty request from an
// authenticated partner server; the reply is this server's redundancy state.
#include <cstdint>

#include "ClientReq.h"
#include "ServerState.h"

class SERVER_API ClientReqServerToServerQueryStateManager : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_ServerToServerQueryStateManager;

    explicit ClientReqServerToServerQueryStateManager(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    ServerState m_State;
};
