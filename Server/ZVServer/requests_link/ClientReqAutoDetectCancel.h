#pragma once

// Auto Detect Cancel (type 48): cancels and drops the link's detection.
// Request: empty. Reply: bool, true when there was one.
#include <cstdint>

#include "ClientReq.h"

class SERVER_API CClientReqAutoDetectCancel : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_AutoDetectCancel;
    static constexpr uint32_t MaxBodySize = 256;

    explicit CClientReqAutoDetectCancel(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    bool m_bExisted = false;
};
