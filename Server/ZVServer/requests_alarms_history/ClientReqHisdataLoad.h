#pragma once

// Hisdata Load (type 52): replaces the whole history of one tag. Request:
// tag name (at most 254 characters), u8 value type (an elementary type),
// u32 count (at most 1,048,575), then per value the value, u16 quality and
// timestamp. The history is emptied, the values are appended in the order
// received and flushed at once, so that a read right after the reply sees
// them. The reply is empty.
//
// Replacing history needs the Configure right in the tag's user-rights zone
// (zone 0 for a name that is no tag). As the reply has no status, a refusal
// closes the link with the reason logged, and nothing is erased; so does a
// type that history cannot store.
#include <cstdint>
#include <string>
#include <vector>

#include "ClientReq.h"
#include "ElementaryType.h"

class SERVER_API CClientReqHisdataLoad : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_HisdataLoad;
    static constexpr unsigned MaxTagNameLength = 254;
    static constexpr uint32_t MaxValues = 1048575;
    // Largest body: the most values of a fixed-size type.
    static constexpr uint32_t MaxBodySize = 64u << 20;

    explicit CClientReqHisdataLoad(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    // Whether the client holds the Configure right in the tag's zone.
    bool MayReplaceHistory() const;

    std::string m_TagName;
    ElementaryType m_Type = ET_UNDEFINED;
    // The values as history records of the type, one after the other, with
    // their times; values that do not convert are left out (counted).
    std::vector<unsigned char> m_Records;
    std::vector<int64_t> m_Times;
    uint32_t m_nUnconverted = 0;
};
