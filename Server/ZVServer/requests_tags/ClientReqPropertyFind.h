#pragma once

// Property Find (type 28): numeric locations and metadata for property
// names, for reading them later with Property Read. Request: u32 count
// (below MaxNames); the names. Reply: the count; per name found (bool) and,
// when found, location, field type, tag name and write command (both set
// only for a tag's canonical field) and an extra value (the {MinScale,
// MaxScale} range of an LREAL canonical field).
#include <cstdint>
#include <string>
#include <vector>

#include "ClientReq.h"
#include "ClientTagPropertyLocation.h"
#include "TagFieldType.h"
#include "Value.h"

class SERVER_API CClientReqPropertyFind : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_PropertyFind;
    static constexpr uint32_t MaxBodySize = 1u << 20;
    // Names a request may hold: the count is below this.
    static constexpr uint32_t MaxNames = 65536;
    static constexpr unsigned MaxNameLength = 254;

    struct ReturnProperty {
        bool m_bFound = false;
        ClientTagPropertyLocation m_Location;
        CTagFieldType m_FieldType;
        std::string m_TagName;
        std::string m_WriteCommand;
        CValue m_ExtraValue;
    };

    explicit CClientReqPropertyFind(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    // The count and the names of a Property Find or Find and Read body.
    static void ReadPropertyNames(CBinaryInput& in, std::vector<std::string>& names);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    std::vector<std::string> m_Names;
    std::vector<ReturnProperty> m_Results;
};
