#pragma once

// Tag Database Table Read Metadata (type 76): the columns of a database
// table tag. Request: tag name. Reply: success block; when successful the
// table's metadata.
#include <cstdint>

#include "ClientReqTag.h"
#include "DatabaseTableMetadata.h"

class SERVER_API ClientReqTagDatabaseTableReadMetadata : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagDatabaseTableReadMetadata;
    static constexpr uint32_t MaxBodySize = 65536;

    explicit ClientReqTagDatabaseTableReadMetadata(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    DatabaseTableMetadata m_Metadata;
};
