#pragma once

// Tag Get References (type 71): the places in the configuration that refer
// to a tag. Request: tag name. Reply: success block; the reference list.
#include <cstdint>

#include "ClientReqTag.h"
#include "TagCrossReferenceList.h"

class SERVER_API ClientReqTagGetReferences : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagGetReferences;
    static constexpr uint32_t MaxBodySize = 65536;

    explicit ClientReqTagGetReferences(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    CTagCrossReferenceList m_References;
};
