// The native main road, end to end: the host program as a child process on a
// temporary folder, started from the default configuration for new
// installations; a client of the client library connects over IPv4,
// negotiates TLS trusting the host's own certificate, logs on as a
// throw-away PAM user (as guest where the test cannot create one),
// subscribes to the demo tags and sees the program change them; SIGTERM
// stops the host, which saves the configuration.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DataSubscriptionClient.h"
#include "LinkParameters.h"
#include "OpenSSLContext.h"
#include "OutputLog.h"
#include "ServerLinkTCP.h"
#include "ServerLinkTestSupport.h"
#include "PasswordMasterKey.h"
#include "ServerReqQueryClientAccess.h"
#include "ValueQualityStatus.h"
#include "ZVFilePath.h"
#include "ZVSecureWString.h"
#include "ZVTestNativeClient.h"
#include "ZVTestPamAccount.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

constexpr int MainRoadWaitMs = 30000;

TEST(NativeMainRoad, AClientReadsChangingValuesFromAFreshHost)
{
    ZVTestTempDir dir;
    std::string const root = dir.File("root");
    // The host checks passwords through PAM: a user of its own lets the test
    // log on as the operator would. Where the test cannot create one, the
    // host lets the guest on. The user is created while the host starts: the
    // host looks it up only at the logon.
    std::string const reason = ZVTestPamUnavailableReason();
    std::unique_ptr<ZVTestPamAccount> account;
    std::future<bool> created;
    // The host writes its PAM service file there, never into the system's
    // folder.
    std::filesystem::create_directories(dir.File("pam"));
    std::vector<std::string> arguments {SCADA_HOST_PATH, "-folder", root, "-newinstall", "-port", "0", "-defaults",
                                        ZV_DEFAULTS_FOLDER, "-pamfolder", dir.File("pam")};
    if (reason.empty()) {
        account = std::make_unique<ZVTestPamAccount>();
        created = std::async(std::launch::async, [&account] { return account->CreateUser(); });
    } else {
        std::printf("Main road logs on as guest: %s\n", reason.c_str());
        arguments.push_back("-guest");
    }
    ZVTestProcess host;
    std::string error;
    ASSERT_TRUE(host.Start(arguments, error)) << error;
    int port = 0;
    std::string line;
    while (port == 0 && host.ReadLine(line, MainRoadWaitMs))
        if (line.rfind("Native server listening on port ", 0) == 0)
            port = std::stoi(line.substr(32));
    ASSERT_NE(port, 0);
    if (account != nullptr)
        ASSERT_TRUE(created.get()) << "could not create the test user " << account->m_User;

    // The client trusts the certificate the host made for itself.
    std::filesystem::create_directories(dir.File("trust/Certificates"));
    std::filesystem::copy_file(root + "/Server/Certificates/ZVServer.cer", dir.File("trust/Certificates/ZVServer.cer"));
    OpenSSLContext tls {false};
    COutputLogToString trustLog;
    ASSERT_GT(tls.AddTrustedCertificates(CZVFilePath(dir.File("trust")), &trustLog), 0) << trustLog.GetOutputLog();
    CLinkParameters parameters;
    parameters.SetServerName("127.0.0.1");
    parameters.SetPortNumber(port);
    parameters.SetProtocolFamily(AF_INET);
    PasswordMasterKey key;
    ASSERT_TRUE(key.GenerateNew());
    std::string const user = account != nullptr ? account->m_User : "Guest";
    ASSERT_TRUE(parameters.SetLogonAuthentication(
        user, &key, account != nullptr ? CZVSecureWString(account->m_Password) : CZVSecureWString()));
    LockedLog log;
    CServerLinkTCP link(nullptr, &tls, parameters, &log);
    ASSERT_TRUE(link.CreateTCPSocket() && link.ConnectAndNegotiate(0, "main road")) << log.All();
    ASSERT_NE(link.GetSSL(), nullptr);
    ASSERT_TRUE(link.AuthenticateLink(&key)) << link.GetErrorDetail().m_Message << "\n" << log.All();
    CServerReqQueryClientAccess access;
    ASSERT_TRUE(link.ProcessRequestUntilComplete(&access)) << log.All();
    EXPECT_EQ(access.GetClientAccess().rfind(user + "\r\n", 0), 0u) << access.GetClientAccess();

    CDataSubscriptionClient subscription(1);
    unsigned const counter = subscription.AddAbsoluteProperty("Demo.Counter", nullptr, 0);
    unsigned const toggle = subscription.AddAbsoluteProperty("Demo.Toggle", nullptr, 0);
    unsigned const setpoint = subscription.AddAbsoluteProperty("Demo.Setpoint", nullptr, 0);
    unsigned const level = subscription.AddAbsoluteProperty("Demo.Level", nullptr, 0);
    std::map<unsigned, CValueQualityStatus> first = ZVTestPollSubscription(link, subscription);
    for (unsigned id : {counter, toggle, setpoint, level}) {
        ASSERT_EQ(first.count(id), 1u) << id;
        EXPECT_EQ(first[id].m_Status, CValueQualityStatus::StatusValid) << id;
        EXPECT_EQ(first[id].m_Quality, 192) << id;
    }
    // The program writes Counter each second by a function block and Level
    // through a tag reference: poll until replies carried both; Setpoint,
    // which nothing writes, never comes again.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(MainRoadWaitMs);
    std::map<unsigned, CValueQualityStatus> later;
    while ((later.count(counter) == 0 || later.count(level) == 0) && std::chrono::steady_clock::now() < deadline) {
        for (auto const& [id, vqs] : ZVTestPollSubscription(link, subscription))
            later[id] = vqs;
        EXPECT_EQ(later.count(setpoint), 0u);
    }
    for (unsigned id : {counter, level}) {
        ASSERT_EQ(later.count(id), 1u) << id;
        EXPECT_NE(later[id].m_Value.GetLREAL(), first[id].m_Value.GetLREAL()) << id;
        EXPECT_EQ(later[id].m_Quality, 192) << id;
    }
    // Level is Setpoint plus the runs modulo 40.
    EXPECT_GE(later[level].m_Value.GetLREAL(), 50.0);
    EXPECT_LT(later[level].m_Value.GetLREAL(), 90.0);
    link.Disconnect();

    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(MainRoadWaitMs), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(root + "/Configuration/Server.zvdbc"));
}

} // namespace ZV_TEST_FILE_ID
