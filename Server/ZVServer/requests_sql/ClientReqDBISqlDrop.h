#pragma once

// SQL Drop (type 17): forgets a prepared statement of the link; the reply
// says whether the link held one with that id.
#include <cstdint>

#include "ClientReq.h"

class SERVER_API CClientReqDBISqlDrop : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_DBISqlDrop;

    explicit CClientReqDBISqlDrop(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    uint32_t m_CommandId = 0;
    bool m_bDropped = false;
};
