#pragma once

// DBI GetState (type 6): the server's redundancy state and, when asked for,
// the summary of its tag database.
#include "ServerReq.h"
#include "ServerState.h"
#include "TagDatabaseSummary.h"

class CLIENT_API CServerReqDBIGetState : public CServerReq {
public:
    static constexpr uint16_t Type = 6;

    explicit CServerReqDBIGetState(bool withSummary) : m_bWithSummary(withSummary) {}

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "DBI GetState"; }
    bool SaveRequest(uint16_t linkVersion, CBinaryOutput& out) override;
    bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in) override;

    ServerState const& GetServerState() const { return m_State; }
    TagDatabaseSummary const& GetSummary() const { return m_Summary; }

private:
    bool m_bWithSummary;
    ServerState m_State;
    TagDatabaseSummary m_Summary;
};
