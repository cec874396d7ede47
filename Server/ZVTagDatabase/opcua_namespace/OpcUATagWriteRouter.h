#pragma once

// Where the tag namespace sends a value write that this server does not run
// itself: the standby of a redundant pair, whose database does not run,
// passes it to the main server. The router decides per write; a write it
// does not take goes to the tag database as usual.
#include <string>

#include "TagRequestCallback.h"

class CClientAccessContext;
class CValue;

class OpcUATagWriteRouter {
public:
    // True when the write command (with its one argument) was passed on;
    // exactly one completion then reaches the callback with the argument,
    // carrying the completion code the command ended with where it ran.
    virtual bool RouteTagWrite(CClientAccessContext const& context, std::string const& fullName,
                               std::string const& command, CValue const& value, CTagRequestCallback* callback,
                               TagRequestCallbackArg const& argument) = 0;

protected:
    ~OpcUATagWriteRouter() = default;
};
