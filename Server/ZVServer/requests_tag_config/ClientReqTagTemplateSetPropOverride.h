#pragma once

// Tag Template Set Prop Override (type 80): makes a property of a tag in a
// folder linked to a template local to the tag (flag true) or follow the
// template again (false). Request: tag name, property name (at most 32),
// flag. Reply: success block, the property's resulting value.
#include <string>

#include "ClientReqTag.h"
#include "Value.h"

class SERVER_API ClientReqTagTemplateSetPropOverride : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagTemplateSetPropOverride;

    explicit ClientReqTagTemplateSetPropOverride(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    std::string m_PropertyName;
    bool m_bOverride = false;
    CValue m_Value;
};
