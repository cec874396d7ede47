#pragma once

// Hisdata Validate Names (type 50): resolves tag names to the ids of their
// history. Request: a list of at most 65,535 names of at most 254
// characters. Reply: u32 count, then per name in request order result 0
// with the history id, data type and scale of a tag that keeps history, or
// result 1 for any other name.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "ClientReq.h"
#include "HisdataValidateNameReply.h"

class SERVER_API CClientReqHisdataValidateName : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_HisdataValidateName;
    static constexpr unsigned MaxNames = 65535;
    static constexpr unsigned MaxNameLength = 254;
    // Largest body the link accepts: a list near MaxNames must use short
    // names.
    static constexpr uint32_t MaxBodySize = 65536;

    explicit CClientReqHisdataValidateName(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    std::list<std::string> m_Names;
    std::vector<CHisdataValidateNameReply> m_Replies;
};
