#pragma once

// Property Check Browse Position (type 32): whether a position names what
// the mask asks about. Request: mask (u8); position. Reply: valid (bool),
// true when any test of the mask holds: 0x01 the root or a folder, 0x02 a
// tag that is no folder, 0x04 a property.
#include <cstdint>
#include <string>

#include "ClientReq.h"

class SERVER_API CClientReqPropertyCheckBrowsePosition : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_PropertyCheckBrowsePosition;
    static constexpr uint32_t MaxBodySize = 65536;
    static constexpr uint8_t CheckFolder = 0x01;
    static constexpr uint8_t CheckTag = 0x02;
    static constexpr uint8_t CheckProperty = 0x04;

    explicit CClientReqPropertyCheckBrowsePosition(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    uint8_t m_CheckMask = 0;
    std::string m_Position;
    bool m_bValid = false;
};
