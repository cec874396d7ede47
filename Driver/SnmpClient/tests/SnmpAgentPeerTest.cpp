// The agent tag in a running tag database against snmpd on 127.0.0.1:
// SNMPv1, SNMPv2c and SNMPv3 (MD5 and SHA authentication) reads into I/O
// tags, a SetRequest that the agent stores, and the failures of a wrong
// community and an unknown SNMPv3 user.
#include "SnmpdPeer.h"

#include "BaseTagDataPoint.h"
#include "IODataSource.h"
#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "DriverCore.h"
#include "ErrorLog.h"
#include "LinkedTagChanges.h"
#include "TextInputZVString.h"
#include "OutputLog.h"
#include "PasswordMasterKey.h"
#include "PasswordValue.h"
#include "SecuritySettingsAccessRights.h"
#include "SnmpClientDriver.h"
#include "TagManager.h"
#include "TextOutputString.h"
#include "ZVFilePath.h"
#include "ZVSecureWString.h"
#include "ZVTestFreePort.h"
#include "ZVTestDissector.h"
#include "ZVTestPluginBench.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

namespace ZV_TEST_FILE_ID {

namespace {

using zv_plugin_bench::ZVTestPluginBench;

char const* const AgentConfiguration =
    "sysLocation Test Lab\n"
    "sysDescr Bench Agent\n"
    "rocommunity public 127.0.0.1\n"
    "rwcommunity private 127.0.0.1\n"
    "createUser md5user MD5 md5password123\n"
    "createUser shauser SHA shapassword123\n"
    "rouser md5user auth\n"
    "rouser shauser auth\n"
    // Writable INTEGER objects, which refuse any other type.
    "override -rw 1.3.6.1.4.1.8072.9999.9999.1.0 integer 7\n"
    "override -rw 1.3.6.1.4.1.8072.9999.9999.2.0 integer 9\n"
    "override -rw 1.3.6.1.4.1.8072.9999.9999.3.0 integer 1\n"
    "override -rw 1.3.6.1.4.1.8072.9999.9999.4.0 integer 1\n"
    // The least INTEGER, which no 16-bit item holds.
    "override 1.3.6.1.4.1.8072.9999.9999.5.0 integer -2147483648\n";

// The data tags every test reads, naming the agent beside them: sysDescr, sysLocation, sysUpTime and the
// writable sysContact (not set in the configuration, so snmpd lets it be
// written).
std::string DataTags()
{
    return "IODataTagString Descr IODataSource:='.Agent' IOItemName:='1.3.6.1.2.1.1.1.0';\n"
           "IODataTagString Location IODataSource:='.Agent' IOItemName:='1.3.6.1.2.1.1.6.0';\n"
           "IODataTagDword Up IODataSource:='.Agent' IOItemName:='1.3.6.1.2.1.1.3.0' AllowControls:=TRUE;\n"
           "IODataTagString Contact IODataSource:='.Agent' IOItemName:='1.3.6.1.2.1.1.4.0' AllowControls:=TRUE;\n";
}

std::string Agent(unsigned short port, std::string const& settings)
{
    return "SnmpAgent Agent HostName:='127.0.0.1' PortNumber:='" + std::to_string(port) +
           "' ScanInterval:=T#200ms ReplyTimeout:=T#300ms Retries:=1 " + settings + ";\n";
}

// Registers the Core driver (the I/O data tags) and loads the plug-in.
testing::AssertionResult LoadDrivers(ZVTestPluginBench& bench)
{
    bench.GetDrivers().RegisterDriverType(const_cast<CDriverCore*>(GetDriverCore()));
    return bench.LoadPlugin("drv_snmp");
}

// The data tags below prefix read the agent's system group, all good.
void ExpectSystemGroup(ZVTestPluginBench& bench, std::string const& prefix)
{
    EXPECT_TRUE(bench.WaitForValue(prefix + "Descr", "Bench Agent", 192)) << bench.GetLog();
    EXPECT_TRUE(bench.WaitForValue(prefix + "Location", "Test Lab", 192));
    // Each data point takes its update on its own task, in its own time.
    EXPECT_TRUE(bench.WaitForQuality(prefix + "Up", 192));
}

class AgentPeer : public testing::Test {
protected:
    void SetUp() override
    {
        if (SnmpdPeer::Program().empty())
            GTEST_SKIP() << "snmpd is not installed";
        m_Port = static_cast<unsigned short>(ZVTestFreePort());
        ASSERT_NE(m_Port, 0);
        std::string error;
        ASSERT_TRUE(m_Snmpd.Start(m_Port, AgentConfiguration, error)) << error;
        ASSERT_TRUE(LoadDrivers(m_Bench));
    }

    // Waits until the data tag's quality is quality and its configuration
    // error code is error.
    testing::AssertionResult WaitForQualityAndError(std::string const& tag, uint16_t quality, int error)
    {
        auto const end = std::chrono::steady_clock::now() + ZVTestPluginBench::Bound;
        int lastQuality = -1;
        int lastError = -1;
        for (;;) {
            {
                CConfigurationReadLock lock(m_Bench.GetDatabase()->GetTagManager().GetConfigurationLock());
                auto const* point =
                    dynamic_cast<CBaseTagDataPoint const*>(m_Bench.GetDatabase()->GetTagManager().FindDriverTag(tag));
                if (point != nullptr) {
                    lastQuality = point->GetQuality();
                    lastError = point->GetTagConfigErrorCode();
                    if (lastQuality == quality && lastError == error)
                        return testing::AssertionSuccess();
                }
            }
            if (std::chrono::steady_clock::now() >= end)
                return testing::AssertionFailure() << tag << ": quality " << lastQuality << ", error " << lastError;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    unsigned short m_Port = 0;
    SnmpdPeer m_Snmpd;
    ZVTestPluginBench m_Bench;
};

} // namespace

TEST_F(AgentPeer, CommunityVersionsReadTheSystemGroup)
{
    for (char const* settings : {"SnmpVersion:=0 ReadCommunity:='public'", "SnmpVersion:=1 ReadCommunity:='public'"}) {
        SCOPED_TRACE(settings);
        ZVTestPluginBench bench;
        ASSERT_TRUE(LoadDrivers(bench));
        ASSERT_TRUE(bench.Start(Agent(m_Port, settings) + DataTags())) << bench.GetLog();
        ExpectSystemGroup(bench, "");
    }
}

// Starts the bench with an SNMPv3 agent and the data tags in folder "V3".
// The agent is pasted once the master key exists (the server loads it
// before its tags start), with its password as the configuration stores it:
// encrypted under that key, as Base64 text.
testing::AssertionResult StartV3Bench(ZVTestPluginBench& bench, ZVTestTempDir const& keyFolder, unsigned short port,
                                      std::string const& user, int protocol, std::string const& password)
{
    if (testing::AssertionResult loaded = LoadDrivers(bench); !loaded)
        return loaded;
    if (testing::AssertionResult started = bench.Start("FOLDER V3;\nEND_FOLDER"); !started)
        return started;
    CTagManager& manager = bench.GetDatabase()->GetTagManager();
    manager.InitialisePasswordMasterKey(CZVFilePath(keyFolder.Path()));
    PasswordValue value;
    if (!value.SetPassword(*manager.GetPasswordMasterKey(), true, CZVSecureWString(password)))
        return testing::AssertionFailure() << "the password did not encrypt";
    CTextOutputString stored;
    value.ToBase64String(stored);
    std::string const settings = "SnmpVersion:=2 V3UserName:='" + user + "' V3AuthProtocol:=" +
                                 std::to_string(protocol) + " V3AuthPassword:='" + stored.GetString() + "'";
    std::string const text = "TagDatabase Version:=378;\n" + Agent(port, settings) + DataTags() + "End_TagDatabase\n";
    TextInputZVString input(text, "paste");
    CClientAccessContext const client("bench", CSecuritySettingsAccessRights::Full);
    CErrorLogToMessageList errors;
    LinkedTagChanges linked;
    std::string first;
    if (!bench.GetDatabase()->PasteNewContent(client, "V3", 378, input, first, linked, errors))
        return testing::AssertionFailure() << "the agent did not paste";
    return testing::AssertionSuccess();
}

TEST_F(AgentPeer, V3UsersWithMD5AndSHAReadTheSystemGroup)
{
    struct Row {
        char const* user;
        int protocol;
        char const* password;
    };
    for (Row const& row : {Row{"md5user", 1, "md5password123"}, Row{"shauser", 2, "shapassword123"}}) {
        SCOPED_TRACE(row.user);
        ZVTestPluginBench bench;
        ZVTestTempDir keyFolder;
        ASSERT_TRUE(StartV3Bench(bench, keyFolder, m_Port, row.user, row.protocol, row.password)) << bench.GetLog();
        ExpectSystemGroup(bench, "V3.");
    }
}

TEST_F(AgentPeer, SetRequestStoresAndReadsBack)
{
    ASSERT_TRUE(m_Bench.Start(Agent(m_Port, "SnmpVersion:=1 ReadCommunity:='public' WriteCommunity:='private'") +
                              DataTags()))
        << m_Bench.GetLog();
    ASSERT_TRUE(m_Bench.WaitForValue("Descr", "Bench Agent", 192)) << m_Bench.GetLog();
    EXPECT_TRUE(m_Bench.ExpectCommand("Contact", "WriteValue", {CValue("ops@example.com", ET_WSTRING)}, 0));
    EXPECT_TRUE(m_Bench.ExpectCommand("Agent", "Refresh", {}, 0));
    EXPECT_TRUE(m_Bench.WaitForValue("Contact", "ops@example.com", 192)) << m_Bench.GetLog();
    // sysUpTime is read-only: the agent's error status fails the write.
    EXPECT_TRUE(m_Bench.ExpectCommand("Up", "WriteValue", {CValue(5u)}, 13));
}

// An analog tag of signed 32-bit items and a double-word tag on INTEGER
// objects: each write goes out as the INTEGER the agent gave on the last
// read, so the agent takes it (it answers any other type with wrongType)
// and the next scan reads it back.
TEST_F(AgentPeer, WritesToIntegerObjectsUseTheTypeLastRead)
{
    ASSERT_TRUE(m_Bench.Start(Agent(m_Port, "SnmpVersion:=1 ReadCommunity:='public' WriteCommunity:='private'") +
                              "IODataTagAnalog Level IODataSource:='.Agent' IOItemName:='1.3.6.1.4.1.8072.9999.9999.1.0' MinScale:=-100.0 IOItemType:=4 "
                              "AllowControls:=TRUE;\n"
                              "IODataTagDword Count IODataSource:='.Agent' IOItemName:='1.3.6.1.4.1.8072.9999.9999.2.0' "
                              "AllowControls:=TRUE;\n"))
        << m_Bench.GetLog();
    ASSERT_TRUE(m_Bench.WaitForValue("Level", "7", 192)) << m_Bench.GetLog();
    ASSERT_TRUE(m_Bench.WaitForValue("Count", "9", 192)) << m_Bench.GetLog();
    EXPECT_TRUE(m_Bench.ExpectCommand("Level", "WriteValue", {CValue(-5.0)}, 0)) << m_Bench.GetLog();
    EXPECT_TRUE(m_Bench.ExpectCommand("Count", "WriteValue", {CValue(12u)}, 0)) << m_Bench.GetLog();
    EXPECT_TRUE(m_Bench.ExpectCommand("Agent", "Refresh", {}, 0));
    EXPECT_TRUE(m_Bench.WaitForValue("Level", "-5", 192)) << m_Bench.GetLog();
    EXPECT_TRUE(m_Bench.WaitForValue("Count", "12", 192)) << m_Bench.GetLog();
}

// Analog tags of signed items write a negative value to an INTEGER object
// the agent was never asked for (no scan runs) as an INTEGER, which the
// agent takes; a refresh then reads it back.
TEST_F(AgentPeer, SignedItemsWriteIntegersBeforeAnyRead)
{
    ASSERT_TRUE(m_Bench.Start("SnmpAgent Agent HostName:='127.0.0.1' PortNumber:='" + std::to_string(m_Port) +
                              "' ScanInterval:=T#0s ReplyTimeout:=T#300ms Retries:=1 SnmpVersion:=1 "
                              "ReadCommunity:='public' WriteCommunity:='private';\n" +
                              "IODataTagAnalog Signed32 IODataSource:='.Agent' "
                              "IOItemName:='1.3.6.1.4.1.8072.9999.9999.3.0' MinScale:=-1000.0 IOItemType:=4 "
                              "AllowControls:=TRUE;\n"
                              "IODataTagAnalog Signed16 IODataSource:='.Agent' "
                              "IOItemName:='1.3.6.1.4.1.8072.9999.9999.4.0' MinScale:=-1000.0 IOItemType:=1 "
                              "AllowControls:=TRUE;\n"))
        << m_Bench.GetLog();
    ASSERT_TRUE(m_Bench.WaitForChannelState("Agent", 15)) << m_Bench.GetLog();
    struct Row {
        char const* m_Tag;
        double m_Value;
        char const* m_Text;
    } const rows[] = {{"Signed32", -7.0, "-7"}, {"Signed16", -300.0, "-300"}};
    for (Row const& row : rows)
        EXPECT_TRUE(m_Bench.ExpectCommand(row.m_Tag, "WriteValue", {CValue(row.m_Value)}, 0))
            << row.m_Tag << "\n" << m_Bench.GetLog();
    EXPECT_TRUE(m_Bench.ExpectCommand("Agent", "Refresh", {}, 0));
    for (Row const& row : rows)
        EXPECT_TRUE(m_Bench.WaitForValue(row.m_Tag, row.m_Text, 192)) << row.m_Tag;
}

// An INTEGER is read exactly by the items that hold it; a 16-bit item that
// cannot hold it reads with a bad quality and the configuration error that
// says so, never as another number with the agent's good quality.
TEST_F(AgentPeer, IntegersReadExactlyOrWithABadQuality)
{
    std::string const least = "IOItemName:='1.3.6.1.4.1.8072.9999.9999.5.0'";
    ASSERT_TRUE(m_Bench.Start(Agent(m_Port, "SnmpVersion:=1 ReadCommunity:='public'") +
                              "IODataTagAnalog Signed32 IODataSource:='.Agent' " + least + " IOItemType:=4;\n" +
                              "IODataTagAnalog Signed16 IODataSource:='.Agent' " + least + " IOItemType:=1;\n" +
                              "IODataTagWord Word IODataSource:='.Agent' " + least + ";\n" +
                              "IODataTagAnalog Seven IODataSource:='.Agent' "
                              "IOItemName:='1.3.6.1.4.1.8072.9999.9999.1.0' IOItemType:=1;\n"))
        << m_Bench.GetLog();
    EXPECT_TRUE(m_Bench.WaitForValue("Signed32", "-2.147483648e+09", 192)) << m_Bench.GetLog();
    EXPECT_TRUE(m_Bench.WaitForValue("Seven", "7", 192)) << m_Bench.GetLog();
    for (char const* tag : {"Signed16", "Word"}) {
        EXPECT_TRUE(WaitForQualityAndError(tag, 4, IODataSource::ReadOutOfRange));
        EXPECT_TRUE(m_Bench.WaitForValue(tag, "0", 4)) << tag;
    }
}

TEST_F(AgentPeer, WrongCommunityTimesOutOffline)
{
    ASSERT_TRUE(m_Bench.Start(Agent(m_Port, "SnmpVersion:=1 ReadCommunity:='wrong'") + DataTags()))
        << m_Bench.GetLog();
    ASSERT_TRUE(m_Bench.WaitForChannelState("Agent", ChannelStateOnline));
    // The agent drops requests of an unknown community: both tries time out.
    EXPECT_TRUE(m_Bench.ExpectCommand("Agent", "Refresh", {}, 11));
    EXPECT_TRUE(WaitForQualityAndError("Descr", 24, 25)) << m_Bench.GetLog();
}

TEST_F(AgentPeer, UnknownV3UserIsError26OnEveryValue)
{
    ASSERT_TRUE(m_Bench.Start(Agent(m_Port, "SnmpVersion:=2 V3UserName:='nobody' V3AuthProtocol:=0") + DataTags()))
        << m_Bench.GetLog();
    for (char const* tag : {"Descr", "Location", "Up", "Contact"})
        EXPECT_TRUE(WaitForQualityAndError(tag, 4, 26)) << m_Bench.GetLog();
}

// Wireshark's SNMP dissector takes every datagram of SNMPv1 and SNMPv2c
// reads and a write, and of an SNMPv3 read with the user's key, without a
// malformed packet or an expert warning.
TEST_F(AgentPeer, EveryDatagramDecodes)
{
    ZVTestLoopbackCapture capture;
    if (!capture.Start("udp port " + std::to_string(m_Port)))
        GTEST_SKIP() << capture.Error();
    for (char const* settings : {"SnmpVersion:=0 ReadCommunity:='public' WriteCommunity:='private'",
                                 "SnmpVersion:=1 ReadCommunity:='public' WriteCommunity:='private'"}) {
        ZVTestPluginBench bench;
        ASSERT_TRUE(LoadDrivers(bench));
        ASSERT_TRUE(bench.Start(Agent(m_Port, settings) + DataTags())) << bench.GetLog();
        ASSERT_TRUE(bench.WaitForValue("Descr", "Bench Agent", 192)) << bench.GetLog();
        EXPECT_TRUE(bench.ExpectCommand("Contact", "WriteValue", {CValue("noc", ET_WSTRING)}, 0));
    }
    {
        ZVTestPluginBench bench;
        ZVTestTempDir keyFolder;
        ASSERT_TRUE(StartV3Bench(bench, keyFolder, m_Port, "md5user", 1, "md5password123")) << bench.GetLog();
        ASSERT_TRUE(bench.WaitForValue("V3.Descr", "Bench Agent", 192)) << bench.GetLog();
    }
    ZVDissectorResult const result =
        capture.Finish("snmp", {"snmp.version", "snmp.msgVersion"},
                       {"-d", "udp.port==" + std::to_string(m_Port) + ",snmp", "-o",
                        "uat:snmp_users:\"\",\"md5user\",\"MD5\",\"md5password123\",\"DES\",\"\""});
    if (result.skipped)
        GTEST_SKIP() << result.error;
    EXPECT_TRUE(result.ok) << result.error;
    std::set<std::string> versions;
    for (size_t i = 0; i < result.packets.size(); ++i)
        versions.insert(result.Field(i, "snmp.version") + result.Field(i, "snmp.msgVersion"));
    EXPECT_EQ(versions, (std::set<std::string>{"0", "1", "3"}));
}

} // namespace ZV_TEST_FILE_ID
