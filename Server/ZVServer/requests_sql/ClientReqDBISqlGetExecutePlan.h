#pragma once

// SQL Get Execute Plan (type 18): the plan of a prepared statement of the
// link as text; found false and an empty text for an unknown id.
#include <cstdint>

#include "ClientReq.h"
#include "TextOutputString.h"

class SERVER_API CClientReqDBISqlGetExecutePlan : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_DBISqlGetExecutePlan;

    explicit CClientReqDBISqlGetExecutePlan(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    uint32_t m_CommandId = 0;
    bool m_bFound = false;
    CTextOutputString m_Plan;
};
