#pragma once

// Auto Detect Get Com Ports (type 45): the host's serial ports. Request:
// empty. Reply: u32 count, then each port's display text.
#include <cstdint>

#include "ClientReq.h"
#include "TagPropertyEnumeration.h"

class SERVER_API CClientReqAutoDetectGetComPorts : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_AutoDetectGetComPorts;
    static constexpr uint32_t MaxBodySize = 256;

    explicit CClientReqAutoDetectGetComPorts(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    CTagPropertyEnumeration m_Ports;
};
