// The text report in a running tag database, delivering its output to real
// peers on 127.0.0.1: by e-mail through an SMTP connector to smtp-server of
// npm, published through an MQTT connection to mosquitto, and uploaded with
// Basic credentials to an HTTP server (fixtures/peers/upload_server.py).
// The report holds an expression and an SQL table over the tag database.
#include "ClientAccessContext.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DriverCore.h"
#include "ErrorLog.h"
#include "OutputLog.h"
#include "OutputLogToFile.h"
#include "SMTPPeerSession.h"
#include "SecuritySettingsAccessRights.h"
#include "TagFileContent.h"
#include "TagManager.h"
#include "ZVTestCertificates.h"
#include "ZVTestPluginBench.h"
#include "ZVTestProcess.h"
#include "ZVTestPythonPeer.h"
#include "ZVTestTagFileText.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using zv_plugin_bench::ZVTestPluginBench;

namespace {

// A value tag and a report template reading it through SQL.
char const* const ValueTag = "InternalAnalog Level;\n";
// Expands to "Level report", "42" and "Level", each ended by CR LF: the plain text, the value of
// 6*7, and one CSV row with the value tag's full name. The blank before the closing mark matters,
// because the last character of an SQL instruction is dropped.
char const* const Template = "Level report\n<?ST 6*7 ?>\n<?SQL CSV SELECT FullName FROM InternalAnalog ?>";

// Writes the template into the running database as a user with full rights. The result is an
// assertion, so a refused template shows the error log's text in the failing ASSERT_TRUE.
testing::AssertionResult WriteTemplate(ZVTestPluginBench& bench, std::string const& tag, std::string const& text)
{
    TagFileContent content;
    content.SetNewContent(text.data(), static_cast<unsigned>(text.size()));
    CClientAccessContext const admin("admin", CSecuritySettingsAccessRights::Full);
    COutputLogToString log;
    COutputLogToRawList messages;
    CErrorLogToString errors;
    if (bench.GetDatabase()->WriteTagFile(admin, tag, "ReportTemplate", std::move(content), &log, messages,
                                          errors))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << errors.GetErrorLog();
}

// Reads the output of the tag named Report and of no other. A missing tag gives an empty text,
// which fails the comparison with the expected output instead of dereferencing null.
std::string OutputText(ZVTestPluginBench& bench)
{
    CDatabaseTag* tag = bench.GetDatabase()->FindTagByFullName("Report");
    return tag == nullptr ? "" : ZVTestTagFileText(*tag->GetTagFiles(), "Text");
}

// Runs the report and waits for the delivery state's value.
testing::AssertionResult RunAndWait(ZVTestPluginBench& bench, std::string const& tag, char const* state,
                                    char const* value)
{
    // A result of 0 means the run was accepted, not that the peer has the report, so the delivery
    // state is waited for afterwards. A refused command returns here and skips that wait.
    testing::AssertionResult ran = bench.ExpectCommand(tag, "Run", {}, 0);
    if (!ran)
        return ran;
    return bench.WaitForValue(tag + "." + state, value);
}

// The peers print a received body as hex on one line, so line breaks inside a mail or an upload
// cannot split it: 410D0A becomes A, CR, LF.
std::string HexToBytes(std::string const& hex)
{
    return smtp_test::FromHex(hex);
}

// Every log the bench wrote (its log and the files in its folder).
std::string AllLogs(ZVTestPluginBench& bench)
{
    // Flushing comes before the files are opened; otherwise lines still held in buffers would be
    // missing from the text and a search for the password could pass wrongly.
    COutputLogToFile::FlushAllFiles();
    std::string text = bench.GetLog();
    for (auto const& entry : std::filesystem::recursive_directory_iterator(bench.GetFolder())) {
        // The search is over the whole path, so a file also counts when only a folder above it has
        // "log" in its name.
        if (!entry.is_regular_file() || entry.path().string().find("log") == std::string::npos)
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        text.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return text;
}

} // namespace

TEST(TextReportPeers, EmailThroughSmtpServer)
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
    smtp_test::NodeSMTPServer server;
    // The server starts before the bench because its port goes into the connector's tag text
    // below.
    ASSERT_TRUE(server.Start(package, certificates.Server(), certificates.ServerKey(), "PLAIN", "", error)) << error;

    ZVTestPluginBench bench;
    smtp_test::TrustAuthority(bench, certificates.Ca());
    // The tag text names the user but not the password, which SetPassword supplies once the bench
    // is running.
    ASSERT_TRUE(smtp_test::StartBench(
        bench, std::string(ValueTag) + "MsgServicesSMTPConnector Mail HostName:='127.0.0.1' PortNumber:='" +
                   server.Port() +
                   "' FromAddress:='Plant <plant@example.com>' UserName:='tim' InactivityTimeout:=T#300ms;\n"
                   "MsgServicesTextReport Report EmailAddress:='ops@x.org' EmailSMTPConnector:='Mail' "
                   "EmailSubject:='Daily';"))
        << bench.GetLog();
    ASSERT_TRUE(smtp_test::SetPassword(bench, "Mail", smtp_test::NodeSMTPServer::Password));
    ASSERT_TRUE(WriteTemplate(bench, "Report", Template));
    // State 4 shows that the template loaded and the e-mail settings are complete. Seeing it
    // before the run means that the 7 awaited next comes from this run.
    ASSERT_TRUE(bench.WaitForValue("Report.EmailSendState", "4"));
    ASSERT_TRUE(RunAndWait(bench, "Report", "EmailSendState", "7")) << bench.GetLog();
    EXPECT_TRUE(bench.WaitForValue("Report.EmailSendStateDescription", "Sent to ops@x.org"));
    EXPECT_TRUE(bench.WaitForEvent("Report sent to ops@x.org"));
    EXPECT_TRUE(bench.WaitForValue("Report.RunCount", "1"));

    std::string const output = OutputText(bench);
    EXPECT_EQ(output, "Level report\r\n42\r\nLevel\r\n");
    std::string mail;
    // The hex follows the last blank of a MESSAGE line, and the last such line wins. Without one,
    // mail stays empty and both searches below fail.
    for (std::string const& line : server.LinesUntilClosed())
        if (line.rfind("MESSAGE ", 0) == 0)
            mail = HexToBytes(line.substr(line.rfind(' ') + 1));
    EXPECT_NE(mail.find("Subject: Daily\r\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Level report\r\n42\r\nLevel\r\n"), std::string::npos) << mail;
}

TEST(TextReportPeers, PublishedToMosquitto)
{
    std::string broker;
    // The name is tried first and the fixed path second, for systems where /usr/sbin is not on the
    // search path. The first hit is kept.
    for (char const* program : {"mosquitto", "/usr/sbin/mosquitto"})
        if (broker.empty() && ZVTestProcess::FindProgram(program))
            broker = program;
    if (broker.empty())
        GTEST_SKIP() << "mosquitto is not installed: the report is not published to it";
    ZVTestTempDir folder;
    ZVTestPythonPeer mosquitto(std::string(MQTT_TEST_FIXTURES) + "/MQTTBroker.py", {broker, folder.Path(), "0"});
    ASSERT_TRUE(mosquitto.Started()) << mosquitto.Error();
    std::string const port = std::to_string(mosquitto.Port());

    ZVTestPluginBench bench;
    // The bench is set up by hand because this test needs the MQTT driver beside the messaging
    // one. Both are loaded before Start, whose tag text uses types from them.
    bench.GetDrivers().RegisterDriverType(const_cast<CDriverCore*>(GetDriverCore()));
    ASSERT_TRUE(bench.LoadPlugin("drv_messaging"));
    ASSERT_TRUE(bench.LoadPlugin("drv_mqtt"));
    // Direct writes are enabled on the connection because the report publishes its output as a
    // direct write to the topic.
    ASSERT_TRUE(bench.Start(std::string(ValueTag) + "MQTTConnection Conn HostName:='127.0.0.1' PortNumber:='" + port +
                            "' EnableDirectWrite:=TRUE;\n"
                            "MsgServicesTextReport Report MQTTConnection:='Conn' MQTTTopicName:='plant/report';"))
        << bench.GetLog();
    // The run publishes through this connection, so the test waits for its channel state before it
    // starts the report.
    ASSERT_TRUE(bench.WaitForChannelState("Conn", 15));
    ASSERT_TRUE(WriteTemplate(bench, "Report", Template));
    ASSERT_TRUE(RunAndWait(bench, "Report", "MQTTPublishState", "7")) << bench.GetLog();
    EXPECT_TRUE(bench.WaitForValue("Report.MQTTPublishStateDescription", "Sent to plant/report"));
    // The direct write is published retained: a later subscriber sees it.
    ZVTestPythonPeer subscriber(std::string(MQTT_TEST_FIXTURES) + "/MQTTClient.py",
                                {port, "sub", "plant/report", "1"}, 30, 30000);
    ASSERT_TRUE(subscriber.Started()) << subscriber.Error();
    // The payload has line breaks of its own, so reading by line splits it. Joining with a line
    // feed restores it: each CR stays at the end of its line, and a final empty line restores the
    // last line feed.
    std::string message = subscriber.FirstLine();
    std::string line;
    while (subscriber.ReadLine(line, 30000))
        message += "\n" + line;
    EXPECT_EQ(message, "1 1 Level report\r\n42\r\nLevel\r\n");
}

TEST(TextReportPeers, UploadedWithBasicCredentials)
{
    char const* const password = "s3cret-upl0ad";
    ZVTestPythonPeer server(std::string(ZV_TEST_FIXTURES) + "/peers/upload_server.py", {"reports", password});
    ASSERT_TRUE(server.Started()) << server.Error();
    std::string const base = "http://127.0.0.1:" + std::to_string(server.Port());

    ZVTestPluginBench bench;
    // Two reports share one server and one set of credentials and differ only in the path, so the
    // refusal of the second cannot come from a wrong password.
    ASSERT_TRUE(smtp_test::StartBench(bench, std::string(ValueTag) + "MsgServicesTextReport Report UploadURL:='" +
                                                 base + "/daily.txt' UploadURLUserName:='reports';\n"
                                                 "MsgServicesTextReport Refused UploadURL:='" +
                                                 base + "/refuse' UploadURLUserName:='reports';"))
        << bench.GetLog();
    for (char const* tag : {"Report", "Refused"}) {
        ASSERT_TRUE(smtp_test::SetPassword(bench, tag, password, "UploadURLPassword"));
        ASSERT_TRUE(WriteTemplate(bench, tag, Template));
    }
    ASSERT_TRUE(RunAndWait(bench, "Report", "UploadURLState", "7")) << bench.GetLog();
    EXPECT_TRUE(bench.WaitForValue("Report.UploadURLStateDescription", "Uploaded to " + base + "/daily.txt"));
    std::string line;
    ASSERT_TRUE(server.ReadLine(line, 30000));
    std::string const prefix = "UPLOAD PUT /daily.txt ";
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // starts-with test. The rest of the line is the uploaded body in hex.
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    EXPECT_EQ(HexToBytes(line.substr(prefix.size())), OutputText(bench));
    EXPECT_EQ(OutputText(bench), "Level report\r\n42\r\nLevel\r\n");

    // A refused upload shows libcurl's text.
    ASSERT_TRUE(RunAndWait(bench, "Refused", "UploadURLState", "6")) << bench.GetLog();
    EXPECT_TRUE(bench.WaitForValue("Refused.UploadURLStateDescription", "The requested URL returned error: 403"));
    // The server prints nothing for the refused upload; 100 ms without a line is taken as proof.
    EXPECT_FALSE(server.ReadLine(line, 100)) << line;
    // Checked last, so that the logs of both the accepted and the refused upload are covered.
    EXPECT_EQ(AllLogs(bench).find(password), std::string::npos);
}

} // namespace ZV_TEST_FILE_ID
