#pragma once

// SQL Get Metadata (type 49): the catalog of the tag database's SQL data
// sources, unless the client's cached copy (link version and the list's
// timestamp) is still current; then only the byte false.
#include <cstdint>

#include "ClientReq.h"
#include "ZVTimestamp.h"

class SERVER_API CClientReqSqlGetMetadata : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_SqlGetMetadata;

    explicit CClientReqSqlGetMetadata(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    bool m_bHasCache = false;
    uint16_t m_CachedLinkVersion = 0;
    CZVTimestamp m_CachedTimestamp;
};
