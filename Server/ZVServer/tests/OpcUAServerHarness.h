#pragma once

// A started server object with the OPC UA server on a port the system
// chooses, on a temporary folder. Extra arguments go after "-opcua". With
// authentication, user names and passwords are checked (through the PAM
// service of the account when one is given) and guests are refused unless
// the arguments force them.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "OpcUAServer.h"
#include "ServerOnFolder.h"
#include "ZVFilePath.h"
#include "ZVMonotonicClock.h"
#include "ZVTestPamAccount.h"
#include "ZVTimestamp.h"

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

// One more OPC UA server on a started test server, on a clock the test moves:
// the system's time plus offset (its idle checks and subscriptions run by
// it). Stopped when it goes.
struct OpcUAServerOnTestClock {
    explicit OpcUAServerOnTestClock(ServerOnFolder& host) : ua(&host.log, 0, false, host.server.get())
    {
        std::filesystem::create_directories(host.dir.File("ua"));
        started = ua.InitialiseOpcUAServer(CZVFilePath(host.dir.File("ua")));
        ua.SetClock([this] { return CZVMonotonicClock::NowValue() + offset.load(); });
        started = started && ua.StartTcpServer();
    }
    ~OpcUAServerOnTestClock() { ua.StopTcpServer(); }

    std::atomic<long long> offset {0};
    OpcUAServer ua;
    bool started = false;
};

} // namespace zvsvrtest
