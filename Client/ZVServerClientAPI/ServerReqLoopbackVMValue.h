#pragma once

// Loopback VM Value (type 59): values in the value encoding of the link
// version, sent back by the server. The reply is read value by value until
// the first one that differs from what was sent; the count of equal values
// before it is kept. A value that cannot be decoded fails the reply.
#include <vector>

#include "ServerReq.h"
#include "Value.h"

class CLIENT_API CServerReqLoopbackVMValue : public CServerReq {
public:
    static constexpr uint16_t Type = 59;

    CServerReqLoopbackVMValue(uint32_t count, CValue const* values);

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "Loopback VM Value"; }
    bool SaveRequest(uint16_t linkVersion, CBinaryOutput& out) override;
    bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in) override;

    // Values of the reply equal to those sent, before the first that was not.
    uint32_t GetEqualCount() const { return m_EqualCount; }
    bool AllEqual() const { return m_bAllEqual; }

private:
    std::vector<CValue> m_Values;
    uint32_t m_EqualCount = 0;
    bool m_bAllEqual = false;
};
