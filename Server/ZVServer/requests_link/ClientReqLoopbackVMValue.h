#pragma once

// Loopback VM Values (type 59): a u32 count and that many values in the
// value encoding at the link version; the reply saves them back.
#include <cstdint>
#include <vector>

#include "ClientReq.h"
#include "Value.h"

class SERVER_API CClientReqLoopbackVMValue : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_LoopbackVMValue;
    // Counts from this one on are refused ("too many values").
    static constexpr uint32_t MaxValues = 65536;

    explicit CClientReqLoopbackVMValue(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    std::vector<CValue> m_Values;
};
