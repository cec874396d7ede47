#pragma once

// Query Client Access (type 70): empty request; the reply is one string,
// the link's user name on the first line and its printed rights on the
// second ("World=Refresh+Write, ZoneB=Force").
#include <cstdint>
#include <string>

#include "ClientReq.h"

class SERVER_API CClientReqQueryClientAccess : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_QueryClientAccess;

    explicit CClientReqQueryClientAccess(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    std::string m_Access;
};
