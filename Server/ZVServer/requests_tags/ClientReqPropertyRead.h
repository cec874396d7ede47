#pragma once

// Property Read (type 29): the value, quality and time of a batch of
// properties that the client located before (Property Find), named by their
// numeric locations. Reply: the count, then per location in request order a
// status byte and, for status 0, value, quality and timestamp. A location
// that cannot be used or read fails alone, with its status.
#include <cstdint>
#include <vector>

#include "ClientReq.h"
#include "ClientTagPropertyLocation.h"
#include "ValueQualityTimestampStatus.h"

class SERVER_API CClientReqPropertyRead : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_PropertyRead;
    static constexpr uint32_t MaxBodySize = 1u << 20;
    // Locations a request may hold: the count is below this.
    static constexpr uint32_t MaxLocations = 65536;

    explicit CClientReqPropertyRead(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    std::vector<ClientTagPropertyLocation> m_Locations;
    // One per location; a location that failed to load keeps the load's
    // status and is not read.
    std::vector<CValueQualityTimestampStatus> m_Results;
};
