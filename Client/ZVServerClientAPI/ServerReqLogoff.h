/*
 * Logs the user off with a request whose body is the base class's empty default.
 */
#pragma once

// User Logoff (type 58): empty request and reply.
#include "ServerReq.h"

class CLIENT_API CServerReqLogoff : public CServerReq {
public:
    static constexpr uint16_t Type = 58;

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "User Logoff"; }
    // Overridden because the base version would never mark the request complete.
    bool LoadReply(uint16_t, uint32_t, CBinaryInput&) override
    {
        m_bComplete = true;
        return true;
    }
};
