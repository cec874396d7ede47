// The SMTP connector in a running tag database, sending through its channel
// to an SMTP server on 127.0.0.1 that answers from a script: the command's
// checks, the session's order on the link, refusals, TLS and the settings;
// and the same against smtp-server of npm.
#include "ConfigurationLock.h"
#include "EventQueue.h"
#include "ChannelIO.h"
#include "ChannelTaskActive.h"
#include "ErrorLog.h"
#include "EventRecord.h"
#include "MsgServicesTagSMTPConnector.h"
#include "SMTPPeerSession.h"
#include "TagCompletionCodes.h"
#include "TagManager.h"
#include "Value.h"
#include "ZVTestCertificates.h"
#include "ZVTestEmptyTrustStore.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// Each connection and each host these tests start makes a client TLS
// context; the tests trust their servers' authority explicitly, so none of
// them loads the system's trust store (see ZVTestEmptyTrustStore.h).
ZV_TEST_EMPTY_SYSTEM_TRUST_STORE();

using smtp_test::ScriptedSMTPServer;
using smtp_test::StartBench;
using smtp_test::Verbs;
using zv_plugin_bench::ZVTestPluginBench;

namespace {

// A CRAM-MD5 challenge (RFC 2195's) in Base64.
char const* const Challenge = "334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+";

std::vector<CValue> Send(std::string const& to, std::string const& subject = "Level", std::string const& body = "high")
{
    return {CValue(to.c_str(), ET_WSTRING), CValue(subject.c_str(), ET_WSTRING), CValue(body.c_str(), ET_WSTRING)};
}

std::string Connector(std::string const& name, std::string const& port, std::string const& extra = "")
{
    return "MsgServicesSMTPConnector " + name + " HostName:='127.0.0.1' PortNumber:='" + port +
           "' FromAddress:='Plant <plant@example.com>' " + extra + ";\n";
}

// The connector's tracking events taken from the driver manager so far.
std::vector<std::string> TrackingEvents(ZVTestPluginBench& bench)
{
    CEventQueue taken;
    bench.GetDrivers().GetEventLogQueue().GetAllEvents(taken);
    std::vector<std::string> texts;
    for (auto const& event : taken.GetEvents())
        if (event.m_Record.m_EventType == EventRecord::TypeTracking) {
            std::string text(reinterpret_cast<char const*>(event.m_Record.m_Message), event.m_Record.m_MessageLength);
            if (text.rfind("Send message", 0) == 0)
                texts.push_back(text);
        }
    return texts;
}

} // namespace

// Commands refused before anything is queued: the from address, then the
// recipient list. A connector with an invalid from address never connects
// and says why in its state.
TEST(SMTPConnector, CommandChecks)
{
    ZVTestPluginBench bench;
    ASSERT_TRUE(StartBench(bench, Connector("Mail", "1") +
                                      "MsgServicesSMTPConnector Bad HostName:='127.0.0.1' PortNumber:='1' "
                                      "FromAddress:='plant.example.com';"))
        << bench.GetLog();
    struct Row {
        char const* tag;
        char const* to;
        char const* message;
    };
    Row const rows[] = {
        {"Bad", "a@x.org", "The FromAddress configured on the SMTP Connector is not valid."},
        {"Mail", "a@x.org, not an address", "Invalid 'TO' Address."},
        {"Mail", "", "No recipients in the 'TO' Address List."},
        {"Mail", " , ,", "No recipients in the 'TO' Address List."},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.tag) + " to '" + row.to + "'");
        EXPECT_TRUE(bench.ExpectCommand(row.tag, "SendMessageTo", Send(row.to), TagCompletionFailed, row.message));
    }
    EXPECT_TRUE(bench.WaitForChannelState("Bad", ChannelStateInvalidConfig));
    CConfigurationReadLock lock(bench.GetDatabase()->GetTagManager().GetConfigurationLock());
    auto* bad = dynamic_cast<CBaseTagChannelActive*>(bench.GetDatabase()->GetTagManager().FindDriverTag("Bad"));
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->GetChannelTask()->GetChannelStateText().rfind("Invalid FromAddress: ", 0), 0u)
        << bad->GetChannelTask()->GetChannelStateText();
    EXPECT_FALSE(bad->GetActiveChannelTask()->GetIOHandler()->IsLinkOpen());
}

// A send while the link is down connects it; the session's own
// transactions (greeting, EHLO, AUTH: CRAM-MD5 when both are offered) run
// before the waiting send. The link closes after the inactivity time-out,
// and the method shows empty again.
TEST(SMTPConnector, SendOpensTheSessionFirst)
{
    ScriptedSMTPServer server(std::string(R"({"ehlo": "250-mail.test\r\n250-AUTH LOGIN PLAIN CRAM-MD5\r\n250 SIZE 1000",)") +
                              R"("replies": {"AUTH": [")" + Challenge + R"("], "AUTH-RESPONSE": ["235 ok"]}})");
    ASSERT_TRUE(server.Started()) << server.Error();
    ZVTestPluginBench bench;
    ASSERT_TRUE(StartBench(bench, Connector("Mail", server.Port(),
                                            "UserName:='tim' InactivityTimeout:=T#300ms")))
        << bench.GetLog();
    ASSERT_TRUE(smtp_test::SetPassword(bench, "Mail", "pw"));

    EXPECT_TRUE(bench.ExpectCommand("Mail", "SendMessageTo", Send("a@x.org, B <b@y.org>"), TagCompletionSuccess));
    ASSERT_TRUE(server.WaitFor("MESSAGE")) << server.Describe();
    EXPECT_EQ(Verbs(server.Commands()),
              (std::vector<std::string>{"EHLO", "AUTH CRAM-MD5", "(response)", "MAIL", "RCPT", "RCPT", "DATA"}))
        << server.Describe();
    EXPECT_EQ(server.Commands()[0], "EHLO VelmarckSCADA");
    EXPECT_EQ(server.Commands()[3], "MAIL FROM:<plant@example.com>");
    EXPECT_TRUE(bench.WaitForValue("Mail.MessagesSent", "1"));
    EXPECT_TRUE(bench.WaitForValue("Mail.SMTPAuthMethod", "CRAM-MD5"));
    std::vector<std::string> const events = TrackingEvents(bench);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "Send message to: a@x.org, B <b@y.org>");
    // No STARTTLS on offer: the password went in clear, and the log says so.
    EXPECT_NE(bench.GetLog().find("the password is sent unencrypted"), std::string::npos) << bench.GetLog();

    ASSERT_TRUE(server.WaitFor("CLOSED")) << server.Describe();
    EXPECT_TRUE(bench.WaitForValue("Mail.SMTPAuthMethod", ""));
}

// A refused step of the session fails the waiting send with the server's
// line and drops the link; QUIT goes out only once the session was open.
// Without a user name no AUTH is sent.
TEST(SMTPConnector, SessionRefusals)
{
    struct Row {
        char const* name;
        std::string script;
        char const* user;
        uint8_t code;
        char const* message;
        std::vector<std::string> verbs;
    };
    Row const rows[] = {
        {"greeting refused", R"({"greeting": "554 no service here"})", "tim", TagCompletionDeviceError,
         "554 no service here", {}},
        {"AUTH refused", R"({"ehlo": "250-mail.test\r\n250 AUTH PLAIN", "replies": {"AUTH": ["535 5.7.8 bad"]}})", "tim",
         TagCompletionDeviceError, "535 5.7.8 bad", {"EHLO", "AUTH PLAIN", "QUIT"}},
        {"no user name", R"({"ehlo": "250-mail.test\r\n250 AUTH PLAIN CRAM-MD5"})", "", TagCompletionSuccess, "",
         {"EHLO", "MAIL", "RCPT", "RCPT", "DATA"}},
        {"second RCPT refused", R"({"replies": {"RCPT": ["250 ok", "550 5.1.1 no such user"]}})", "",
         TagCompletionDeviceError, "550 5.1.1 no such user", {"EHLO", "MAIL", "RCPT", "RCPT"}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedSMTPServer server(row.script);
        ASSERT_TRUE(server.Started()) << server.Error();
        ZVTestPluginBench bench;
        ASSERT_TRUE(StartBench(bench, Connector("Mail", server.Port(),
                                                std::string("UserName:='") + row.user +
                                                    "' InactivityTimeout:=T#1m")))
            << bench.GetLog();
        ASSERT_TRUE(smtp_test::SetPassword(bench, "Mail", "pw"));
        EXPECT_TRUE(bench.ExpectCommand("Mail", "SendMessageTo", Send("a@x.org, b@y.org"), row.code, row.message));
        if (row.code == TagCompletionSuccess) {
            ASSERT_TRUE(server.WaitFor("MESSAGE")) << server.Describe();
            EXPECT_TRUE(bench.WaitForValue("Mail.MessagesSent", "1"));
        } else if (!row.verbs.empty() && row.verbs.back() == "RCPT") {
            // A refused message counts; the session stays.
            ASSERT_TRUE(server.WaitFor("CMD RCPT TO:<b@y.org>")) << server.Describe();
            EXPECT_TRUE(bench.WaitForValue("Mail.MessagesRejected", "1"));
        } else {
            ASSERT_TRUE(server.WaitFor("CLOSED")) << server.Describe();
        }
        EXPECT_EQ(Verbs(server.Commands()), row.verbs) << server.Describe();
    }
}

// STARTTLS when offered: the second EHLO follows at once over TLS and
// STARTTLS is not asked again though listed; the server's certificate must
// be for the host connected to, else the session fails before any
// credential is sent.
TEST(SMTPConnector, StartTLS)
{
    if (!ZVTestCertificates::Available())
        GTEST_SKIP() << "openssl is not installed";
    ZVTestTempDir folder;
    ZVTestCertificates certificates;
    std::string error;
    ASSERT_TRUE(certificates.Make(folder.Path(), "localhost", error)) << error;
    struct Row {
        char const* name;
        std::string cert;
        std::string key;
        bool ok;
    };
    Row const rows[] = {
        {"certificate for the host", certificates.Server(), certificates.ServerKey(), true},
        {"certificate for another host", certificates.WrongHost(), certificates.WrongHostKey(), false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        std::string const ehlo = R"("250-mail.test\r\n250-STARTTLS\r\n250 AUTH PLAIN")";
        ScriptedSMTPServer server(R"({"ehlo": )" + ehlo + R"(, "ehlo_tls": )" + ehlo + R"(, "cert": ")" + row.cert +
                                  R"(", "key": ")" + row.key + R"(", "replies": {"AUTH": ["235 ok"]}})");
        ASSERT_TRUE(server.Started()) << server.Error();
        ZVTestPluginBench bench;
        smtp_test::TrustAuthority(bench, certificates.Ca());
        ASSERT_TRUE(StartBench(bench, Connector("Mail", server.Port(),
                                                "UserName:='tim' InactivityTimeout:=T#1m")))
            << bench.GetLog();
        ASSERT_TRUE(smtp_test::SetPassword(bench, "Mail", "pw"));
        zv_plugin_bench::CommandResult const result = bench.RunCommand("Mail", "SendMessageTo", Send("a@x.org"));
        ASSERT_TRUE(result.m_bCompleted) << server.Describe();
        if (row.ok) {
            EXPECT_EQ(result.m_Code, TagCompletionSuccess) << result.m_Messages;
            ASSERT_TRUE(server.WaitFor("MESSAGE")) << server.Describe();
            EXPECT_EQ(Verbs(server.Commands()),
                      (std::vector<std::string>{"EHLO", "STARTTLS", "EHLO", "AUTH PLAIN", "MAIL", "RCPT", "DATA"}))
                << server.Describe();
            EXPECT_TRUE(bench.WaitForValue("Mail.SMTPAuthMethod", "PLAIN"));
            CValue encryption;
            uint16_t quality = 0;
            ASSERT_TRUE(bench.ReadProperty("Mail.Encryption", encryption, quality));
            std::string text;
            encryption.GetStringValue(text);
            EXPECT_NE(text, "");
        } else {
            EXPECT_EQ(result.m_Code, TagCompletionCommunicationFailure);
            EXPECT_NE(result.m_Messages.find("TLS certificate verification failed"), std::string::npos)
                << result.m_Messages;
            ASSERT_TRUE(server.WaitFor("CLOSED")) << server.Describe();
            EXPECT_EQ(Verbs(server.Commands()), (std::vector<std::string>{"EHLO", "STARTTLS"})) << server.Describe();
        }
    }
}

// End to end against smtp-server of npm through the bench: STARTTLS on the
// test authority's certificate, the method the server offers, both
// recipients, the headers and the dot-stuffed body; a refused second
// recipient and a certificate for another host.
TEST(SMTPConnector, NodeSmtpServer)
{
    if (!ZVTestCertificates::Available())
        GTEST_SKIP() << "openssl is not installed";
    std::string why;
    std::string const package = smtp_test::NodeSMTPServer::Package(why);
    if (package.empty())
        GTEST_SKIP() << why;
    ZVTestTempDir folder;
    ZVTestCertificates certificates;
    std::string error;
    ASSERT_TRUE(certificates.Make(folder.Path(), "localhost", error)) << error;
    struct Row {
        char const* name;
        std::string certificate;
        std::string key;
        char const* methods;
        char const* options;
        uint8_t code;
        char const* message;
        char const* auth;     // the server's report of the AUTH, "" for none
        char const* counter;  // the counter that reads 1 afterwards
    };
    Row const rows[] = {
        {"both methods offered", certificates.Server(), certificates.ServerKey(), "PLAIN,CRAM-MD5", "",
         TagCompletionSuccess, "", "AUTH CRAM-MD5 ok", "Mail.MessagesSent"},
        {"the second recipient refused", certificates.Server(), certificates.ServerKey(), "PLAIN",
         "refuse-second-rcpt", TagCompletionDeviceError, "550 5.1.1 no such user", "AUTH PLAIN ok",
         "Mail.MessagesRejected"},
        {"a certificate for another host", certificates.WrongHost(), certificates.WrongHostKey(), "PLAIN,CRAM-MD5",
         "", TagCompletionCommunicationFailure, "TLS certificate verification failed", "", nullptr},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        smtp_test::NodeSMTPServer server;
        ASSERT_TRUE(server.Start(package, row.certificate, row.key, row.methods, row.options, error)) << error;
        ZVTestPluginBench bench;
        smtp_test::TrustAuthority(bench, certificates.Ca());
        // The session ends by the inactivity time-out, which waits while
        // transactions run or wait: a short one ends it soon after the message.
        ASSERT_TRUE(StartBench(bench, Connector("Mail", server.Port(), "UserName:='tim' InactivityTimeout:=T#200ms")))
            << bench.GetLog();
        ASSERT_TRUE(smtp_test::SetPassword(bench, "Mail", smtp_test::NodeSMTPServer::Password));
        EXPECT_TRUE(bench.ExpectCommand("Mail", "SendMessageTo",
                                        Send("a@x.org, B <b@y.org>", "Level", "Level high\n.\n..dots\nend"), row.code,
                                        row.message));
        // The link closes after the inactivity time or the failed check.
        std::vector<std::string> const lines = server.LinesUntilClosed();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "CLOSED");
        std::vector<std::string> auths;
        std::vector<std::string> messages;
        for (std::string const& line : lines) {
            if (line.rfind("AUTH ", 0) == 0)
                auths.push_back(line);
            else if (line.rfind("MESSAGE ", 0) == 0)
                messages.push_back(line);
        }
        EXPECT_EQ(auths, *row.auth == '\0' ? std::vector<std::string>{} : std::vector<std::string>{row.auth});
        if (row.code == TagCompletionSuccess) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].substr(0, messages[0].rfind(' ')), "MESSAGE plant@example.com a@x.org,b@y.org");
            std::string const mail = smtp_test::FromHex(messages[0].substr(messages[0].rfind(' ') + 1));
            EXPECT_NE(mail.find("Subject: Level\r\n"), std::string::npos) << mail;
            EXPECT_NE(mail.find("To: <a@x.org>, B<b@y.org>\r\n"), std::string::npos) << mail;
            EXPECT_NE(mail.find("\r\n\r\nLevel high\r\n.\r\n..dots\r\nend"), std::string::npos) << mail;
        } else {
            EXPECT_TRUE(messages.empty());
        }
        if (row.counter != nullptr)
            EXPECT_TRUE(bench.WaitForValue(row.counter, "1"));
    }
}

// Settings while the connector runs: a new host waits for a restart of the
// channel, a new inactivity time-out applies at once; resetting the
// statistics keeps the method in use.
TEST(SMTPConnector, SettingsWhileRunning)
{
    ScriptedSMTPServer server(R"({"ehlo": "250-mail.test\r\n250 AUTH PLAIN", "replies": {"AUTH": ["235 ok"]}})");
    ASSERT_TRUE(server.Started()) << server.Error();
    ZVTestPluginBench bench;
    ASSERT_TRUE(StartBench(bench, Connector("Mail", server.Port(),
                                            "UserName:='tim' InactivityTimeout:=T#1h")))
        << bench.GetLog();
    ASSERT_TRUE(smtp_test::SetPassword(bench, "Mail", "pw"));
    EXPECT_TRUE(bench.ExpectCommand("Mail", "SendMessageTo", Send("a@x.org"), TagCompletionSuccess));
    EXPECT_TRUE(bench.WaitForValue("Mail.MessagesSent", "1"));

    EXPECT_TRUE(bench.ExpectCommand("Mail", "ResetStatistics", {}, TagCompletionSuccess));
    EXPECT_TRUE(bench.WaitForValue("Mail.MessagesSent", "0"));
    EXPECT_TRUE(bench.WaitForValue("Mail.SMTPAuthMethod", "PLAIN"));

    CClientAccessContext const admin("admin", CSecuritySettingsAccessRights::Full);
    CErrorLogToString errors;
    ASSERT_TRUE(bench.GetDatabase()->SetTagConfiguration(
        admin, "Mail",
        "HostName:='elsewhere.invalid' FromAddress:='Plant <plant@example.com>' UserName:='tim' "
        "InactivityTimeout:=T#200ms",
        errors))
        << errors.GetErrorLog();
    // The link closes after the new time-out; the next send still goes to
    // the server the running channel was made for.
    ASSERT_TRUE(server.WaitFor("CLOSED")) << server.Describe();
    EXPECT_TRUE(bench.ExpectCommand("Mail", "SendMessageTo", Send("b@y.org"), TagCompletionSuccess));
    ASSERT_TRUE(server.WaitFor("MESSAGE")) << server.Describe();
    EXPECT_TRUE(bench.WaitForValue("Mail.MessagesSent", "1"));
}

} // namespace ZV_TEST_FILE_ID
