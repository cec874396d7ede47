#pragma once

// Tag Get Status (type 35): the status lines of a tag, or with an empty tag
// name the server's own: version, host names, operating system, location
// and the counters of the database and the server. Reply: success block;
// the report. The server's report never sets the success flag.
#include <cstdint>

#include "ClientReqTag.h"
#include "TagStatusReport.h"

class SERVER_API ClientReqTagGetStatus : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagGetStatus;
    static constexpr uint32_t MaxBodySize = 65536;

    explicit ClientReqTagGetStatus(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    void GetServerStatus();

    CTagStatusReport m_Report;
};
