#pragma once

// Loopback (type 3): the body is opaque bytes, echoed unchanged.
#include <cstdint>
#include <vector>

#include "ClientReq.h"

class SERVER_API CClientReqLoopback : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_Loopback;

    explicit CClientReqLoopback(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    // Reads in pieces of 1, 3, 7, 15, ... bytes, so that every piece size of
    // the stream's reader is exercised.
    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    std::vector<uint8_t> m_Data;
};
