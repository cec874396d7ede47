#pragma once

// Property Find and Read (type 60): values of properties named by their
// dotted names, in one step. Request: as Property Find. Reply: the count;
// per name a value, quality, time and status as Property Read gives them,
// with status '!' for a name that names no property.
#include <cstdint>
#include <string>
#include <vector>

#include "ClientReq.h"
#include "ValueQualityTimestampStatus.h"

class SERVER_API CClientReqPropertyFindAndRead : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_PropertyFindAndRead;
    static constexpr uint32_t MaxBodySize = 1u << 20;
    // The status of a name that names no property.
    static constexpr uint8_t StatusNotFound = '!';

    explicit CClientReqPropertyFindAndRead(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    std::vector<std::string> m_Names;
    std::vector<CValueQualityTimestampStatus> m_Results;
};
