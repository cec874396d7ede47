#pragma once

// Starts a server object in this process as the host starts it: on the
// folder root, from the new-installation configuration in the folder
// defaults (see OpcUaBenchTags.h), with the OPC UA server on a port the
// system chooses and guests allowed. False when any step fails; the caller
// stops and deletes the server either way.
#include <string>
#include <vector>

#include "OutputLog.h"
#include "Server.h"
#include "ZVServerArgumentWords.h"

inline bool StartOpcUaBenchServer(CServer& server, COutputLog& log, std::string const& root,
                                  std::string const& defaults)
{
    std::vector<std::string> words {"scada-host", "-folder", root, "-newinstall", "-defaults", defaults,
                                    "-port",      "0",       "-opcua", "-opcuaport", "0", "-guest"};
    CServerArguments arguments;
    std::string error;
    server.SetServerLog(&log);
    return ZVParseServerArgumentWords(words, arguments, error) && server.ApplyCommandArguments(arguments, log) &&
           server.StartServer() && server.GetOpcUAServer() != nullptr;
}
