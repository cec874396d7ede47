// The OPC UA main road, end to end: the host program as a child process on a
// temporary folder with the default configuration for new installations and
// the OPC UA server on; a node-opcua client (no security) browses Objects ->
// TagDatabase -> the demo folder -> its tags, reads every tag's value, writes
// one and reads it back; SIGTERM then stops the host. Once with an anonymous
// session (guest logon allowed; the guest may read but not write), and, where
// the test can create a PAM user (as root), once with a user-name session,
// whose write goes through. With a user-name session too, a standard client
// meets an unsupported service, deadbands, a cut connection and one held
// silent, and crawls the whole address space.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ZVTestFreePort.h"
#include "ZVTestNodeOpcUa.h"
#include "ZVTestPamAccount.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

constexpr int MainRoadWaitMs = 60000;

// What the client reported: the words after each key, by key (TAG lines by
// tag name).
struct Findings {
    std::map<std::string, std::string> lines;
    std::map<std::string, std::string> tags;
    std::string error;
};

Findings RunClient(std::string const& package, std::string const& home, int port,
                   std::vector<std::string> const& identity)
{
    std::vector<std::string> command {"env", "HOME=" + home, "ZV_CHANGING_TAG=Level", "node", ZV_TEST_FIXTURES "/opcua-main-road.js", package,
                                      "opc.tcp://127.0.0.1:" + std::to_string(port), "Setpoint", "42"};
    command.insert(command.end(), identity.begin(), identity.end());
    Findings findings;
    ZVTestProcess client;
    if (!client.Start(command, findings.error))
        return findings;
    // node-opcua writes its own warnings to standard output too.
    for (std::string line; client.ReadLine(line, MainRoadWaitMs) && findings.lines.count("DONE") == 0;) {
        std::string const key = line.substr(0, line.find(' '));
        std::string const rest = line.size() > key.size() ? line.substr(key.size() + 1) : std::string();
        if (key == "TAG")
            findings.tags[rest.substr(0, rest.find(' '))] = rest.substr(rest.find(' ') + 1);
        else if (key == "OBJECTS" || key == "FOLDER" || key == "CHANGED" || key == "WRITE" || key == "READBACK" ||
                 key == "DONE")
            findings.lines[key] = rest;
        else if (key == "ERROR")
            findings.error = rest;
    }
    client.Wait(MainRoadWaitMs);
    return findings;
}

// The host program on a temporary folder with the default configuration for
// new installations and the OPC UA server on its own port.
struct RunningHost {
    ZVTestTempDir dir;
    ZVTestProcess host;
    int uaPort = 0;
    bool listening = false;

    // defaults: the folder of the configuration a new installation starts
    // from.
    explicit RunningHost(std::vector<std::string> const& hostOptions, std::string const& defaults = ZV_DEFAULTS_FOLDER)
    {
        std::string const root = dir.File("root");
        std::filesystem::create_directories(dir.File("pam"));
        std::filesystem::create_directories(dir.File("home"));
        int const port = ZVTestFreePort();
        uaPort = ZVTestFreePort();
        EXPECT_TRUE(port != 0 && uaPort != 0 && port != uaPort);
        std::vector<std::string> arguments {SCADA_HOST_PATH, "-folder", root, "-newinstall", "-defaults",
                                            defaults, "-pamfolder", dir.File("pam"), "-port",
                                            std::to_string(port), "-opcua", "-opcuaport", std::to_string(uaPort)};
        arguments.insert(arguments.end(), hostOptions.begin(), hostOptions.end());
        std::string error;
        EXPECT_TRUE(host.Start(arguments, error)) << error;
        for (std::string line; !listening && host.ReadLine(line, MainRoadWaitMs);)
            listening = line.rfind("Native server listening on port ", 0) == 0;
    }
    // SIGTERM; the host's exit status.
    int Stop()
    {
        host.Signal(SIGTERM);
        return host.Wait(MainRoadWaitMs);
    }
};

// write: the status of writing 42 to Setpoint and what reading it back gives.
void RunMainRoad(std::string const& package, std::vector<std::string> const& hostOptions,
                 std::vector<std::string> const& identity, std::string const& write, std::string const& readBack)
{
    RunningHost running(hostOptions);
    ASSERT_TRUE(running.listening) << "the host did not start: " << running.host.Diagnosis();

    Findings const seen = RunClient(package, running.dir.File("home"), running.uaPort, identity);
    EXPECT_TRUE(seen.error.empty()) << seen.error;
    EXPECT_EQ(seen.lines.count("DONE"), 1u);
    EXPECT_EQ(seen.lines.count("OBJECTS") ? seen.lines.at("OBJECTS").rfind("1:TagDatabase", 0) : 1u, 0u);
    EXPECT_EQ(seen.lines.count("FOLDER") ? seen.lines.at("FOLDER") : "", "1:Demo");
    for (char const* tag : {"Counter", "Setpoint", "Toggle"}) {
        ASSERT_EQ(seen.tags.count(tag), 1u) << tag;
        EXPECT_EQ(seen.tags.at(tag).rfind("0 ", 0), 0u) << tag << ": " << seen.tags.at(tag);
    }
    EXPECT_EQ(seen.tags.count("Setpoint") ? seen.tags.at("Setpoint") : "", "0 50");
    // Level, which the program writes through a tag reference each second,
    // read again until it changed: good, and another value than before.
    ASSERT_EQ(seen.tags.count("Level"), 1u);
    std::string const changed = seen.lines.count("CHANGED") ? seen.lines.at("CHANGED") : "";
    EXPECT_EQ(changed.rfind("Level 0 ", 0), 0u) << changed;
    EXPECT_NE(changed.substr(changed.rfind(' ') + 1), seen.tags.at("Level").substr(2)) << changed;
    EXPECT_EQ(seen.lines.count("WRITE") ? seen.lines.at("WRITE") : "", write);
    EXPECT_EQ(seen.lines.count("READBACK") ? seen.lines.at("READBACK") : "", readBack);

    EXPECT_EQ(running.Stop(), 0);
}

#define ZV_NODE_OPCUA_OR_SKIP(package)                                                                             \
    std::string why;                                                                                               \
    std::string const skipped = "the OPC UA main road is not run";                                                 \
    std::string const package = ZVTestNodeOpcUa(skipped, why); \
    if (package.empty()) {                                                                                         \
        if (why.ends_with(skipped))                                                                                \
            GTEST_SKIP() << why;                                                                                   \
        FAIL() << why;                                                                                             \
    }

TEST(OpcUAMainRoad, AnonymousClientBrowsesAndReadsTagsButMayNotWrite)
{
    ZV_NODE_OPCUA_OR_SKIP(package)
    // Bad_UserAccessDenied: the guest has no Write right.
    RunMainRoad(package, {"-guest"}, {}, std::to_string(0x801F0000u), "0 50");
}

TEST(OpcUAMainRoad, UserNameClientBrowsesReadsAndWritesTags)
{
    ZV_PAM_OR_SKIP();
    ZV_NODE_OPCUA_OR_SKIP(package)
    ZVTestPamAccount account;
    ASSERT_TRUE(account.CreateUser()) << "could not create the test user " << account.m_User;
    RunMainRoad(package, {}, {account.m_User, account.m_Password}, "0", "0 42");
}

// A standard client on the running host (a user-name session, which may
// write): a service the server does not run leaves the connection usable,
// deadbands filter the Setpoint's changes, and after a cut connection the
// client activates its session on a new channel and its subscription
// reports again. A connection held silent and then closed loses no
// notification: what the server sent into it comes back by Republish, until
// acknowledged. Every reference leads to a node, every Variable answers
// Value, DataType and ValueRank, and an attribute a node does not have is
// refused alike by Read and CreateMonitoredItems.
TEST(OpcUAMainRoad, StandardClientKeepsItsSessionAcrossACutConnection)
{
    ZV_PAM_OR_SKIP();
    ZV_NODE_OPCUA_OR_SKIP(package)
    ZVTestPamAccount account;
    ASSERT_TRUE(account.CreateUser()) << "could not create the test user " << account.m_User;
    RunningHost running({});
    ASSERT_TRUE(running.listening) << "the host did not start: " << running.host.Diagnosis();
    std::string const plan = R"({"value":"ns=1;s=Demo.Setpoint.Value","noRange":"ns=1;s=Demo.Toggle.Value",)"
                             R"("notNumeric":"ns=1;s=Demo.Toggle.Value","waitMs":)"
                             + std::to_string(MainRoadWaitMs)
                             + R"(,"steps":["unsupported","deadband","reconnect","silent","crawl"],"user":")" + account.m_User
                             + R"(","password":")" + account.m_Password + R"("})";
    ZVTestProcess client;
    std::string error;
    ASSERT_TRUE(client.Start({"env", "HOME=" + running.dir.File("home"), "node",
                              ZV_TEST_FIXTURES "/opcua-standard-client.js", package,
                              "opc.tcp://127.0.0.1:" + std::to_string(running.uaPort), plan},
                             error))
        << error;
    std::map<std::string, std::string> const expected {
        {"CALL", "BadServiceUnsupported"},    {"TRANSFER", "BadServiceUnsupported"},
        {"AFTER", "Good 0"},                  {"DEADBAND-ABSOLUTE", "10 16 30 36 41.5"},
        {"DEADBAND-PERCENT", "10 30 41.5"},   {"DEADBAND-REFUSED", "BadFilterNotAllowed BadFilterNotAllowed"},
        {"RECONNECT", "yes 2"},
        {"SILENT", "held none"},
        {"REPUBLISH", "BadMessageNotAvailable BadSubscriptionIdInvalid"},
        {"CRAWL-NODES", "over 1000"},
        {"CRAWL-DANGLING", "0"},
        {"CRAWL-VARIABLES", "0"},
        {"MONITOR-ATTRIBUTE", "BadAttributeIdInvalid BadAttributeIdInvalid"},
    };
    // node-opcua writes its own warnings to standard output too.
    std::map<std::string, std::string> seen;
    std::string line;
    std::string all;
    while (client.ReadLine(line, MainRoadWaitMs) && line != "DONE" && line.rfind("ERROR", 0) != 0) {
        all += line + "\n";
        std::string const key = line.substr(0, line.find(' '));
        if (expected.count(key) != 0)
            seen[key] = line.size() > key.size() ? line.substr(key.size() + 1) : "";
    }
    EXPECT_EQ(line, "DONE") << all;
    EXPECT_EQ(client.Wait(MainRoadWaitMs), 0);
    EXPECT_EQ(seen, expected) << all;
    EXPECT_EQ(running.Stop(), 0);
}

// Runs opcua-standard-client.js with the plan against the host; the lines
// whose key the expected map names, by key (several of one key joined by
// " | "), and the whole output.
std::map<std::string, std::string> RunStandardClient(std::string const& package, RunningHost& running,
                                                     std::string const& plan,
                                                     std::map<std::string, std::string> const& expected,
                                                     std::string& all)
{
    ZVTestProcess client;
    std::string error;
    std::map<std::string, std::string> seen;
    if (!client.Start({"env", "HOME=" + running.dir.File("home"), "node", ZV_TEST_FIXTURES "/opcua-standard-client.js",
                       package, "opc.tcp://127.0.0.1:" + std::to_string(running.uaPort), plan},
                      error)) {
        all = error;
        return seen;
    }
    std::string line;
    while (client.ReadLine(line, MainRoadWaitMs) && line != "DONE" && line.rfind("ERROR", 0) != 0) {
        all += line + "\n";
        std::string const key = line.substr(0, line.find(' '));
        if (expected.count(key) == 0)
            continue;
        std::string const rest = line.size() > key.size() ? line.substr(key.size() + 1) : "";
        seen[key] = seen.count(key) != 0 ? seen[key] + " | " + rest : rest;
    }
    all += line + "\n";
    EXPECT_EQ(line, "DONE") << all;
    EXPECT_EQ(client.Wait(MainRoadWaitMs), 0);
    return seen;
}

std::string UserPlan(ZVTestPamAccount const& account, std::string const& steps, std::string const& extra = "")
{
    return R"({"value":"ns=1;s=Plant.Setpoint.Value","waitMs":)" + std::to_string(MainRoadWaitMs) + R"(,"steps":)" +
           steps + R"(,"user":")" + account.m_User + R"(","password":")" + account.m_Password + "\"" + extra + "}";
}

// A folder whose new-installation configuration has the tags Plant.Setpoint,
// Plant.Hist (an internal analog that keeps history), Plant.Runs (a
// time-series counter that keeps history), Plant.Scaled (an analog scaled
// -20 to 80) and Plant.Count (a word, a number without a scale).
struct HistoryDefaults {
    ZVTestTempDir dir;
    HistoryDefaults()
    {
        std::ofstream(dir.File("DefaultForNewInstall.zvsbak"), std::ios::binary)
            << "TagDatabase Version:=378\r\n\t;\r\n\tFOLDER \"Plant\";\r\n"
               "\t\tInternalAnalog \"Setpoint\";\r\n"
               "\t\tInternalAnalog \"Hist\" ApplyInitialValue:=1 InitialValue:=0 HistoricEnable:=TRUE;\r\n"
               "\t\tTimeSeriesTagCounter \"Runs\" HistoricEnable:=TRUE;\r\n"
               "\t\tInternalAnalog \"Scaled\" MinScale:=-20 MaxScale:=80;\r\n"
               "\t\tInternalWord \"Count\";\r\n"
               "\tEND_FOLDER\r\nEnd_TagDatabase\r\n";
    }
};

// Runs the standard client's steps (with extra plan settings) as the PAM
// user against a host on the history defaults; what it reports under the
// expected keys must be what is expected, and the host must stop cleanly.
void ExpectStandardClientReports(std::string const& package, ZVTestPamAccount const& account,
                                 std::string const& steps, std::string const& extra,
                                 std::map<std::string, std::string> const& expected)
{
    HistoryDefaults defaults;
    RunningHost running({}, defaults.dir.Path());
    ASSERT_TRUE(running.listening) << "the host did not start: " << running.host.Diagnosis();
    std::string all;
    auto const seen = RunStandardClient(package, running, UserPlan(account, steps, extra), expected, all);
    EXPECT_EQ(seen, expected) << all;
    EXPECT_EQ(running.Stop(), 0);
}

// The history of an ordinary tag, read back by a standard client value by
// value: the value node says it keeps history, a raw read of the period of
// the writes returns exactly the values written (three a page through
// continuation points), read backwards the newest first, within pages too,
// and a read with bounds after them finds the last one. The time-series
// tag's history is read through its sample node. A continuation point of a
// history read or a browse is valid once: used or released, it is refused.
TEST(OpcUAMainRoad, StandardClientReadsBackATagsHistory)
{
    ZV_PAM_OR_SKIP();
    ZV_NODE_OPCUA_OR_SKIP(package)
    ZVTestPamAccount account;
    ASSERT_TRUE(account.CreateUser()) << "could not create the test user " << account.m_User;
    ExpectStandardClientReports(
        package, account, R"(["history","points"])",
        R"(,"history":{"node":"ns=1;s=Plant.Hist.Value","timeSeries":"ns=1;s=Plant.Runs.LatestCompleteSampleValue",)"
        R"("values":[3,-1.5,7,7,100,0.25,12,13,14,1000]})",
        {
            {"HISTORY-NODE", "true 7"},
            {"HISTORY-PAGES", "3 3 3 1"},
            {"HISTORY-RAW", "3 -1.5 7 7 100 0.25 12 13 14 1000"},
            {"HISTORY-STATUS", "Good"},
            {"HISTORY-REVERSE", "1000 14 13 / 12 0.25 100 / 7 7 -1.5 / 3"},
            {"HISTORY-POINTS", "Good BadContinuationPointInvalid Good BadContinuationPointInvalid"},
            {"BROWSE-POINTS", "Good BadContinuationPointInvalid Good BadContinuationPointInvalid"},
            {"HISTORY-BOUNDS", "1000 Good null BadBoundNotFound"},
            {"HISTORY-SAMPLES", "true 5 Good 0"},
        });
}

// Notifications of a session whose connection is cut are not lost: values
// written meanwhile by another client all reach the subscription once the
// session is on its new channel. The client sends its Publish requests on
// the new channel while the server still checks its password: each must be
// answered under its own request id.
TEST(OpcUAMainRoad, StandardClientMissesNoNotificationAcrossACutConnection)
{
    ZV_PAM_OR_SKIP();
    ZV_NODE_OPCUA_OR_SKIP(package)
    ZVTestPamAccount account;
    ASSERT_TRUE(account.CreateUser()) << "could not create the test user " << account.m_User;
    ExpectStandardClientReports(package, account, R"(["lossless"])", "", {{"LOSSLESS", "cut none"}});
}

// The value of a tag with a scale shows its engineering range as the
// EURange property a standard client looks for before it asks for a percent
// deadband, and accepts one; a number without a scale has no EURange and
// refuses a percent deadband.
TEST(OpcUAMainRoad, StandardClientFindsTheEngineeringRangeOfAPercentDeadband)
{
    ZV_PAM_OR_SKIP();
    ZV_NODE_OPCUA_OR_SKIP(package)
    ZVTestPamAccount account;
    ASSERT_TRUE(account.CreateUser()) << "could not create the test user " << account.m_User;
    ExpectStandardClientReports(
        package, account, R"(["eurange"])", R"(,"ranges":["ns=1;s=Plant.Scaled.Value","ns=1;s=Plant.Count.Value"])",
        {{"EURANGE", "ns=1;s=Plant.Scaled.Value EURange / EURange ns=0;i=68 -20 80 ns=0;i=884 1 / Good | "
                     "ns=1;s=Plant.Count.Value - / - / BadMonitoredItemFilterUnsupported"}});
}

// Authentication tokens are 32 random bytes, different for each session,
// and a token is refused on a channel that is not its session's.
TEST(OpcUAMainRoad, SessionTokensAreRandomAndBoundToTheirChannel)
{
    ZV_PAM_OR_SKIP();
    ZV_NODE_OPCUA_OR_SKIP(package)
    ZVTestPamAccount account;
    ASSERT_TRUE(account.CreateUser()) << "could not create the test user " << account.m_User;
    ExpectStandardClientReports(
        package, account, R"(["tokens"])", "",
        {{"TOKEN", "BYTESTRING 32"}, {"TOKEN-DIFFERENT", "yes"}, {"TOKEN-OTHER-CHANNEL", "BadSessionIdInvalid"}});
}

// A session's browse continuation points are its own: another session's
// point is refused even where this session holds one of its own. A second
// session on one secure channel is refused with a status of its own, and the
// channel's session goes on being served.
TEST(OpcUAMainRoad, SessionsKeepTheirContinuationPointsAndTheirChannel)
{
    ZV_PAM_OR_SKIP();
    ZV_NODE_OPCUA_OR_SKIP(package)
    ZVTestPamAccount account;
    ASSERT_TRUE(account.CreateUser()) << "could not create the test user " << account.m_User;
    ExpectStandardClientReports(package, account, R"(["isolation"])", "",
                                {{"FOREIGN-POINT", "BadContinuationPointInvalid"},
                                 {"SECOND-SESSION", "BadTooManySessions"},
                                 {"SESSION-READS", "Good - Good"}});
}

// The endpoints offer the Anonymous token policy only where an anonymous
// session would be accepted: with guest logon.
TEST(OpcUAMainRoad, AnonymousPolicyOfferedOnlyWithGuestLogon)
{
    ZV_PAM_OR_SKIP();
    ZV_NODE_OPCUA_OR_SKIP(package)
    ZVTestPamAccount account;
    ASSERT_TRUE(account.CreateUser()) << "could not create the test user " << account.m_User;
    struct Case {
        std::vector<std::string> options;
        char const* tokens;
    } const cases[] = {
        {{}, "UserName+UserName UserName UserName UserName"},
        {{"-guest"}, "Anonymous+UserName+UserName Anonymous+UserName Anonymous+UserName Anonymous+UserName"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "no guest" : c.options[0]);
        RunningHost running(c.options);
        ASSERT_TRUE(running.listening) << "the host did not start: " << running.host.Diagnosis();
        std::map<std::string, std::string> const expected {{"ENDPOINT-TOKENS", c.tokens}};
        std::string all;
        auto const seen = RunStandardClient(package, running, UserPlan(account, R"(["endpoints"])"), expected, all);
        EXPECT_EQ(seen, expected) << all;
        EXPECT_EQ(running.Stop(), 0);
    }
}

} // namespace ZV_TEST_FILE_ID
