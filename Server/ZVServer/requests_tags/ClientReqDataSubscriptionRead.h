#pragma once

// Data Subscription Read (type 53): the client's changes to one of its
// link's live-data subscriptions (u32 id, then the subscription request),
// answered with the values that changed since the previous read of that
// subscription. The first read of an id creates the subscription.
#include <cstdint>

class CDataSubscriptionServer;

#include "ClientReq.h"

class SERVER_API CClientReqDataSubscriptionRead : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_DataSubscriptionRead;
    // Largest body the link accepts.
    static constexpr uint32_t MaxBodySize = 1u << 20;
    // From this link log level the tag database logs each item read.
    static constexpr int DetailLogLevel = 2;

    explicit CClientReqDataSubscriptionRead(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    // The link's subscription; it lives as long as the link, which runs this
    // request on its own thread.
    CDataSubscriptionServer* m_pSubscription = nullptr;
};
