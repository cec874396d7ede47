// node-opcua-client against the OPC UA server on the None endpoint:
// anonymous and user-name sessions, a refused password, and the wire
// checked by Wireshark's OPC UA dissector.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "HistoricDataReadProcessor.h"
#include "OpcUAHistoryDetails.h"
#include "OpcUAHistoryTestSupport.h"
#include "OpcUAServer.h"
#include "OpcUAServerHarness.h"
#include "ZVTestDissector.h"
#include "ZVTestNodeOpcUa.h"
#include "ZVTestPamAccount.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

// The JSON lines the client script prints, one per (user, password) pair
// ("-" for an anonymous session), in their order; node-opcua's own warnings
// dropped. On a failure of the script, one line with its status and output.
std::vector<std::string> RunNodeClient(std::string const& package, std::string const& folder, std::string const& url,
                                       std::vector<std::pair<std::string, std::string>> const& sessions)
{
    std::string output;
    std::vector<std::string> argv {"env",   "HOME=" + folder, "node", ZV_TEST_FIXTURES "/opcua-session-client.js",
                                   package, folder,           url};
    for (auto const& [user, password] : sessions)
        argv.insert(argv.end(), {user, password});
    int const status = ZVTestProcess::Run(argv, output, 120000);
    if (status != 0)
        return {"exit status " + std::to_string(status) + ": " + output};
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("{\"", 0) == 0)
            lines.push_back(line);
    if (lines.size() != sessions.size())
        return {"unexpected output: " + output};
    return lines;
}

#define ZV_NODE_OPCUA_CLIENT_OR_SKIP(package)                                                                     \
    std::string why;                                                                                              \
    std::string const package = ZVTestNodeOpcUa("the server is not tried against node-opcua-client", why);       \
    if (package.empty()) {                                                                                        \
        if (why.ends_with("node-opcua-client"))                                                                   \
            GTEST_SKIP() << why;                                                                                  \
        FAIL() << why;                                                                                            \
    }

TEST(OpcUANodeClient, AnonymousSessionOnTheNoneEndpoint)
{
    ZV_NODE_OPCUA_CLIENT_OR_SKIP(package)
    ZVTestTempDir temp;
    OpcUAServerHarness harness;
    ASSERT_TRUE(harness.started);
    std::string const url = "opc.tcp://127.0.0.1:" + std::to_string(harness.Port());
    ZVTestLoopbackCapture capture;
    bool const capturing = capture.Start("tcp port " + std::to_string(harness.Port()));
    std::vector<std::string> const output = RunNodeClient(package, temp.Path(), url, {{"-", "-"}});
    EXPECT_EQ(output.front(), "{\"session\":\"ns=2;s=SessionObj.1\"}");
    OpcUATypeServerDiagnosticsSummary const summary = harness.UAServer()->GetServerDiagnosticsSummary();
    EXPECT_EQ(summary.m_CumulatedSessionCount, 1u);
    EXPECT_EQ(summary.m_CurrentSessionCount, 0u);
    if (!capturing)
        GTEST_SKIP() << capture.Error();
    std::string const port = std::to_string(harness.Port());
    ZVDissectorResult const result =
        capture.Finish("opcua", {"opcua.transport.type"}, {"-d", "tcp.port==" + port + ",opcua", "-Y", "tcp.len > 0"});
    if (result.skipped)
        GTEST_SKIP() << result.error;
    EXPECT_TRUE(result.ok) << result.error;
}

TEST(OpcUANodeClient, UserNameSessionOfAPamUser)
{
    ZV_PAM_OR_SKIP();
    ZV_NODE_OPCUA_CLIENT_OR_SKIP(package)
    ZVTestPamAccount account;
    ASSERT_TRUE(account.CreateUser());
    ZVTestTempDir temp;
    OpcUAServerHarness harness({"-opcualoglevel", "3"}, true, &account);
    ASSERT_TRUE(harness.started);
    std::string const url = "opc.tcp://127.0.0.1:" + std::to_string(harness.Port());
    // The right password, then a wrong one, in one node process.
    std::vector<std::string> const output = RunNodeClient(
        package, temp.Path(), url, {{account.m_User, account.m_Password}, {account.m_User, account.m_Password + "x"}});
    ASSERT_EQ(output.size(), 2u) << output.front();
    EXPECT_EQ(output[0].rfind("{\"session\":", 0), 0u) << output[0];
    EXPECT_NE(output[1].find("BadIdentityTokenRejected"), std::string::npos) << output[1];
    EXPECT_EQ(harness.UAServer()->GetServerDiagnosticsSummary().m_CurrentSessionCount, 0u);
    // The requests are dumped at this log level, the password never.
    EXPECT_TRUE(harness.log.Has("ActivateSession request:"));
    // The client took the strongest user-name token policy of the None
    // endpoint: Basic256Sha256 (Basic256 is deprecated).
    EXPECT_TRUE(harness.log.Has(OpcUAServer::SecondUserNamePolicyId));
    EXPECT_FALSE(harness.log.Has(account.m_Password));
}

// History read and session diagnostics (HistoryRead, diagnostics namespace):
// raw history in time order through continuation points, each value's
// status from its quality, an Average over
// four intervals (the last one short) as the history reader computes it,
// and the SessionDiagnosticsArray with the client's own session in it.
TEST(OpcUANodeClient, HistoryAndSessionDiagnostics)
{
    ZV_NODE_OPCUA_CLIENT_OR_SKIP(package)
    ZVTestTempDir temp;
    OpcUAServerWithHistory history;
    ASSERT_TRUE(history.harness.started && history.table != nullptr);
    // Two values after the averaged span are not good: communication
    // failure, then uncertain (last usable value).
    history.Write({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {192, 192, 192, 192, 192, 192, 192, 0x18, 0x44, 192});
    auto ms = [](double seconds) { return std::to_string((HistoryAt(seconds) - 116444736000000000LL) / 10000); };
    std::string output;
    std::string const url = "opc.tcp://127.0.0.1:" + std::to_string(history.harness.Port());
    int const status = ZVTestProcess::Run({"env", "HOME=" + temp.Path(), "node", ZV_TEST_FIXTURES "/opcua-history-client.js",
                                           package, temp.Path(), url, "ns=1;s=Plant.Flow.Value", ms(0.5), ms(10.5),
                                           ms(4.25)},
                                          output, 120000);
    ASSERT_EQ(status, 0) << output;
    std::map<std::string, std::vector<std::string>> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        for (std::string word; words >> word;)
            lines[key].push_back(word);
    }
    ASSERT_EQ(lines.count("ERROR"), 0u) << output;
    EXPECT_EQ(lines["PAGES"], (std::vector<std::string> {"4", "4", "2"})) << output;
    std::vector<std::string> times;
    for (int s = 1; s <= 10; ++s)
        times.push_back(ms(s));
    EXPECT_EQ(lines["RAW"], times) << output;
    // Each value's status from its quality.
    EXPECT_EQ(lines["STATUS"], (std::vector<std::string> {"0x0", "0x0", "0x0", "0x0", "0x0", "0x0", "0x0",
                                                           "0x80310000", "0x40900000", "0x0"}))
        << output;

    HistoricDataReadProcessor reader;
    reader.SetHistoricDataTable(history.table);
    OpcUATypeReadProcessedDetails average;
    average.m_StartTime = HistoryAt(0.5);
    average.m_EndTime = HistoryAt(4.25);
    average.m_ProcessingInterval = 1000;
    reader.ProcessOpcUARequest(average, HistoricDataReadProcessor::AggregateAverage);
    OpcUATypeHistoryData expected;
    reader.GetOpcUAHistoryData(0, expected);
    ASSERT_EQ(expected.m_DataValues.size(), 4u);
    ASSERT_EQ(lines["AVERAGE"].size(), 4u) << output;
    for (size_t i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(std::stod(lines["AVERAGE"][i]), expected.m_DataValues[i].GetValue().GetDouble()) << i;
    EXPECT_EQ(lines["SESSIONS"], (std::vector<std::string> {"1", "own"})) << output;
}

} // namespace ZV_TEST_FILE_ID
