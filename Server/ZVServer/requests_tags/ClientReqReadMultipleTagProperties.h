#pragma once

// Read Multiple Tag Properties (type 33): for a batch of tags, the metadata
// and (attribute bit 0x08) the current values of a set of numeric property
// ids. Request: attributes (u8), tag count (u32), the tag names, property
// count (u32), the ids as one block of u32s. Reply: the tag count, then per
// tag a success flag and, when true, its property list. A tag that cannot be
// read fails alone, without a message.
//
// Every tag adds an entry per id, so the reply grows with tags times ids; a
// request asking for more than MaxPropertyEntries entries is refused while
// reading, and each tag's list goes into the reply as soon as it is read.
#include <cstdint>
#include <string>
#include <vector>

#include "ClientReq.h"
#include "TagPropertyList.h"

class SERVER_API CClientReqReadMultipleTagProperties : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_ReadMultipleTagProperties;
    static constexpr uint32_t MaxBodySize = 1u << 20;
    // Tags a request may name: the count is below this.
    static constexpr uint32_t MaxTags = 65536;
    // Property ids a request may ask for.
    static constexpr uint32_t MaxProperties = 1024;
    static constexpr unsigned MaxTagNameLength = 254;
    // Tags times ids a request may ask for: a reply of some tens of MB.
    static constexpr uint64_t MaxPropertyEntries = 262144;

    explicit CClientReqReadMultipleTagProperties(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    CTagPropertyList::PropertyAttributes m_Attributes = CTagPropertyList::AttributeValue;
    std::vector<std::string> m_TagNames;
    std::vector<uint32_t> m_PropertyIds;
};
