#pragma once

// Auto Detect Query Progress (type 47): the state of the link's detection.
// Request: empty. Reply: u8 state (0 not running, 1 running, 2 complete);
// text; i32 total; i32 progress; in state 2 the detected devices (u32
// count and strings) and the configuration text.
#include <cstdint>
#include <list>
#include <string>

#include "ClientReq.h"
#include "TextOutputString.h"

class SERVER_API CClientReqAutoDetectQueryState : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_AutoDetectQueryState;
    static constexpr uint32_t MaxBodySize = 256;

    explicit CClientReqAutoDetectQueryState(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    uint8_t m_State = 0;
    std::string m_Text;
    int m_Total = 0;
    int m_Progress = 0;
    std::list<std::string> m_Devices;
    CTextOutputString m_Configuration;
};
