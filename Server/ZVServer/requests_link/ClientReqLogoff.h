#pragma once

// User Logoff (type 58): logs the link's user off (nothing happens when no
// user is logged on). Empty request, empty reply.
#include <cstdint>

#include "ClientReq.h"

class SERVER_API CClientReqLogoff : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_Logoff;

    explicit CClientReqLogoff(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;
};
