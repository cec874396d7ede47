#pragma once

// Get Metadata (type 21): the driver and tag types a client caches. The
// request says whether the client has a copy and, if so, the link version
// and server start time it was made at; an unchanged copy is answered with
// false alone, otherwise true, the link version, the start time and the
// metadata in the client's language.
#include <cstdint>

#include "DataFormatSettings.h"
#include "ZVTimestamp.h"
#include "ClientReq.h"

class SERVER_API CClientReqGetMetadata : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_GetMetadata;

    explicit CClientReqGetMetadata(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    bool m_bCached = false;
    uint16_t m_CachedVersion = 0;
    CZVTimestamp m_CachedStartTime;
    bool m_bSend = false;
    CZVTimestamp m_StartTime;
    CDataFormatSettings m_ClientSettings;
};
