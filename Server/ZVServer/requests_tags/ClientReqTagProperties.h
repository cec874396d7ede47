#pragma once

// Tag Properties (type 31): one tag's properties by numeric id. Request: tag
// name; the kind (u8); for kinds 2 and 3 a u32 count (below 65,536) and the
// ids as one block of u32s. Reply: success block and, only when successful,
//   kind 1: the tag's property list (ids, types and metadata);
//   kind 2: u32 count and the current value of each id;
//   kind 3: u32 count and the name of each id.
// Any other kind is refused while reading.
#include <cstdint>
#include <string>
#include <vector>

#include "ClientReqTag.h"
#include "TagPropertyList.h"
#include "Value.h"

class SERVER_API ClientReqTagProperties : public ClientReqTag {
public:
    static ClientRequestMetadata const g_ReqMetadata_TagProperties;
    static constexpr uint32_t MaxBodySize = 1u << 20;
    // Ids a request may hold: the count is below this.
    static constexpr uint32_t MaxProperties = 65536;

    enum RequestKind : uint8_t {
        KindQueryProperties = 1,
        KindGetValues = 2,
        KindLookupNames = 3,
    };

    explicit ClientReqTagProperties(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    uint8_t m_Kind = 0;
    std::vector<uint32_t> m_Ids;
    std::vector<CValue> m_Values;
    std::vector<std::string> m_Names;
    CTagPropertyList m_Properties {static_cast<CTagPropertyList::PropertyAttributes>(5)};
};
