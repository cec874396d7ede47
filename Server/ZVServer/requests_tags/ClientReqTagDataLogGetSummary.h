#pragma once

// Tag Data Log Get Summary (type 55): the summary of a tag's data log and
// the sequence number of its last message. Request: tag name. Reply:
// success block; when successful the summary and the number (u32).
#include <cstdint>
#include <string>

#include "ClientReqTag.h"

class SERVER_API ClientReqTagDataLogGetSummary : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagDataLogGetSummary;
    static constexpr uint32_t MaxBodySize = 65536;

    explicit ClientReqTagDataLogGetSummary(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    std::string m_Summary;
    unsigned m_LastMessageSequenceNumber = 0;
};
