#pragma once

// Tag Database Table Write Metadata (type 77): a new column set for a
// database table tag and its SQL table. Request: tag name; the metadata (at
// most 255 columns). Reply: the success block.
#include <cstdint>

#include "ClientReqTag.h"
#include "DatabaseTableMetadata.h"

class SERVER_API ClientReqTagDataTableWriteMetadata : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagDataTableWriteMetadata;
    static constexpr uint32_t MaxBodySize = 65536;

    explicit ClientReqTagDataTableWriteMetadata(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    DatabaseTableMetadata m_Metadata;
};
