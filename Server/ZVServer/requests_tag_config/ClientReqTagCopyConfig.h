#pragma once

// Tag Copy Config (type 24): a tag and everything below it in the
// configuration text form. Request: tag name, above link version 46 the
// include-data flag (adds each tag's saved run-time data), from 54 the
// configuration version the client reads. The text is written at the smaller
// of that version and the database's own; a client that sends none gets the
// database's. Reply: success block, the text, from link version 11 the
// configuration summary.
#include <cstdint>

#include "ClientReqTag.h"
#include "TagConfigSummary.h"
#include "TextOutputString.h"

class SERVER_API ClientReqTagCopyConfig : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagCopyConfig;

    explicit ClientReqTagCopyConfig(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    uint32_t m_RequestedVersion;
    bool m_bIncludeData = false;
    CTextOutputString m_Text;
    CTagConfigSummary m_Summary;
};
