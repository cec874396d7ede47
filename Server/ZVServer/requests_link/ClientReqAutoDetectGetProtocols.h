#pragma once

// Auto Detect Get Protocols (type 44): the detectors and protocols the
// drivers offer, in the client's language. Request: empty. Reply: the
// catalogue at the link version.
#include <cstdint>

#include "ClientReq.h"
#include "AutoDetectProtocols.h"

class SERVER_API CClientReqAutoDetectGetProtocols : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_AutoDetectGetProtocols;
    static constexpr uint32_t MaxBodySize = 256;

    explicit CClientReqAutoDetectGetProtocols(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    CAutoDetectProtocols m_Protocols;
};
