#pragma once

// Tag Get 61131 Watch Data (type 68): a copy of the global memory of the
// logic machine a program tag runs, for a debugging client. Request: tag
// name; include-constants flag. Reply: success block; when successful the
// global data (u32 allocated length, then those bytes) and, with the flag,
// the constant data in the same form.
#include <cstdint>

#include "ClientReqTag.h"
#include "MemoryBlock.h"

class SERVER_API ClientReqTagIEC61131GetWatchData : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagIEC61131GetWatchData;
    static constexpr uint32_t MaxBodySize = 65536;

    explicit ClientReqTagIEC61131GetWatchData(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    bool m_bIncludeConstants = false;
    CMemoryBlock m_GlobalData;
    CMemoryBlock m_ConstantData;
};
