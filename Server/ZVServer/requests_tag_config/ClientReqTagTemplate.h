#pragma once

// Tag Template (type 79): template operations on a folder. Request: tag name
// (the folder), operation (u8), template name (at most 254). Operations:
// 1 make the folder a template folder, 2 make it a normal folder, 3 link it
// to the named template folder, 4 unlink it. Reply: the success block alone.
// Any other operation is a protocol error: the link closes with the reason
// logged.
#include <cstdint>
#include <string>

#include "ClientReqTag.h"

class SERVER_API ClientReqTagTemplate : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagTemplate;

    explicit ClientReqTagTemplate(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    uint8_t m_Operation = 0;
    std::string m_TemplateName;
};
