#pragma once

// What users of requests see of a server link: its version and features,
// the actor id for acknowledging alarms, and where requests go.
#include <cstdint>
#include <string>

#include "ZVServerClientAPIExport.h"

class CServerReq;

class CLIENT_API ClientServerLinkInterface {
public:
    virtual ~ClientServerLinkInterface();
    virtual uint16_t GetServerLinkVersion() const = 0;
    virtual bool SupportsFeature(unsigned test) const = 0;
    virtual void GetAlarmActorID(std::string& text) const = 0;
    // The link owns the request from then on.
    virtual bool StartServerRequest(CServerReq* req) = 0;
};
