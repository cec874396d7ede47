// The plug-in loaded by name into a running tag database: configurations
// with its three creatable types load, each run-time tag reads its own
// record, and the run-time data blocks read back.
#include "ConfigurationLock.h"
#include "DriverCore.h"
#include "MsgServicesAlarmRouter.h"
#include "MsgServicesTagSMTPConnector.h"
#include "MsgServicesTagTextReport.h"
#include "TagManager.h"
#include "ZVTestPluginBench.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {

namespace {

template <typename Tag>
Tag const* FindTag(zv_plugin_bench::ZVTestPluginBench& bench, std::string const& name)
{
    return dynamic_cast<Tag const*>(bench.GetDatabase()->GetTagManager().FindDriverTag(name));
}

} // namespace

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

    CConfigurationReadLock lock(bench.GetDatabase()->GetTagManager().GetConfigurationLock());
    auto const* mail = FindTag<MsgServicesTagSMTPConnector>(bench, "Mail");
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->GetSettings().m_HostName, "mail.example.com");
    EXPECT_EQ(mail->GetSettings().m_PortNumber, "25");
    EXPECT_EQ(mail->GetSettings().m_FromAddress, "Plant <plant@example.com>");
    EXPECT_EQ(mail->GetSettings().m_InactivityTimeoutMS, 2500);
    auto const* router = FindTag<MsgServicesAlarmRouter>(bench, "Router");
    ASSERT_NE(router, nullptr);
    EXPECT_EQ(router->GetSettings().m_EmailAddress, "ops@example.com");
    EXPECT_EQ(router->GetSettings().m_EmailSMTPConnector, "Mail");
    EXPECT_EQ(router->GetSettings().m_Condition, MsgServicesAlarmRouter::ConditionNone);
    EXPECT_EQ(router->GetSettings().m_MaxSeverity, 700);
    EXPECT_EQ(router->GetSettings().m_EmailSubject, "Velmarck SCADA Alarm Message");
    auto const* report = FindTag<MsgServicesTagTextReport>(bench, "Report");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->GetSettings().m_EmailSubject, "Daily");
    EXPECT_EQ(report->GetSettings().m_MQTTTopicName, "plant/daily");
    EXPECT_EQ(report->GetSettings().m_RunIntervalMS, 36000000);
    EXPECT_NE(report->GetDataBlock(), nullptr);
}

} // namespace ZV_TEST_FILE_ID
