#pragma once

// A started server object with the OPC UA server on a port the system
// chooses, on a temporary folder. Extra arguments go after "-opcua".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OpcUAServer.h"
#include "ServerOnFolder.h"

namespace zvsvrtest {

struct OpcUAServerHarness : ServerOnFolder {
    explicit OpcUAServerHarness(std::vector<std::string> extra = {}, bool authentication = false)
        : ServerOnFolder(WithOpcUa(std::move(extra)))
    {
        server->SetUserAuthenticationAvailableForTest(authentication);
        started = server->StartServer();
        EXPECT_TRUE(started);
        EXPECT_NE(server->GetOpcUAServer(), nullptr);
    }

    OpcUAServer* UAServer() const { return server->GetOpcUAServer(); }
    uint16_t Port() const { return UAServer()->GetPort(); }

    bool started = false;

private:
    static std::vector<std::string> WithOpcUa(std::vector<std::string> extra)
    {
        std::vector<std::string> words {"-opcua", "-opcuaport", "0"};
        words.insert(words.end(), extra.begin(), extra.end());
        return words;
    }
};

} // namespace zvsvrtest
