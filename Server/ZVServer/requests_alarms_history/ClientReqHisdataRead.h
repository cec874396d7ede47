#pragma once

// Hisdata Read (type 51): history reads in the manner of classic HDA reads.
// Request: u32 count (at most 4,095), then the read requests. Reply: u32
// count, then per request in order its u32 call index, bool valid (false
// when its history id has no table) and, when valid, the u32 number of
// records available, the u32 number sent and the records: newest first for
// a reverse read, else oldest first.
#include <cstdint>
#include <memory>
#include <vector>

#include "ClientReq.h"
#include "HisdataReadRequest.h"

class HistoricDataReadProcessor;

class SERVER_API CClientReqHisdataRead : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_HisdataRead;
    static constexpr uint32_t MaxReadRequests = 4095;
    // Largest body the link accepts.
    static constexpr uint32_t MaxBodySize = 1u << 20;

    explicit CClientReqHisdataRead(CClientLink* link);
    ~CClientReqHisdataRead() override;
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    std::vector<CHisdataReadRequest> m_Requests;
    std::vector<std::unique_ptr<HistoricDataReadProcessor>> m_Processors;
};
