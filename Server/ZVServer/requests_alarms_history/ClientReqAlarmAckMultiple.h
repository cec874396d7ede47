#pragma once

// Alarm Ack Multiple (type 72): acknowledges a list of alarm conditions,
// strictly one after the other: the next is started when the previous one's
// tag task has completed it. One reply lists each item's completion code and
// error text in request order; a failing item does not stop the others. An
// empty list is answered at once. Every item is recorded in the name of the
// user logged on to the link.
#include <cstddef>
#include <cstdint>
#include <string>

#include "AlarmConditionList.h"
#include "ClientReq.h"

class SERVER_API CClientReqAlarmAckMultiple : public CClientReqAsync {
public:
    static ClientRequestMetadata const g_ReqMetadata_AlarmAckMultiple;
    // Largest body the link accepts; the item count has its own cap when
    // the list is read.
    static constexpr uint32_t MaxBodySize = 1u << 20;
    // From this link log level each acknowledgement is logged.
    static constexpr int RequestLogLevel = 3;

    explicit CClientReqAlarmAckMultiple(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;
    bool BuildUnansweredRoutedReply(uint8_t completionCode, std::string const& text) override;
    bool SetAsyncReply(std::string const& tagName, uint8_t completionCode, std::string const& errorText,
                       TaskQueueReq* request) override;

private:
    // Starts the acknowledgement of the current item.
    void AcknowledgeCurrent();

    CAlarmConditionList m_Conditions;
    size_t m_nCurrent = 0;
    bool m_bAlarmChanged = false;
};
