#pragma once

// Alarm Get New Active (type 85): the enabled, unacknowledged alarms the
// client may see that became active after the sequence number it sends and
// pass its filter, with the sequence number to send next time.
#include <cstdint>

#include "AlarmFilter.h"
#include "AlarmNewlyActiveReport.h"
#include "ClientReq.h"

class SERVER_API CClientReqAlarmGetNewActive : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_AlarmGetNewActive;
    // Largest body the link accepts.
    static constexpr uint32_t MaxBodySize = 65536;

    explicit CClientReqAlarmGetNewActive(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    uint32_t m_LastSequenceNumber = 0;
    CAlarmFilter m_Filter;
    AlarmNewlyActiveReport m_Report;
};
