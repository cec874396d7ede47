#pragma once

// Tag Data Log Get Updates (type 56): the messages of a tag's data log
// after the last one the client holds. Request: tag name; u32 sequence
// number. Reply: success block; when successful the data log.
#include <cstdint>

#include "ClientReqTag.h"
#include "TagDataLog.h"

class SERVER_API ClientReqTagDataLogGetUpdates : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagDataLogGetUpdates;
    static constexpr uint32_t MaxBodySize = 65536;

    explicit ClientReqTagDataLogGetUpdates(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    uint32_t m_LastMessageSequenceNumber = 0;
    CTagDataLog m_DataLog;
};
