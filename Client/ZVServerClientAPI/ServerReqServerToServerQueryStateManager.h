#pragma once

// Server to Server Query State Manager (type 82): an empty request; the
// reply is the partner's redundancy state. The caller's value (a transfer
// number, or 0 for a status poll) stays with the request.
#include <cstdint>

#include "ServerReq.h"
#include "ServerState.h"

class CLIENT_API ServerReqServerToServerQueryStateManager : public CServerReq {
public:
    static constexpr uint16_t Type = 82;

    explicit ServerReqServerToServerQueryStateManager(uint32_t callerValue) : CServerReq(callerValue) {}

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "Server to Server Query State Manager"; }
    bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in) override;

    ServerState const& GetRemoteServerState() const { return m_RemoteState; }

private:
    ServerState m_RemoteState;
};
