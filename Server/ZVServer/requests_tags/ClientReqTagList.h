#pragma once

// Tag List (type 22): the children of a folder with their type names.
// Request: the folder's name. Reply: success block; the list (empty when the
// tag is missing or not a folder).
#include <cstdint>

#include "ClientReqTag.h"
#include "TagList.h"

class SERVER_API ClientReqTagList : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagList;
    static constexpr uint32_t MaxBodySize = 65536;

    explicit ClientReqTagList(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    CTagList m_List;
};
