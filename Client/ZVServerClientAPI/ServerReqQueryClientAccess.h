#pragma once

// Query Client Access (type 70): the server's description of what this
// client may do.
#include <string>

#include "ServerReq.h"

class CLIENT_API CServerReqQueryClientAccess : public CServerReq {
public:
    static constexpr uint16_t Type = 70;

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "Query Client Access"; }
    bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in) override;

    std::string const& GetClientAccess() const { return m_ClientAccess; }

private:
    std::string m_ClientAccess;
};
