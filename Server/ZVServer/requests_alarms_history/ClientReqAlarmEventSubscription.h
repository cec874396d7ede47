#pragma once

// Alarm Event Subscription (type 40): u32 subscription id and u8 action on
// one of the link's alarm/event subscriptions: 1 deletes it (reply: whether
// it existed), 2 activates it, any other value deactivates it (reply: true).
// An inactive subscription collects no events.
#include <cstdint>

#include "ClientReq.h"

class SERVER_API CClientReqAlarmEventSubscription : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_AlarmEventSubscription;
    static constexpr uint8_t ActionDelete = 1;
    static constexpr uint8_t ActionActivate = 2;

    explicit CClientReqAlarmEventSubscription(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    uint32_t m_SubscriptionId = 0;
    uint8_t m_Action = 0;
    bool m_bResult = false;
};
