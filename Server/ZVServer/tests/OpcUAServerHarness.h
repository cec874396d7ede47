#pragma once

// A started server object with the OPC UA server on a port the system
// chooses, on a temporary folder. Extra arguments go after "-opcua". With
// authentication, user names and passwords are checked (through the PAM
// service of the account when one is given) and guests are refused unless
// the arguments force them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OpcUAServer.h"
#include "ServerOnFolder.h"
#include "ZVTestPamAccount.h"

namespace zvsvrtest {

struct OpcUAServerHarness : ServerOnFolder {
    explicit OpcUAServerHarness(std::vector<std::string> extra = {}, bool authentication = false,
                                ZVTestPamAccount const* account = nullptr)
        : ServerOnFolder(WithOpcUa(std::move(extra)))
    {
        if (account != nullptr) {
            ZVUserAuthentication& pam = server->GetUserAuthenticationAPI();
            EXPECT_TRUE(pam.SetServiceName(account->m_Service.c_str()) && pam.InitialiseUserAuthentication(&log));
        }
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
