#pragma once

// Alarm Event Get Updates (type 39): one poll of one of the link's
// alarm/event subscriptions. Request: u32 subscription id, bool refresh,
// bool new filter (then the filter), bool has attributes (then the selected
// attributes). Reply: the alarm conditions that changed since the previous
// poll (all of them again after a refresh or a new filter), then the simple
// and tracking events queued since, which leave the queue.
#include <cstdint>
#include <memory>

#include "ClientReq.h"

class CAlarmEventSubscription;
class CAlarmFilter;
class CAlarmSelectedAttributes;

class SERVER_API CClientReqAlarmEventGetUpdates : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_AlarmEventGetUpdates;
    // Largest body the link accepts.
    static constexpr uint32_t MaxBodySize = 65536;
    // From this link log level the request is logged, and from the next one
    // the conditions and events it sends.
    static constexpr int RequestLogLevel = 3;
    static constexpr int DetailLogLevel = 4;

    explicit CClientReqAlarmEventGetUpdates(CClientLink* link);
    ~CClientReqAlarmEventGetUpdates() override;
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    // Under the subscription's lock: the cache, then the event queue, which
    // is emptied, into the reply.
    void SaveUpdates(CAlarmEventSubscription& subscription);

    uint32_t m_SubscriptionId = 0;
    bool m_bRefresh = false;
    std::unique_ptr<CAlarmFilter> m_pFilter;
    std::unique_ptr<CAlarmSelectedAttributes> m_pAttributes;
};
