#pragma once

// Tag Config Bulk Change (type 41): pastes configuration text into a folder
// (code 1) or replaces the whole configuration with it (code 2). Request:
// tag name (the folder), code (u8), the configuration version the text is
// written in (u32), the text's name (string), then the rest of the body is
// the text. The work is done while the body is read, since the text is the
// body; processing has nothing left to do. Reply: success block, the first
// new tag's name, from link version 48 the changes in linked folders.
#include <cstdint>
#include <string>

#include "ClientReqTag.h"
#include "LinkedTagChanges.h"

class SERVER_API ClientReqTagConfigBulkChange : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagConfigBulkChange;

    explicit ClientReqTagConfigBulkChange(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    uint8_t m_BulkCode = 1;
    uint32_t m_ContentVersion = 0;
    std::string m_ContentName;
    std::string m_ResultName;
    LinkedTagChanges m_LinkedChanges;
};
