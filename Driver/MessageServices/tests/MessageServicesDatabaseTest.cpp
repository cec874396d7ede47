// The plug-in loaded by name into a running tag database: configurations
// with its three creatable types load, each run-time tag reads its own
// record, and the run-time data blocks read back. A text report reads tag
// values by name through the database.
#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DriverCore.h"
#include "ErrorLog.h"
#include "OutputLog.h"
#include "MsgServicesAlarmRouter.h"
#include "MsgServicesTagSMTPConnector.h"
#include "MsgServicesTagTextReport.h"
#include "SecuritySettingsAccessRights.h"
#include "TagFileContent.h"
#include "TagManager.h"
#include "Value.h"
#include "ZVTestPluginBench.h"
#include "ZVTestTagFileText.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {

namespace {

// The cast gives null both for an unknown name and for a tag of another type, so callers assert on
// the result before using it. The pointer is a plain one into the tag manager; the caller holds
// the configuration read lock while it uses the tag.
template <typename Tag>
Tag const* FindTag(zv_plugin_bench::ZVTestPluginBench& bench, std::string const& name)
{
    return dynamic_cast<Tag const*>(bench.GetDatabase()->GetTagManager().FindDriverTag(name));
}

// On failure the result carries the database's error log, so an ASSERT_TRUE around the call prints
// why the template was not stored.
testing::AssertionResult WriteReportTemplate(zv_plugin_bench::ZVTestPluginBench& bench, std::string const& text)
{
    // Built anew on each call, because WriteTagFile below takes the content by move.
    TagFileContent content;
    content.SetNewContent(text.data(), static_cast<unsigned>(text.size()));
    CClientAccessContext const admin("admin", CSecuritySettingsAccessRights::Full);
    COutputLogToString log;
    COutputLogToRawList messages;
    CErrorLogToString errors;
    if (bench.GetDatabase()->WriteTagFile(admin, "Report", "ReportTemplate", std::move(content), &log, messages,
                                          errors))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << errors.GetErrorLog();
}

std::string ReportFileText(zv_plugin_bench::ZVTestPluginBench& bench, char const* file)
{
    // The returned string is made before the lock is released, so callers compare it without
    // holding the lock. A missing Report tag gives an empty text.
    CConfigurationReadLock lock(bench.GetDatabase()->GetTagManager().GetConfigurationLock());
    CDatabaseTag* tag = bench.GetDatabase()->FindTagByFullName("Report");
    return tag == nullptr ? "" : ZVTestTagFileText(*tag->GetTagFiles(), file);
}

} // namespace

TEST(MessageServicesDatabase, ReportReadsTagValuesByName)
{
    zv_plugin_bench::ZVTestPluginBench bench;
    // Done before Start, since the configuration names types besides those of the message services
    // plug-in.
    bench.GetDrivers().RegisterDriverType(const_cast<CDriverCore*>(GetDriverCore()));
    ASSERT_TRUE(bench.LoadPlugin("drv_messaging"));
    ASSERT_TRUE(bench.Start("InternalAnalog Level;\nInternalString Name;\nMsgServicesTextReport Report;"))
        << bench.GetLog();
    ASSERT_TRUE(bench.ExpectCommand("Level", "WriteValue", {CValue(4.5)}, 0));
    ASSERT_TRUE(bench.ExpectCommand("Name", "WriteValue", {CValue(std::string("Pump \"A\""))}, 0));
    // The first report must not run until the written level can be read, or it could print the
    // value from before the write.
    ASSERT_TRUE(bench.WaitForValue("Level", "4.5"));

    struct Row {
        char const* name;
        char const* text;
        std::string output;
    };
    // Serves twice: as the head of the expected file text and, in the loop, as the mark of a row
    // whose template must fail.
    std::string const refused = "Unable to run the report due to the following errors in the report template:\r\n\r\n";
    Row const rows[] = {
        {"absolute and relative names", "<?ST %'Level' ?>|<?ST %'.Level' * 2 ?>|<?ST %'Name' ?>",
         "4.5|9|Pump \"A\""},
        {"a property of the tag", "<?ST %'Level.Value' ?>", "4.5"},
        {"an unknown tag is a template error", "x\n <?ST %'.Missing' ?>",
         refused +
             "* Report?File=ReportTemplate(2,7-18): error 388: Directly located variable '.Missing', not found.\r\n"},
    };
    // Counts only the runs that succeed: two from the rows, so the run after the loop must bring
    // RunCount to 3. A refused run that was counted would break that number.
    int runs = 0;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(WriteReportTemplate(bench, row.text));
        // Searching backwards from position 0 can match only at the start, which makes this a
        // "starts with" test.
        if (row.output.rfind(refused, 0) == 0) {
            // The error status follows from writing the template alone; the Run command after it
            // is then answered with code 2.
            EXPECT_TRUE(bench.WaitForValue("Report.ReportStatusCode", "388"));
            EXPECT_TRUE(bench.ExpectCommand("Report", "Run", {}, 2));
        } else {
            ASSERT_TRUE(bench.ExpectCommand("Report", "Run", {}, 0)) << bench.GetLog();
            // The output file is read only after RunCount shows that this run is done.
            ASSERT_TRUE(bench.WaitForValue("Report.RunCount", std::to_string(++runs)));
        }
        EXPECT_EQ(ReportFileText(bench, "Text"), row.output);
    }

    // Each run reads the tag's value as it is then.
    ASSERT_TRUE(WriteReportTemplate(bench, "<?ST %'Level' ?>"));
    // The value changes after the template is written, so an output of 6 shows that the tag is
    // read when the report runs.
    ASSERT_TRUE(bench.ExpectCommand("Level", "WriteValue", {CValue(6.0)}, 0));
    ASSERT_TRUE(bench.WaitForValue("Level", "6"));
    ASSERT_TRUE(bench.ExpectCommand("Report", "Run", {}, 0));
    ASSERT_TRUE(bench.WaitForValue("Report.RunCount", std::to_string(++runs)));
    EXPECT_EQ(ReportFileText(bench, "Text"), "6");
    // The compiled image comes with its debug image.
    EXPECT_FALSE(ReportFileText(bench, "Debug").empty());
}

TEST(MessageServicesDatabase, ConfigurationWithEveryTypeLoads)
{
    zv_plugin_bench::ZVTestPluginBench bench;
    // The test program links this plug-in as well as the Core driver: both
    // are registered whichever plug-in entry the bench found first.
    bench.GetDrivers().RegisterDriverType(const_cast<CDriverCore*>(GetDriverCore()));
    ASSERT_TRUE(bench.LoadPlugin("drv_messaging"));
    ASSERT_TRUE(bench.Start("MsgServicesSMTPConnector Mail HostName:='mail.example.com' "
                            "FromAddress:='Plant <plant@example.com>';\n"
                            "MsgServicesAlarmRouter Router EmailAddress:='ops@example.com' EmailSMTPConnector:='Mail' "
                            "Condition:=4 MaxSeverity:=700;\n"
                            "MsgServicesTextReport Report EmailSubject:='Daily' MQTTTopicName:='plant/daily';"))
        << bench.GetLog();
    EXPECT_TRUE(bench.WaitForValue("Mail.MessagesSent", "0")) << bench.GetLog();
    EXPECT_TRUE(bench.WaitForValue("Router.MonitoredAlarmCount", "0"));
    EXPECT_TRUE(bench.WaitForValue("Router.MaxSeverity", "700"));
    EXPECT_TRUE(bench.WaitForValue("Report.RunCount", "0"));

    // Taken after the waits above and held to the end of the test, because the tag pointers below
    // are used until then.
    CConfigurationReadLock lock(bench.GetDatabase()->GetTagManager().GetConfigurationLock());
    auto const* mail = FindTag<MsgServicesTagSMTPConnector>(bench, "Mail");
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->GetSettings().m_HostName, "mail.example.com");
    // The configuration text sets neither the port nor the time-out, so both come from the
    // registered defaults; T#2500ms is read as 2500.
    EXPECT_EQ(mail->GetSettings().m_PortNumber, "25");
    EXPECT_EQ(mail->GetSettings().m_FromAddress, "Plant <plant@example.com>");
    EXPECT_EQ(mail->GetSettings().m_InactivityTimeoutMS, 2500);
    auto const* router = FindTag<MsgServicesAlarmRouter>(bench, "Router");
    ASSERT_NE(router, nullptr);
    EXPECT_EQ(router->GetSettings().m_EmailAddress, "ops@example.com");
    EXPECT_EQ(router->GetSettings().m_EmailSMTPConnector, "Mail");
    // The 4 in the configuration is the last of the five options counted from 0.
    EXPECT_EQ(router->GetSettings().m_Condition, MsgServicesAlarmRouter::ConditionNone);
    EXPECT_EQ(router->GetSettings().m_MaxSeverity, 700);
    EXPECT_EQ(router->GetSettings().m_EmailSubject, "Velmarck SCADA Alarm Message");
    auto const* report = FindTag<MsgServicesTagTextReport>(bench, "Report");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->GetSettings().m_EmailSubject, "Daily");
    EXPECT_EQ(report->GetSettings().m_MQTTTopicName, "plant/daily");
    // The default of T#36000000ms, ten hours, so no interval run is due while the test lasts.
    EXPECT_EQ(report->GetSettings().m_RunIntervalMS, 36000000);
    EXPECT_NE(report->GetDataBlock(), nullptr);
}

} // namespace ZV_TEST_FILE_ID
