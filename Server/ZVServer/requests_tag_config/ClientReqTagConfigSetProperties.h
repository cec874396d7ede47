#pragma once

// Tag Set Properties (type 27): sets configuration properties of one tag.
// Request: tag name, property count (i32, 0 to 512), then that many pairs
// of property name (at most 32 characters) and value. Reply: the success
// block alone. A count of 0 reaches no database operation and answers
// success false without messages.
#include <cstdint>
#include <string>
#include <vector>

#include "ClientReqTag.h"
#include "Value.h"

class SERVER_API ClientReqTagConfigSetProperties : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagConfigSetProperties;
    // The most properties one request may set.
    static constexpr int32_t MaxProperties = 512;

    explicit ClientReqTagConfigSetProperties(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    int32_t m_PropertyCount = 0;
    std::vector<std::string> m_Names;
    std::vector<CValue> m_Values;
};
