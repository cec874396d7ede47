#pragma once

// DBI Get State (type 6): bool, whether the summary is wanted. Reply: the
// server's redundancy state, then (when asked) the summary of the tag
// database's and the server's counters.
#include <cstdint>

#include "ServerState.h"
#include "TagDatabaseSummary.h"
#include "ClientReq.h"

class SERVER_API CClientReqDBIGetState : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_DBIGetState;

    explicit CClientReqDBIGetState(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    bool m_bIncludeSummary = false;
    ServerState m_State;
    TagDatabaseSummary m_Summary;
};
