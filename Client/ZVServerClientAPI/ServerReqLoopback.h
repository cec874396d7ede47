#pragma once

// Loopback (type 3): size random bytes that the server sends back unchanged.
// The reply loads only when every byte matches.
#include <vector>

#include "ServerReq.h"

class CLIENT_API CServerReqLoopback : public CServerReq {
public:
    static constexpr uint16_t Type = 3;

    explicit CServerReqLoopback(uint32_t size);

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "Loopback"; }
    bool SaveRequest(uint16_t linkVersion, CBinaryOutput& out) override;
    bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in) override;

    std::vector<uint8_t> const& GetData() const { return m_Data; }

private:
    std::vector<uint8_t> m_Data;
};
