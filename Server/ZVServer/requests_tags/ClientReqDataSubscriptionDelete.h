#pragma once

// Data Subscription Delete (type 54): u32 subscription id; the reply is a
// bool, true when the link had that subscription.
#include <cstdint>

#include "ClientReq.h"

class SERVER_API CClientReqDataSubscriptionDelete : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_DataSubscriptionDelete;

    explicit CClientReqDataSubscriptionDelete(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    uint32_t m_SubscriptionId = 0;
    bool m_bDeleted = false;
};
