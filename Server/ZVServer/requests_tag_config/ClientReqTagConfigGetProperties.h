#pragma once

// Tag Get Config Properties (type 26): a tag's configuration properties in
// the client's language. Request: tag name. Reply: success block, the
// property set, the tag type's help link, from link version 11 the tag's
// configuration summary.
#include <string>

#include "ClientReqTag.h"
#include "PropertySet.h"
#include "TagConfigSummary.h"

class SERVER_API ClientReqTagConfigGetProperties : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagConfigGetProperties;

    explicit ClientReqTagConfigGetProperties(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    CPropertySet m_Properties;
    std::string m_HelpLink;
    CTagConfigSummary m_Summary;
};
