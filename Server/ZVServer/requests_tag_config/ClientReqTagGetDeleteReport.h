#pragma once

// Tag Get Delete Report (type 73): what deleting a tag would remove.
// Request: tag name. Reply: success block; the report text.
#include <cstdint>

#include "ClientReqTag.h"
#include "TextOutputString.h"

class SERVER_API ClientReqTagGetDeleteReport : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagGetDeleteReport;
    static constexpr uint32_t MaxBodySize = 65536;

    explicit ClientReqTagGetDeleteReport(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    CTextOutputString m_Report;
};
