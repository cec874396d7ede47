#pragma once

// Alarm Get Summary (type 65): the state of one alarm condition of one tag.
// Request: tag name (at most 254 characters), condition name (at most 64).
// Reply: the tag database's messages, bool success, and on success the
// summary.
#include <cstdint>
#include <string>

#include "AlarmSummary.h"
#include "ClientReq.h"
#include "OutputLog.h"

class SERVER_API CClientReqAlarmGetSummary : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_AlarmGetSummary;
    static constexpr unsigned MaxTagNameLength = 254;
    static constexpr unsigned MaxConditionNameLength = 64;
    // From this link log level the request is logged.
    static constexpr int RequestLogLevel = 3;

    explicit CClientReqAlarmGetSummary(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    std::string m_TagName;
    std::string m_ConditionName;
    COutputLogToRawList m_Errors;
    bool m_bResult = false;
    CAlarmSummary m_Summary;
};
