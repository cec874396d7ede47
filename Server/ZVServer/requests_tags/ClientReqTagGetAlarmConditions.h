#pragma once

// Tag Get Alarm Conditions (type 37): the names of a tag's alarm conditions
// in the order of its data layout. Request: tag name. Reply: success block;
// u32 count and the names.
#include <cstdint>

#include "ClientReqTag.h"
#include <string>
#include <vector>

class SERVER_API ClientReqTagGetAlarmConditions : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagGetAlarmConditions;
    static constexpr uint32_t MaxBodySize = 65536;

    explicit ClientReqTagGetAlarmConditions(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    std::vector<std::string> m_Names;
};
