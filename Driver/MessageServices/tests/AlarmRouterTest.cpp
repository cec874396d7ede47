// The alarm router: its per-alarm decision over scans at chosen times, and
// the router in a running tag database watching Core alarm tags and
// e-mailing through a connector to an SMTP server on 127.0.0.1.
#include "AlarmForwardState.h"
#include "ConfigurationLock.h"
#include "MsgServicesAlarmRouter.h"
#include "SMTPPeerSession.h"
#include "TagCompletionCodes.h"
#include "TagManager.h"
#include "ZVTestHostWithPlugins.h"
#include "Value.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using smtp_test::ScriptedSMTPServer;
using smtp_test::StartBench;
using zv_plugin_bench::ZVTestPluginBench;

namespace {

constexpr uint8_t Enabled = 1;
constexpr uint8_t Active = 2;
constexpr uint8_t Acked = 4;

// One scan: the time (s) and the alarm's state byte, and what the scan
// should decide.
struct ScanStep {
    int64_t m_Seconds;
    uint8_t m_State;
    bool m_bSend;
    AlarmForwardState::Phase m_Phase;
};

std::string Connector(std::string const& port)
{
    return "MsgServicesSMTPConnector Mail HostName:='127.0.0.1' PortNumber:='" + port +
           "' FromAddress:='Plant <plant@example.com>' InactivityTimeout:=T#1m;\n";
}

std::string Router(std::string const& name, std::string const& settings)
{
    return "MsgServicesAlarmRouter " + name + " ScanInterval:=T#50ms " + settings + ";\n";
}

// Two digital alarms on internal points, Plant.Watch (severity 500) and
// Yard.Watch (800), active while their point is TRUE: inactive at start.
std::string const Alarms = "FOLDER Plant;\n InternalDigital Pump;\n"
                           " AlarmTagDigital Watch SourceTag:='Plant.Pump' AlarmMessage:='Pump failed';\n"
                           "END_FOLDER\n"
                           "FOLDER Yard;\n InternalDigital Gate;\n"
                           " AlarmTagDigital Watch SourceTag:='Yard.Gate' AlarmSeverity:=800 "
                           "AlarmMessage:='Gate open';\n"
                           "END_FOLDER\n";

} // namespace

// The decision per scan, on times the test chooses: persistence, leaving
// the condition, state changes while met, and conditions that never hold.
TEST(AlarmForwardState, ScansOverTime)
{
    struct Row {
        char const* name;
        AlarmForwardState::Rules rules;
        std::vector<ScanStep> scans;
    };
    auto const rules = [](uint8_t condition, int64_t persistenceMS, bool whenNotMet, bool whileMet) {
        AlarmForwardState::Rules r;
        r.m_Condition = condition;
        r.m_PersistenceMS = persistenceMS;
        r.m_bSendWhenConditionNotMet = whenNotMet;
        r.m_bSendWhileConditionMet = whileMet;
        return r;
    };
    using P = AlarmForwardState::Phase;
    Row const rows[] = {
        {"condition 0, acknowledged at 59 s of 60: never sent",
         rules(0, 60000, true, true),
         {{0, Enabled | Active, false, P::Pending},
          {59, Enabled | Active | Acked, false, P::NotMet},
          {120, Enabled | Active | Acked, false, P::NotMet}}},
        {"condition 0 met for the persistence: sent once",
         rules(0, 60000, false, false),
         {{0, Enabled | Active, false, P::Pending},
          {59, Enabled | Active, false, P::Pending},
          {60, Enabled | Active, true, P::Met},
          {61, Enabled | Active, false, P::Met}}},
        {"condition 4 with send-while-met: again on each state change only",
         rules(4, 60000, false, true),
         {{0, Enabled, false, P::Pending},
          {60, Enabled, true, P::Met},
          {70, Enabled, false, P::Met},
          {80, Enabled | Active, true, P::Met},
          {90, Enabled | Active, false, P::Met}}},
        {"condition 4 without send-while-met: once",
         rules(4, 60000, false, false),
         {{0, Enabled, false, P::Pending}, {60, Enabled, true, P::Met}, {80, Enabled | Active, false, P::Met}}},
        {"leaving the condition after being sent, send-when-not-met",
         rules(2, 0, true, false),
         {{0, Enabled | Active, true, P::Met}, {5, Enabled, true, P::NotMet}, {6, Enabled, false, P::NotMet}}},
        {"leaving the condition before being sent is not reported",
         rules(2, 10000, true, false),
         {{0, Enabled | Active, false, P::Pending}, {5, Enabled, false, P::NotMet}}},
        {"meeting the condition again restarts the persistence",
         rules(1, 10000, false, false),
         {{0, Enabled, false, P::Pending},
          {5, Enabled | Acked, false, P::NotMet},
          {8, Enabled, false, P::Pending},
          {17, Enabled, false, P::Pending},
          {18, Enabled, true, P::Met}}},
        {"condition 1: a change of the active bit while met",
         rules(1, 0, false, true),
         {{0, Enabled | Active, true, P::Met}, {1, Enabled, true, P::Met}, {2, Enabled, false, P::Met}}},
        {"condition 3: disabled is not met",
         rules(3, 0, false, false),
         {{0, Active, false, P::NotMet}, {1, Enabled | Active | Acked, true, P::Met}}},
        {"an unknown condition is never met", rules(9, 0, true, true), {{0, 7, false, P::NotMet}, {1, 3, false, P::NotMet}}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        AlarmForwardState state =
            AlarmForwardState::FirstSeen(row.rules, row.scans.front().m_State, row.scans.front().m_Seconds * 1000);
        for (ScanStep const& scan : row.scans) {
            SCOPED_TRACE("at " + std::to_string(scan.m_Seconds) + " s");
            EXPECT_EQ(state.Scan(row.rules, scan.m_State, scan.m_Seconds * 1000), scan.m_bSend);
            EXPECT_EQ(state.m_Phase, scan.m_Phase);
        }
    }
}

// Which alarms a router watches: the severity range and the areas (folders)
// decide; alarms outside are neither monitored nor counted.
TEST(AlarmRouter, FilterDecidesWhatIsMonitored)
{
    ScriptedSMTPServer server("{}");
    ASSERT_TRUE(server.Started()) << server.Error();
    ZVTestPluginBench bench;
    struct Row {
        char const* name;
        char const* settings;
        char const* monitored;
    };
    Row const rows[] = {
        {"All", "", "2"},
        {"PlantOnly", "AlarmArea1:='Plant'", "1"},
        {"TwoAreas", "AlarmArea1:='Other' AlarmArea3:='Yard' AlarmArea4:='Plant'", "2"},
        {"OtherArea", "AlarmArea1:='Other'", "0"},
        {"HighOnly", "MinSeverity:=700", "1"},
        {"LowOnly", "MaxSeverity:=499", "0"},
    };
    std::string tags = Connector(server.Port()) + Alarms;
    for (Row const& row : rows)
        tags += Router(row.name, std::string("EmailAddress:='ops@example.com' EmailSMTPConnector:='Mail' ") +
                                     "Condition:=0 " + row.settings);
    ASSERT_TRUE(StartBench(bench, tags)) << bench.GetLog();
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(bench.WaitForValue(std::string(row.name) + ".MonitoredAlarmCount", row.monitored));
        // Inactive alarms do not meet condition 0: each monitored one counts
        // as not met.
        EXPECT_TRUE(bench.WaitForValue(std::string(row.name) + ".ConditionNotMetCount", row.monitored));
        EXPECT_TRUE(bench.WaitForValue(std::string(row.name) + ".EmailSendState", "3"));
    }
}

// Alarms found in one scan go out as one e-mail with a block each; the
// completion shows in the state, the counters and event 137.
TEST(AlarmRouter, OneEmailPerScan)
{
    ScriptedSMTPServer server("{}");
    ASSERT_TRUE(server.Started()) << server.Error();
    ZVTestPluginBench bench;
    // "Watcher" sees both alarms pending; "Router" gets its address only
    // then, so that its first scan finds both active.
    ASSERT_TRUE(StartBench(bench, Connector(server.Port()) + Alarms +
                                      Router("Watcher", "EmailAddress:='ops@example.com' EmailSMTPConnector:='Mail' "
                                                        "Condition:=2 ConditionPersistence:=T#1h") +
                                      Router("Router", "EmailSMTPConnector:='Mail' Condition:=2 "
                                                       "ConditionPersistence:=T#0s EmailSubject:='Plant alarms'")))
        << bench.GetLog();
    EXPECT_TRUE(bench.ExpectCommand("Plant.Pump", "WriteValue", {CValue(true)}, TagCompletionSuccess));
    EXPECT_TRUE(bench.ExpectCommand("Yard.Gate", "WriteValue", {CValue(true)}, TagCompletionSuccess));
    ASSERT_TRUE(bench.WaitForValue("Watcher.ConditionPendingCount", "2"));
    CClientAccessContext const admin("admin", CSecuritySettingsAccessRights::Full);
    CErrorLogToString errors;
    ASSERT_TRUE(bench.GetDatabase()->SetTagConfiguration(admin, "Router", "EmailAddress:='ops@example.com'", errors))
        << errors.GetErrorLog();
    ASSERT_TRUE(server.WaitFor("MESSAGE")) << server.Describe();
    EXPECT_TRUE(bench.WaitForEvent("Sent 2 alarms to ops@example.com"));
    EXPECT_TRUE(bench.WaitForValue("Router.EmailSendState", "6"));
    EXPECT_TRUE(bench.WaitForValue("Router.EmailSendStateDescription", "Sent to ops@example.com"));
    EXPECT_TRUE(bench.WaitForValue("Router.EmailSendCount", "1"));
    EXPECT_TRUE(bench.WaitForValue("Router.ConditionMetCount", "2"));
    EXPECT_TRUE(bench.WaitForValue("Mail.MessagesSent", "1"));

    std::string const mail = smtp_test::FromHex(server.Lines().back().substr(8));
    EXPECT_NE(mail.find("Subject: Plant alarms\r\n"), std::string::npos) << mail;
    std::string const body = mail.substr(mail.find("\r\n\r\n") + 4);
    size_t const plant = body.find("Pump failed\r\nSeverity:  500\r\nState:     ");
    size_t const yard = body.find("Gate open\r\nSeverity:  800\r\nState:     ");
    ASSERT_NE(plant, std::string::npos) << body;
    ASSERT_NE(yard, std::string::npos) << body;
    // Tag id order: Plant's alarm was made first.
    EXPECT_LT(plant, yard);
    for (char const* line : {"\r\nSource:    Plant.Watch\r\nCondition: ", "\r\nSource:    Yard.Watch\r\nCondition: ",
                             "\r\nActive:    "})
        EXPECT_NE(body.find(line), std::string::npos) << line << " in\n" << body;
    // Each block ends with an empty line.
    EXPECT_EQ(body.rfind("\r\n\r\n"), body.size() - 4) << body;
    // Nothing changes afterwards: no second e-mail.
    EXPECT_FALSE(server.WaitFor("MESSAGE", 500));
}

// How a router without somewhere to send shows it, and a send that fails.
TEST(AlarmRouter, DeliveryStates)
{
    ZVTestPluginBench bench;
    struct Row {
        char const* name;
        char const* settings;
        char const* state;
        char const* text;
    };
    Row const rows[] = {
        {"NoAddress", "EmailSMTPConnector:='Mail'", "1", "No email address configured"},
        {"NoConnector", "EmailAddress:='ops@example.com'", "2", "No SMTP Connector configured"},
        {"Missing", "EmailAddress:='ops@example.com' EmailSMTPConnector:='Nowhere'", "5", ""},
    };
    std::string tags = Alarms;
    for (Row const& row : rows)
        tags += Router(row.name, std::string("Condition:=4 ConditionPersistence:=T#0s ") + row.settings);
    ASSERT_TRUE(StartBench(bench, tags)) << bench.GetLog();
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(bench.WaitForValue(std::string(row.name) + ".EmailSendState", row.state));
        if (*row.text != '\0')
            EXPECT_TRUE(bench.WaitForValue(std::string(row.name) + ".EmailSendStateDescription", row.text));
    }
    EXPECT_TRUE(bench.WaitForEvent("Send 2 alarms to ops@example.com failed: "));
    // Without an address or a connector the scans only keep the timer.
    EXPECT_TRUE(bench.WaitForValue("NoAddress.MonitoredAlarmCount", "0"));
    EXPECT_TRUE(bench.WaitForValue("NoConnector.EmailSendCount", "0"));
}

// Through the plug-in bench: an alarm raised by an internal point's change
// reaches a real SMTP server (STARTTLS, AUTH) as one e-mail.
TEST(AlarmRouter, RaisedAlarmReachesTheServer)
{
    std::string const missing = smtp_test::AiosmtpdServer::Missing();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    smtp_test::AiosmtpdServer server;
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    ZVTestPythonPeer& peer = server.Peer();
    ZVTestPluginBench bench;
    smtp_test::TrustAuthority(bench, server.Certificates().Ca());
    ASSERT_TRUE(StartBench(bench, "MsgServicesSMTPConnector Mail HostName:='127.0.0.1' PortNumber:='" +
                                      server.Port() +
                                      "' FromAddress:='Plant <plant@example.com>' UserName:='tim';\n" + Alarms +
                                      Router("Router", "EmailAddress:='ops@example.com, Night <night@example.com>' "
                                                       "EmailSMTPConnector:='Mail' Condition:=2 "
                                                       "ConditionPersistence:=T#0s")))
        << bench.GetLog();
    ASSERT_TRUE(smtp_test::SetPassword(bench, "Mail", smtp_test::AiosmtpdServer::Password));
    EXPECT_TRUE(bench.WaitForValue("Router.MonitoredAlarmCount", "2"));
    EXPECT_TRUE(bench.ExpectCommand("Plant.Pump", "WriteValue", {CValue(true)}, TagCompletionSuccess));

    std::string line;
    do
        ASSERT_TRUE(peer.ReadLine(line, 30000)) << bench.GetLog();
    while (line.rfind("MESSAGE ", 0) != 0);
    EXPECT_EQ(line.substr(0, line.find(' ', 8 + 18 + 1 + 28) ),
              "MESSAGE plant@example.com ops@example.com,night@example.com");
    std::string const mail = smtp_test::FromHex(line.substr(line.rfind(' ') + 1));
    EXPECT_NE(mail.find("Pump failed\r\nSeverity:  500\r\n"), std::string::npos) << mail;
    EXPECT_EQ(mail.find("Gate open"), std::string::npos) << mail;
    EXPECT_TRUE(bench.WaitForEvent("Sent 1 alarms to ops@example.com, Night <night@example.com>"));
    EXPECT_TRUE(bench.WaitForValue("Router.EmailSendCount", "1"));
}

// Through the host program: an internal point that starts above its alarm
// limit raises the alarm, and the router of the running server mails it
// once to a real SMTP server (STARTTLS on the test authority's
// certificate).
TEST(AlarmRouter, HostMailsAnAlarmRaisedByALimit)
{
    std::string const missing = smtp_test::AiosmtpdServer::Missing();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    smtp_test::AiosmtpdServer server;
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    ZVTestHostWithPlugins host(SCADA_HOST_PATH, {DRIVER_BASE_PATH, MESSAGING_PLUGIN_PATH});
    host.Trust(server.Certificates().Ca());
    ASSERT_TRUE(host.Start("MsgServicesSMTPConnector Mail HostName:='127.0.0.1' PortNumber:='" + server.Port() +
                               "' FromAddress:='Plant <plant@example.com>';\n"
                               "FOLDER Plant;\n"
                               " InternalAnalog Level ApplyInitialValue:=1 InitialValue:=85;\n"
                               " AlarmTagAnalogLevel LevelAlarm SourceTag:='Plant.Level';\n"
                               "END_FOLDER\n" +
                               Router("Router", "EmailAddress:='ops@example.com' "
                                                "EmailSMTPConnector:='Mail' Condition:=2 ConditionPersistence:=T#0s"),
                           error))
        << error;
    std::string line;
    do
        ASSERT_TRUE(server.Peer().ReadLine(line, 30000)) << host.Log();
    while (line.rfind("MESSAGE ", 0) != 0);
    EXPECT_EQ(line.substr(0, line.rfind(' ')), "MESSAGE plant@example.com ops@example.com");
    std::string const mail = smtp_test::FromHex(line.substr(line.rfind(' ') + 1));
    EXPECT_NE(mail.find("Severity:  500\r\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Source:    Plant.LevelAlarm\r\n"), std::string::npos) << mail;
    // The router logs the sending once the connector's completion reaches
    // its task, after the server has the message.
    std::string const sent = "Sent 1 alarms to ops@example.com";
    EXPECT_TRUE(host.WaitForLog(sent)) << host.Log();
    EXPECT_EQ(host.Stop(), 0);
    // The later scans found nothing new: one e-mail, one event.
    std::string const log = host.Log();
    size_t const first = log.find(sent);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(sent, first + sent.size()), std::string::npos) << log;
    EXPECT_EQ(log.find("Sent 2 alarms"), std::string::npos) << log;
}

} // namespace ZV_TEST_FILE_ID
