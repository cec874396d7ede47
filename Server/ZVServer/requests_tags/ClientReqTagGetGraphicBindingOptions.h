#pragma once

// Tag Get Graphic Binding Options (type 67): how a tag can be bound into a
// graphic page, its name given relative to a reference tag. Request: tag
// name; reference tag name. Reply: success block; the options.
#include <cstdint>

#include "ClientReqTag.h"
#include "TagGraphicBindingOptions.h"
#include <string>

class SERVER_API ClientReqTagGetGraphicBindingOptions : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagGetGraphicBindingOptions;
    static constexpr uint32_t MaxBodySize = 65536;

    explicit ClientReqTagGetGraphicBindingOptions(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    std::string m_ReferenceTagName;
    CTagGraphicBindingOptions m_Options;
};
