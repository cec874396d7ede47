// node-opcua-client subscribes to 100 tag values of a running server and
// changes them through Write: the first values and then every written value
// arrive, in order; a keep-alive comes when nothing changes; and closing the
// session ends the subscription. The OPC UA server's clock is real time plus
// an offset that the test moves on when the client waits for its
// keep-alive, so the test does not sit through the keep-alive period.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "../bench/OpcUaBenchTags.h"
#include "OpcUAServer.h"
#include "OpcUAServerHarness.h"
#include "SecuritySettingsAccessRights.h"
#include "ServerOnFolder.h"
#include "ZVTestNodeOpcUa.h"
#include "ZVTestProcess.h"
#include "ZVUserIdentity.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

constexpr unsigned kTags = 100;
constexpr int kRounds = 3;
constexpr int kWaitMs = 60000;

TEST(OpcUASubscriptionNodeClient, TagValuesArriveInOrderWithKeepAlivesUntilTheSessionCloses)
{
    std::string why;
    std::string const skipped = "the subscription is not tried against node-opcua-client";
    std::string const package = ZVTestNodeOpcUa(skipped, why);
    if (package.empty()) {
        if (why.ends_with(skipped))
            GTEST_SKIP() << why;
        FAIL() << why;
    }
    ZVTestTempDir defaults;
    WriteOpcUaBenchDefaults(defaults.Path(), kTags);
    ServerOnFolder host({"-newinstall", "-defaults", defaults.Path()});
    ASSERT_TRUE(host.server->StartServer());
    // Anonymous sessions may write.
    CZVUserIdentity guest;
    guest.SetIdentity(UserIdentityType::Guest, "Guest");
    if (host.server->GetSecuritySettings().AddNewUser(guest, CSecuritySettingsAccessRights::Full) == nullptr)
        ASSERT_TRUE(host.server->GetSecuritySettings().UpdateUserWorldRights(guest, CSecuritySettingsAccessRights::Full));
    host.server->EnableGuestLoginFromSecuritySettings();

    OpcUAServerOnTestClock clocked(host);
    ASSERT_TRUE(clocked.started);
    OpcUAServer& ua = clocked.ua;
    std::atomic<long long>& offset = clocked.offset;

    std::filesystem::create_directories(host.dir.File("home"));
    ZVTestProcess client;
    std::string error;
    ASSERT_TRUE(client.Start({"env", "HOME=" + host.dir.File("home"), "node", ZV_TEST_FIXTURES "/opcua-subscription-client.js",
                              package, "opc.tcp://127.0.0.1:" + std::to_string(ua.GetPort()), "ns=1;s=Bench.T", ".Value",
                              std::to_string(kTags), std::to_string(kRounds), std::to_string(kWaitMs)},
                             error))
        << error;
    std::vector<std::string> steps;
    long long keepAlivePeriod = 0;
    std::string line;
    while (client.ReadLine(line, kWaitMs) && line != "DONE" && line.rfind("ERROR", 0) != 0) {
        std::string const key = line.substr(0, line.find(' '));
        if (key == "SUBSCRIBED") {
            double interval = 0;
            unsigned keepAlive = 0;
            std::sscanf(line.c_str(), "SUBSCRIBED %lf %u", &interval, &keepAlive);
            keepAlivePeriod = static_cast<long long>(interval * 10000) * keepAlive;
            EXPECT_EQ(interval, 250.0);
        } else if (key == "IDLE") {
            // The next keep-alive is at most one keep-alive period away.
            offset += keepAlivePeriod;
        }
        if (key == "SUBSCRIBED" || key == "INITIAL" || key == "ROUND" || key == "IDLE" || key == "KEEPALIVE")
            steps.push_back(line.rfind("SUBSCRIBED", 0) == 0 ? key : line);
    }
    EXPECT_EQ(line, "DONE");
    EXPECT_EQ(client.Wait(kWaitMs), 0);
    std::vector<std::string> const expected {"SUBSCRIBED", "INITIAL 100", "ROUND 1", "ROUND 2",
                                             "ROUND 3",    "IDLE",        "KEEPALIVE"};
    EXPECT_EQ(steps, expected);
    OpcUATypeServerDiagnosticsSummary const summary = ua.GetServerDiagnosticsSummary();
    EXPECT_EQ(summary.m_CumulatedSubscriptionCount, 1u);
    EXPECT_EQ(summary.m_CurrentSubscriptionCount, 0u);
}

} // namespace ZV_TEST_FILE_ID
