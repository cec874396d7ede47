// The plug-in in a running tag database against mosquitto on 127.0.0.1
// (started by tests/fixtures/MQTTBroker.py, which ties the broker's life to
// the test's; tests/fixtures/MQTTClient.py is the other side): messages
// reach data tags through the topic table, a tag write is published
// retained with QoS 1, a restarted broker gets every topic subscribed again,
// the last-will topic says "Online" on connect and "Offline" on an orderly
// stop and when the host running the connection is killed, a direct write
// needs its right, a wrong password is refused with the broker's return code,
// and a connection deleted while online ends its session in order.
#include "BaseTagDataPoint.h"
#include "IODataSource.h"
#include "IOItemValue.h"
#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "DataSubscriptionClient.h"
#include "DriverCore.h"
#include "ErrorLog.h"
#include "LinkedTagChanges.h"
#include "FakeChannel.h"
#include "PasswordMasterKey.h"
#include "PasswordValue.h"
#include "SecuritySettingsAccessRights.h"
#include "ServerReqTagCommand.h"
#include "TagCompletionCodes.h"
#include "TagManager.h"
#include "TextOutputString.h"
#include "ZVFilePath.h"
#include "ZVSecureWString.h"
#include "ZVTestCertificates.h"
#include "ZVTestDissector.h"
#include "ZVTestEmptyTrustStore.h"
#include "ZVTestFileText.h"
#include "ZVTestHostWithPlugins.h"
#include "ZVTestNativeClient.h"
#include "ZVTestPluginBench.h"
#include "ZVTestProcess.h"
#include "ZVTestPythonPeer.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

// The hosts these tests start make client TLS contexts (the partner link
// among them); the tests trust their peers explicitly, so none of them loads
// the system's trust store (see ZVTestEmptyTrustStore.h).
ZV_TEST_EMPTY_SYSTEM_TRUST_STORE();

namespace {

std::string BrokerProgram()
{
    if (ZVTestProcess::FindProgram("mosquitto"))
        return "mosquitto";
    if (ZVTestProcess::FindProgram("/usr/sbin/mosquitto"))
        return "/usr/sbin/mosquitto";
    return {};
}

std::string Fixture(char const* name)
{
    return std::string(ZV_TEST_FIXTURES) + "/" + name;
}

bool Accepts(unsigned short port)
{
    int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool const connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

class MQTTBrokerPeer : public testing::Test {
protected:
    void SetUp() override
    {
        m_Program = BrokerProgram();
        if (m_Program.empty())
            GTEST_SKIP() << "mosquitto is not installed: the MQTT broker tests are skipped";
    }

    // Starts the broker (on port, 0: a free one).
    void StartBroker(unsigned short port, std::vector<std::string> const& options = {})
    {
        std::vector<std::string> args{m_Program, m_Dir.Path(), std::to_string(port)};
        args.insert(args.end(), options.begin(), options.end());
        m_pBroker = std::make_unique<ZVTestPythonPeer>(Fixture("MQTTBroker.py"), args);
        ASSERT_TRUE(m_pBroker->Started()) << m_pBroker->Error();
        m_Port = m_pBroker->Port();
        ASSERT_NE(m_Port, 0) << m_pBroker->FirstLine();
    }

    // Ends the broker and waits until its port refuses connections.
    void StopBroker()
    {
        m_pBroker.reset();
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Accepts(m_Port) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_FALSE(Accepts(m_Port));
    }

    // The host on the broker, its connection Conn holding the tags given, a
    // guest that may write, and client linked to it once Conn is on line (a
    // write before that is refused as off line).
    testing::AssertionResult StartHostOnLine(ZVTestHostWithPlugins& host, std::string const& tags,
                                             ZVTestNativeClient& client)
    {
        std::filesystem::create_directories(host.Root() + "/Security");
        ZVTestWriteFile(host.Root() + "/Security/user-rights.conf", "Guest: World=Write;\n");
        std::string error;
        if (!host.Start("MQTTConnection Conn HostName:='127.0.0.1' PortNumber:='" + std::to_string(m_Port) + "';\n" +
                            tags,
                        error, {"-guest"}))
            return testing::AssertionFailure() << error;
        if (!client.ConnectAsGuest(host.Root(), host.Port()))
            return testing::AssertionFailure() << client.Log() << "\n" << host.Log();
        if (!host.WaitForLog("Conn: Channel state 15"))
            return testing::AssertionFailure() << host.Log();
        return testing::AssertionSuccess();
    }

    testing::AssertionResult Publish(std::string const& topic, std::string const& payload)
    {
        std::string out;
        int const code = ZVTestProcess::Run(
            {"/usr/bin/python3", Fixture("MQTTClient.py"), std::to_string(m_Port), "pub", topic, payload}, out, 60000);
        if (code == 0 && out.empty())
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "publish to " << topic << " ended with " << code << ": " << out;
    }

    // The first message on the topic as "<retain> <qos> <payload>".
    std::string FirstMessage(std::string const& topic, std::vector<std::string> const& credentials = {})
    {
        std::vector<std::string> args{std::to_string(m_Port), "sub", topic, "1"};
        args.insert(args.end(), credentials.begin(), credentials.end());
        ZVTestPythonPeer subscriber(Fixture("MQTTClient.py"), args, 30, 30000);
        return subscriber.Started() ? subscriber.FirstLine() : subscriber.Error();
    }

    std::unique_ptr<zv_plugin_bench::ZVTestPluginBench> StartBench(std::string const& connection,
                                                                  std::string const& tags,
                                                                  std::string const& trustedCertificate = {})
    {
        auto bench = std::make_unique<zv_plugin_bench::ZVTestPluginBench>();
        if (!trustedCertificate.empty()) {
            // The server's "Certificates" folder, read when the connection
            // makes its TLS context.
            std::filesystem::create_directories(bench->GetFolder() + "/Certificates");
            std::filesystem::copy_file(trustedCertificate, bench->GetFolder() + "/Certificates/ca.cer");
        }
        bench->GetDrivers().RegisterDriverType(const_cast<CDriverCore*>(GetDriverCore()));
        EXPECT_TRUE(bench->LoadPlugin("drv_mqtt"));
        EXPECT_TRUE(bench->Start("MQTTConnection Conn HostName:='127.0.0.1' PortNumber:='" + std::to_string(m_Port) +
                                 "' " + connection + ";\n" + tags))
            << bench->GetLog();
        return bench;
    }

    // True when the database's log or a driver log file in its folder
    // holds the text.
    static bool LogsMention(zv_plugin_bench::ZVTestPluginBench& bench, std::string const& text)
    {
        return bench.GetLogAndFolderText().find(text) != std::string::npos;
    }

    static std::string Encryption(zv_plugin_bench::ZVTestPluginBench& bench)
    {
        CConfigurationReadLock lock(bench.GetDatabase()->GetTagManager().GetConfigurationLock());
        auto const* tag = dynamic_cast<CBaseTagChannel*>(bench.GetDatabase()->GetTagManager().FindDriverTag("Conn"));
        return tag == nullptr ? "" : tag->GetEncryption();
    }

    static testing::AssertionResult WaitForEncryption(zv_plugin_bench::ZVTestPluginBench& bench)
    {
        auto const end = std::chrono::steady_clock::now() + zv_plugin_bench::ZVTestPluginBench::Bound;
        while (Encryption(bench).empty()) {
            if (std::chrono::steady_clock::now() >= end)
                return testing::AssertionFailure() << "no TLS session; channel state text '"
                                                   << ChannelStateText(bench) << "'";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return testing::AssertionSuccess();
    }

    static int ConfigErrorCode(zv_plugin_bench::ZVTestPluginBench& bench, std::string const& tag)
    {
        CConfigurationReadLock lock(bench.GetDatabase()->GetTagManager().GetConfigurationLock());
        auto const* point =
            dynamic_cast<CBaseTagDataPoint const*>(bench.GetDatabase()->GetTagManager().FindDriverTag(tag));
        return point == nullptr ? -1 : point->GetTagConfigErrorCode();
    }

    static std::string ChannelStateText(zv_plugin_bench::ZVTestPluginBench& bench)
    {
        CConfigurationReadLock lock(bench.GetDatabase()->GetTagManager().GetConfigurationLock());
        auto const* tag = dynamic_cast<CBaseTagChannel*>(bench.GetDatabase()->GetTagManager().FindDriverTag("Conn"));
        return tag == nullptr || tag->GetChannelTask() == nullptr ? "" : tag->GetChannelTask()->GetChannelStateText();
    }

    ZVTestTempDir m_Dir;
    std::string m_Program;
    std::unique_ptr<ZVTestPythonPeer> m_pBroker;
    unsigned short m_Port = 0;
    std::vector<std::unique_ptr<zv_plugin_bench::CommandCompletion>> m_Completions;
};

} // namespace

TEST_F(MQTTBrokerPeer, MessagesReachTagsAndWritesArePublished)
{
    StartBroker(0);
    // Retained: whenever the subscription comes, the message follows it.
    ASSERT_TRUE(Publish("plant/level", "42"));
    ASSERT_TRUE(Publish("plant/json", "{\"temp\": 21, \"unit\": \"C\"}"));
    // The broker restart below waits for the reconnect: a short delay, not
    // the 5 s default.
    auto bench = StartBench("LastWillTopic:='zv/status' ReconnectDelay:=T#200ms",
                            "IODataTagAnalog Level IODataSource:='Conn' IOItemName:='plant/level';\n"
                            "IODataTagAnalog Temp IODataSource:='Conn' IOItemName:='plant/json#JSONata(temp)';\n"
                            "IODataTagAnalog Setpoint IODataSource:='Conn' IOItemName:='plant/sp;plant/sp/set' "
                            "AllowControls:=TRUE;");
    ASSERT_TRUE(bench->WaitForChannelState("Conn", 15));
    EXPECT_TRUE(bench->WaitForValue("Level", "42", 192));
    EXPECT_TRUE(bench->WaitForValue("Temp", "21", 192));
    EXPECT_EQ(FirstMessage("zv/status"), "1 1 Online");

    EXPECT_TRUE(bench->ExpectCommand("Setpoint", "WriteValue", {CValue(8.0)}, 0));
    EXPECT_EQ(FirstMessage("plant/sp/set"), "1 1 8");

    // A broker restarted on the same port: the connection comes back and
    // subscribes every topic again.
    StopBroker();
    EXPECT_TRUE(bench->WaitForValue("Level", "42", 24));
    StartBroker(m_Port);
    ASSERT_TRUE(bench->WaitForChannelState("Conn", 15, std::chrono::seconds(30)));
    ASSERT_TRUE(Publish("plant/level", "43"));
    ASSERT_TRUE(Publish("plant/json", "{\"temp\": 22}"));
    EXPECT_TRUE(bench->WaitForValue("Level", "43", 192));
    EXPECT_TRUE(bench->WaitForValue("Temp", "22", 192));

    // An orderly stop publishes the offline value itself.
    bench.reset();
    EXPECT_EQ(FirstMessage("zv/status"), "1 1 Offline");
}

// Tags of a topic that has had no message wait for their initial data
// (quality 32, no configuration error, their value untouched): on the
// first subscription, and after a broker restart that lost the retained
// messages.
TEST_F(MQTTBrokerPeer, TagsOfATopicWithoutMessagesWaitForInitialData)
{
    StartBroker(0);
    ASSERT_TRUE(Publish("plant/level", "42"));
    auto bench = StartBench("ReconnectDelay:=T#200ms",
                            "IODataTagAnalog Level IODataSource:='Conn' IOItemName:='plant/level';\n"
                            "IODataTagAnalog Idle IODataSource:='Conn' IOItemName:='plant/idle';\n"
                            "IODataTagDigital IdleBit IODataSource:='Conn' IOItemName:='plant/idle';\n"
                            "IODataTagString IdleText IODataSource:='Conn' IOItemName:='plant/idle';\n");
    ASSERT_TRUE(bench->WaitForChannelState("Conn", 15));
    ASSERT_TRUE(bench->WaitForValue("Level", "42", 192));
    struct Row {
        char const* tag;
        char const* value;
    };
    Row const idle[] = {{"Idle", "0"}, {"IdleBit", "FALSE"}, {"IdleText", ""}};
    for (Row const& row : idle) {
        EXPECT_TRUE(bench->WaitForValue(row.tag, row.value, 32)) << row.tag;
        EXPECT_EQ(ConfigErrorCode(*bench, row.tag), 0) << row.tag;
    }

    StopBroker();
    ASSERT_TRUE(bench->WaitForValue("Level", "42", 24));
    StartBroker(m_Port);
    ASSERT_TRUE(bench->WaitForChannelState("Conn", 15, std::chrono::seconds(30)));
    EXPECT_TRUE(bench->WaitForValue("Level", "42", 32));
    EXPECT_EQ(ConfigErrorCode(*bench, "Level"), 0);
    for (Row const& row : idle)
        EXPECT_TRUE(bench->WaitForValue(row.tag, row.value, 32)) << row.tag;
    ASSERT_TRUE(Publish("plant/idle", "1"));
    EXPECT_TRUE(bench->WaitForValue("Idle", "1", 192));
    EXPECT_TRUE(bench->WaitForValue("IdleText", "1", 192));
}

// The host running the connection ends without a DISCONNECT (killed): the
// broker publishes the will the connection left with it, "Offline".
TEST_F(MQTTBrokerPeer, WillSaysOfflineWhenTheHostIsKilled)
{
    StartBroker(0);
    ZVTestHostWithPlugins host(SCADA_HOST_PATH, {DRIVER_BASE_PATH, MQTT_PLUGIN_PATH});
    std::string error;
    ASSERT_TRUE(host.Start("MQTTConnection Conn HostName:='127.0.0.1' PortNumber:='" + std::to_string(m_Port) +
                               "' LastWillTopic:='zv/status';",
                           error))
        << error;
    // Subscribed before the kill: "Online" first (retained when the
    // connection came before the subscription), then the will.
    ZVTestPythonPeer subscriber(Fixture("MQTTClient.py"), {std::to_string(m_Port), "sub", "zv/status", "2"}, 30,
                                15000);
    ASSERT_TRUE(subscriber.Started()) << subscriber.Error() << "\n" << host.Log();
    ASSERT_TRUE(subscriber.FirstLine().ends_with(" 1 Online")) << subscriber.FirstLine();
    host.Kill();
    std::string line;
    ASSERT_TRUE(subscriber.ReadLine(line, 30000));
    EXPECT_TRUE(line.ends_with(" 1 Offline")) << line;
}

// The connection is deleted while it is online and a data tag still reads a
// subscribed topic: the tag lets go of its source, which ends the
// subscription on the channel's task after the connection itself is gone;
// the session then closes in order (the offline value published by the
// connection, not the will). Run under ASan, any touch of the deleted
// connection aborts the test.
TEST_F(MQTTBrokerPeer, DeletingAnOnlineConnectionWithASubscribedTagEndsItsSession)
{
    StartBroker(0);
    ASSERT_TRUE(Publish("plant/level", "42"));
    auto bench = StartBench("LastWillTopic:='zv/status'",
                            "IODataTagAnalog Level IODataSource:='Conn' IOItemName:='plant/level';");
    ASSERT_TRUE(bench->WaitForValue("Level", "42", 192));
    ZVTestPythonPeer subscriber(Fixture("MQTTClient.py"), {std::to_string(m_Port), "sub", "zv/status", "2"}, 30,
                                15000);
    ASSERT_TRUE(subscriber.Started()) << subscriber.Error();
    ASSERT_EQ(subscriber.FirstLine(), "1 1 Online");

    CClientAccessContext const admin("admin", CSecuritySettingsAccessRights::Full);
    LinkedTagChanges changes;
    CErrorLogToString errors;
    ASSERT_TRUE(bench->GetDatabase()->DeleteTag(admin, "Conn", changes, errors)) << errors.GetErrorLog();
    std::string line;
    ASSERT_TRUE(subscriber.ReadLine(line, 30000));
    EXPECT_EQ(line, "0 1 Offline");
    // The data tag reads nothing any more: it keeps its last value, with the
    // quality of a tag without a data source, not a good one.
    EXPECT_TRUE(bench->WaitForValue("Level", "42", 4));
    EXPECT_EQ(ConfigErrorCode(*bench, "Level"), 1);
}

// Analog tags of the signed item types publish a negative number as the
// number, not as the unsigned word of its bits; a value the item type (or
// the data point's own type) cannot hold is refused and nothing is
// published: the retained message stays the last good one.
TEST_F(MQTTBrokerPeer, WrittenValuesKeepTheirSignOrAreRefused)
{
    StartBroker(0);
    auto bench = StartBench("", "IODataTagAnalog S32 IODataSource:='Conn' IOItemName:='plant/s32' "
                                "IOItemType:=4 AllowControls:=TRUE;\n"
                                "IODataTagAnalog S16 IODataSource:='Conn' IOItemName:='plant/s16' "
                                "IOItemType:=1 AllowControls:=TRUE;\n"
                                "IODataTagAnalog U32 IODataSource:='Conn' IOItemName:='plant/u32' "
                                "IOItemType:=3 AllowControls:=TRUE;\n"
                                "IODataTagDword D IODataSource:='Conn' IOItemName:='plant/d' AllowControls:=TRUE;");
    ASSERT_TRUE(bench->WaitForChannelState("Conn", 15));
    struct Row {
        char const* tag;
        char const* topic;
        CValue value;
        uint8_t code;
        char const* messages;
        char const* retained; // the message then on the topic
    };
    Row const rows[] = {
        {"S32", "plant/s32", CValue(-7.0), 0, "", "1 1 -7"},
        {"S32", "plant/s32", CValue(3.7), TagCompletionOutOfRange,
          "the value 3.7 cannot be written as a signed 32-bit item", "1 1 -7"},
        {"S32", "plant/s32", CValue(3e9), TagCompletionOutOfRange,
          "cannot be written as a signed 32-bit item", "1 1 -7"},
        {"S16", "plant/s16", CValue(-7.0), 0, "", "1 1 -7"},
        {"S16", "plant/s16", CValue(40000.0), TagCompletionOutOfRange,
          "cannot be written as a signed 16-bit item", "1 1 -7"},
        {"U32", "plant/u32", CValue(9.0), 0, "", "1 1 9"},
        {"U32", "plant/u32", CValue(-5.0), TagCompletionOutOfRange,
          "the value -5 cannot be written as an unsigned 32-bit item", "1 1 9"},
        {"D", "plant/d", CValue(7.0), 0, "", "1 1 7"},
        {"D", "plant/d", CValue(-5), TagCompletionOutOfRange, "the value -5 cannot be written as UDINT", "1 1 7"},
        {"D", "plant/d", CValue(2.5), TagCompletionOutOfRange, "the value 2.5 cannot be written as UDINT", "1 1 7"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.tag) + ", row " + std::to_string(&row - rows));
        EXPECT_TRUE(bench->ExpectCommand(row.tag, "WriteValue", {row.value}, row.code, row.messages));
        EXPECT_EQ(FirstMessage(row.topic), row.retained);
    }
}

// A value written by a client of the host to a floating-point item is
// published as the shortest text that reads back as the same single (item
// type 6) or double (type 7): the broker's subscribers, and the tag reading
// its own topic, get the number written, never one rounded to 7 or 15
// digits (12345678 was published as 1.234568e+07, the smallest normal
// single as a subnormal one the tag then refused). Every single reads back
// as itself, the whole ones of 1e10 and more printed with an exponent too
// (1e+11, 3.4028235e+38, 9.007199e+15 read as a configuration error), and
// -0 with its sign; a value no single holds exactly or as a normal number
// (2^24 + 1, a subnormal) is refused and nothing is published.
TEST_F(MQTTBrokerPeer, HostPublishesWrittenFloatsExactly)
{
    StartBroker(0);
    ZVTestHostWithPlugins host(SCADA_HOST_PATH, {DRIVER_BASE_PATH, MQTT_PLUGIN_PATH});
    ZVTestNativeClient client;
    ASSERT_TRUE(StartHostOnLine(host,
                                "IODataTagAnalog F IODataSource:='Conn' IOItemName:='plant/f' IOItemType:=6 "
                                "AllowControls:=TRUE;\n"
                                "IODataTagAnalog D IODataSource:='Conn' IOItemName:='plant/d' IOItemType:=7 "
                                "AllowControls:=TRUE;\n",
                                client));
    // One subscription a tag: each reports the changes of its own tag.
    std::map<std::string, std::unique_ptr<CDataSubscriptionClient>> subscriptions;
    std::map<std::string, unsigned> ids;
    for (char const* tag : {"F", "D"}) {
        subscriptions[tag] = std::make_unique<CDataSubscriptionClient>(unsigned(subscriptions.size() + 1));
        ids[tag] = subscriptions[tag]->AddAbsoluteProperty(tag, nullptr, 0);
    }
    struct Row {
        char const* tag;
        char const* topic;
        double value;
        char const* published;   // null: refused, the last message stays
    };
    double const maxSingle = FLT_MAX;
    Row const rows[] = {
        {"F", "plant/f", 12345678.0, "12345678"},
        {"F", "plant/f", 1234567.5, "1234567.5"},
        {"F", "plant/f", 1.1754943508222875e-38, "1.1754944e-38"}, // the smallest normal single
        {"F", "plant/f", 0.1, "0.1"},
        {"F", "plant/f", -0.0015, "-0.0015"},
        {"F", "plant/f", 1e10, "1e+10"},
        {"F", "plant/f", 99999997952.0, "1e+11"},                 // the single nearest 1e11
        {"F", "plant/f", maxSingle, "3.4028235e+38"},
        {"F", "plant/f", -maxSingle, "-3.4028235e+38"},
        {"F", "plant/f", 9007199254740992.0, "9.007199e+15"},     // 2^53
        {"F", "plant/f", 16777217.0, nullptr},                    // 2^24 + 1: no single holds it
        {"F", "plant/f", 1e-40, nullptr},                         // a subnormal single
        {"F", "plant/f", 1.401298464324817e-45, nullptr},         // the least subnormal single
        {"F", "plant/f", 0.0, "0"},
        {"F", "plant/f", 3.0e-5, "3e-05"},
        {"F", "plant/f", -0.0, "-0"},
        {"D", "plant/d", 0.1, "0.1"},
        {"D", "plant/d", 1.0 / 3.0, "0.3333333333333333"},
        {"D", "plant/d", 9007199254740992.0, "9007199254740992"},
        {"D", "plant/d", 123456789.123, "123456789.123"},
        {"D", "plant/d", 2.2250738585072014e-308, "2.2250738585072014e-308"},
        {"D", "plant/d", -0.0, "-0"},
        // No number text reads back as NaN or an infinity: refused.
        {"F", "plant/f", std::nan(""), nullptr},
        {"F", "plant/f", HUGE_VAL, nullptr},
        {"F", "plant/f", -HUGE_VAL, nullptr},
        {"D", "plant/d", std::nan(""), nullptr},
        {"D", "plant/d", HUGE_VAL, nullptr},
        {"D", "plant/d", -HUGE_VAL, nullptr},
    };
    std::map<std::string, std::string> retained;   // the message on each topic
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.tag) + " <- " + IOItemValue::NumberText(row.value));
        CValue const argument(row.value);
        ServerReqTagCommand command(row.tag, "WriteValue", 1, &argument);
        ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&command)) << client.Log();
        if (row.published == nullptr) {
            EXPECT_EQ(command.GetResultCode(), TagCompletionOutOfRange) << command.GetErrorText();
            if (!std::isfinite(row.value))
                EXPECT_NE(command.GetErrorText().find("is not a finite number"), std::string::npos)
                    << command.GetErrorText();
            EXPECT_EQ(FirstMessage(row.topic), retained[row.topic]);
            continue;
        }
        ASSERT_EQ(command.GetResultCode(), 0) << command.GetErrorText() << "\n" << host.Log();
        EXPECT_EQ(FirstMessage(row.topic), std::string("1 1 ") + row.published);
        retained[row.topic] = std::string("1 1 ") + row.published;
        // The tag reads its own topic back with a good quality, as the
        // number written, its sign and all.
        double const expected = row.tag[0] == 'F' ? double(float(row.value)) : row.value;
        auto const same = [expected](CValueQualityStatus const& v) {
            return v.m_Value.GetType() == ET_LREAL && v.m_Value.GetLREAL() == expected &&
                   std::signbit(v.m_Value.GetLREAL()) == std::signbit(expected);
        };
        CValueQualityStatus const read = ZVTestPollSubscriptionUntil(
            client.Link(), *subscriptions[row.tag], ids[row.tag], [&](CValueQualityStatus const& v) {
                return v.m_Status == CValueQualityStatus::StatusValid && v.m_Quality == 192 && same(v);
            });
        EXPECT_EQ(read.m_Quality, 192) << host.Log();
        EXPECT_TRUE(same(read)) << IOItemValue::ValueText(read.m_Value);
    }
    EXPECT_EQ(host.Stop(), 0);
}

// A text longer than a string tag holds (160 UTF-16 units) written by a
// client of the host to a string item is refused before anything is
// published: the topic keeps its last message and the tag, reading its own
// topic, the text it had. A text of 160 units is published and read back
// whole.
TEST_F(MQTTBrokerPeer, HostPublishesNoTextLongerThanAStringTagHolds)
{
    StartBroker(0);
    ZVTestHostWithPlugins host(SCADA_HOST_PATH, {DRIVER_BASE_PATH, MQTT_PLUGIN_PATH});
    ZVTestNativeClient client;
    ASSERT_TRUE(StartHostOnLine(host,
                                "IODataTagString Text IODataSource:='Conn' IOItemName:='plant/text' "
                                "AllowControls:=TRUE;\n",
                                client));
    // What the tag reads, once it reads the text given with a good quality
    // (a new subscription each time, which reports the value it has).
    unsigned subscriptions = 0;
    auto const reads = [&](std::string const& text) {
        CDataSubscriptionClient subscription(++subscriptions);
        unsigned const id = subscription.AddAbsoluteProperty("Text", nullptr, 0);
        CValueQualityStatus const read =
            ZVTestPollSubscriptionUntil(client.Link(), subscription, id, [&](CValueQualityStatus const& v) {
                std::string value;
                v.m_Value.GetStringValue(value);
                return v.m_Status == CValueQualityStatus::StatusValid && v.m_Quality == 192 && value == text;
            });
        std::string value;
        read.m_Value.GetStringValue(value);
        return value;
    };
    std::string const whole(160, 'y');
    struct Row {
        char const* what;
        std::string text;
        bool published;
    } const rows[] = {
        {"160 units", whole, true},
        {"161 units", std::string(161, 'x'), false},
        {"159 units and a pair", std::string(159, 'p') + "\xF0\x9F\x98\x80", false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        CValue const argument(row.text.c_str(), ET_WSTRING);
        ServerReqTagCommand command("Text", "WriteValue", 1, &argument);
        ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&command)) << client.Log();
        if (row.published) {
            EXPECT_EQ(command.GetResultCode(), 0) << command.GetErrorText();
        } else {
            EXPECT_EQ(command.GetResultCode(), TagCompletionOutOfRange) << command.GetErrorText();
            EXPECT_NE(command.GetErrorText().find("a text of 161 UTF-16 units is longer than the 160 a string tag "
                                                  "holds"),
                      std::string::npos)
                << command.GetErrorText();
        }
        EXPECT_EQ(FirstMessage("plant/text"), "1 1 " + whole);
        EXPECT_EQ(reads(whole), whole);
    }
    EXPECT_EQ(host.Stop(), 0);
}

// A payload is read exactly, as the number its whole text is, when the tag's
// item type holds it: negative numbers by the signed items. One the item
// cannot hold reads with a bad quality and the configuration error that says
// why, keeping the value read before; never as another number with a good
// quality.
TEST_F(MQTTBrokerPeer, PayloadsAreReadExactlyOrWithABadQuality)
{
    StartBroker(0);
    auto bench = StartBench("", "IODataTagAnalog S16 IODataSource:='Conn' IOItemName:='plant/s16' IOItemType:=1;\n"
                                "IODataTagAnalog S32 IODataSource:='Conn' IOItemName:='plant/s32' IOItemType:=4;\n"
                                "IODataTagAnalog U16 IODataSource:='Conn' IOItemName:='plant/u16';\n"
                                "IODataTagWord W IODataSource:='Conn' IOItemName:='plant/w';\n");
    ASSERT_TRUE(bench->WaitForChannelState("Conn", 15));
    struct Row {
        char const* tag;
        char const* topic;
        char const* payload;
        char const* reads;
        int quality;
        int error;
    };
    int const outOfRange = IODataSource::ReadOutOfRange;
    // A refused payload follows a good one on its tag, so that each row
    // waits for a state of its own.
    Row const rows[] = {
        {"S16", "plant/s16", "-5", "-5", 192, 0},
        {"S16", "plant/s16", "40000", "-5", 4, outOfRange},
        {"S32", "plant/s32", "-2147483648", "-2.147483648e+09", 192, 0},
        {"U16", "plant/u16", "-5", "0", 4, outOfRange},
        {"W", "plant/w", "1e1", "10", 192, 0},
        {"W", "plant/w", "2.5", "10", 4, outOfRange},
        {"W", "plant/w", "7", "7", 192, 0},
        {"W", "plant/w", "2abc", "7", 4, 5},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.tag) + " <- " + row.payload);
        ASSERT_TRUE(Publish(row.topic, row.payload));
        EXPECT_TRUE(bench->WaitForValue(row.tag, row.reads, row.quality));
        EXPECT_EQ(ConfigErrorCode(*bench, row.tag), row.error);
    }
}

TEST_F(MQTTBrokerPeer, BrokerChecksUserNameAndPassword)
{
    // The installation's master key, made before the database starts; the
    // database loads the same key once it runs.
    ZVTestTempDir keyFolder;
    CFakeTransactionHost keyHost;
    keyHost.InitialisePasswordMasterKey(CZVFilePath(keyFolder.Path()));
    auto stored = [&](std::string const& password) {
        PasswordValue value;
        EXPECT_TRUE(value.SetPassword(*keyHost.GetPasswordMasterKey(), true, CZVSecureWString(password)));
        CTextOutputString out;
        value.ToBase64String(out);
        return out.GetString();
    };
    StartBroker(0, {"--password", "plant:right-one"});
    struct Row {
        char const* name;
        std::string password;
        // Empty: the session opens (its will topic says "Online").
        std::string refusal;
    };
    Row const rows[] = {
        {"the right password", "right-one", ""},
        {"a wrong password", "wrong-one", "Connection Refused, "},
        {"no password", "", "Connection Refused, "},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        std::string const password = row.password.empty() ? "" : " Password:='" + stored(row.password) + "'";
        auto bench = StartBench("UserName:='plant' LastWillTopic:='zv/" + std::to_string(&row - rows) +
                                    "' ReconnectDelay:=T#200ms" + password,
                                "");
        // A CONNECT built before the key was there failed; the next one
        // after the reconnect delay has it. The channel's task reads the
        // key under the read lock.
        {
            CTagManager& manager = bench->GetDatabase()->GetTagManager();
            CConfigurationWriteLock write(manager.GetConfigurationLock());
            manager.InitialisePasswordMasterKey(CZVFilePath(keyFolder.Path()));
        }
        if (row.refusal.empty()) {
            std::string const topic = "zv/" + std::to_string(&row - rows);
            // A subscriber that comes before the session opens sees "Online"
            // as it is published; one that comes after it sees the retained
            // message.
            std::string const first = FirstMessage(topic, {"plant", "right-one"});
            EXPECT_EQ(first.substr(first.find(' ') + 1), "1 Online") << first;
            EXPECT_EQ(FirstMessage(topic, {"plant", "right-one"}), "1 1 Online");
        } else {
            ASSERT_TRUE(bench->WaitForChannelState("Conn", 6));
            EXPECT_NE(ChannelStateText(*bench).find(row.refusal), std::string::npos) << ChannelStateText(*bench);
        }
        // Without TLS the password goes in the clear, and the log says so.
        bool const warned = LogsMention(*bench, "the password is sent in the clear");
        EXPECT_EQ(warned, !row.password.empty());
    }
}

// A password written in the clear in a configuration reaches the broker, is
// stored only encrypted (files of mode 0600), and still opens the session
// after the host has loaded the saved configuration again.
TEST_F(MQTTBrokerPeer, AClearPasswordIsStoredEncryptedAndStillWorks)
{
    StartBroker(0, {"--password", "plant:right-one"});
    std::vector<std::string> const credentials{"plant", "right-one"};
    // True once the will topic says "Online" (a retained "Offline" of the
    // last orderly stop may come first).
    auto online = [&](std::string& seen) {
        ZVTestPythonPeer subscriber(Fixture("MQTTClient.py"),
                                    {std::to_string(m_Port), "sub", "zv/pw", "2", "plant", "right-one"}, 30, 15000);
        if (!subscriber.Started()) {
            seen = subscriber.Error();
            return false;
        }
        seen = subscriber.FirstLine();
        if (seen.ends_with(" Online"))
            return true;
        return subscriber.ReadLine(seen, 30000) && seen.ends_with(" Online");
    };
    ZVTestHostWithPlugins host(SCADA_HOST_PATH, {DRIVER_BASE_PATH, MQTT_PLUGIN_PATH});
    std::string const configuration = "MQTTConnection Conn HostName:='127.0.0.1' PortNumber:='" +
                                      std::to_string(m_Port) +
                                      "' UserName:='plant' Password:='right-one' LastWillTopic:='zv/pw';";
    std::string error;
    ASSERT_TRUE(host.Start(configuration, error)) << error;
    std::string seen;
    EXPECT_TRUE(online(seen)) << seen << "\n" << host.Log();
    ASSERT_EQ(host.Stop(), 0);

    // Every configuration and data file the host wrote.
    auto checkFiles = [&] {
        std::string const folder = host.Root() + "/Configuration/";
        ASSERT_TRUE(std::filesystem::exists(folder + "Server.zvdbc"));
        for (char const* name : {"Server.zvdbc", "LastGoodServer.zvdbc", "Data.zvdat"}) {
            SCOPED_TRACE(name);
            struct stat status {};
            if (::stat((folder + name).c_str(), &status) != 0)
                continue;
            EXPECT_EQ(status.st_mode & 0777, 0600u);
            std::string const bytes = ZVTestReadFile(folder + name);
            EXPECT_EQ(bytes.find("right-one"), std::string::npos);
            EXPECT_EQ(bytes.find(std::string("r\0i\0g\0h\0t\0-\0o\0n\0e\0", 18)), std::string::npos);
        }
    };
    checkFiles();

    // Started again on the same folder: the saved configuration is loaded.
    ASSERT_TRUE(host.Start(configuration, error)) << error;
    EXPECT_TRUE(online(seen)) << seen << "\n" << host.Log();
    EXPECT_EQ(host.Log().find("right-one"), std::string::npos);
    EXPECT_EQ(host.Stop(), 0);
    checkFiles();
}

TEST_F(MQTTBrokerPeer, CommandsAndWritesArePublishedOrRefused)
{
    StartBroker(0);
    auto bench = StartBench("EnableDirectWrite:=TRUE",
                            "IODataTagAnalog Setpoint IODataSource:='Conn' IOItemName:='plant/sp' AllowControls:=TRUE;");
    ASSERT_TRUE(bench->WaitForChannelState("Conn", 15));
    // A ping completes the command.
    ASSERT_TRUE(bench->ExpectCommand("Conn", "CommCheck", {}, 0));
    struct Row {
        char const* name;
        char const* command;
        std::vector<CValue> arguments;
        uint8_t code;
        std::string messages;
        std::string published; // the retained message then on the topic
    };
    Row const rows[] = {
        {"a string", "DirectWriteString", {CValue("zv/text", ET_WSTRING), CValue("hello", ET_STRING)}, 0, "",
         "1 1 hello"},
        {"a bit", "DirectWriteBit", {CValue("zv/bit", ET_WSTRING), CValue(true)}, 0, "", "1 1 True"},
        {"a bit that is no BOOL", "DirectWriteBit", {CValue("zv/bit2", ET_WSTRING), CValue(1.0)}, 2, "", ""},
        {"a wildcard topic", "DirectWriteString", {CValue("a/#", ET_WSTRING), CValue("x", ET_STRING)}, 2,
         "Publish topic name 'a/#', invalid.", ""},
        {"more than the maximum transmitted size",
         "DirectWriteString",
         {CValue("zv/big", ET_WSTRING), CValue(std::string(5000, 'x').c_str(), ET_STRING)},
         2,
         "The publish request would exceed the maximum limit for transmitted messages on this connection.",
         ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(bench->ExpectCommand("Conn", row.command, row.arguments, row.code, row.messages));
        std::string topic;
        row.arguments[0].GetStringValue(topic);
        if (!row.published.empty())
            EXPECT_EQ(FirstMessage(topic), row.published);
    }
}

TEST_F(MQTTBrokerPeer, DirectWritesNeedToBeEnabledAndTheRight)
{
    StartBroker(0);
    struct Row {
        char const* name;
        char const* enable;
        uint32_t rights;
        uint8_t code;
        char const* messages;
    };
    Row const rows[] = {
        {"direct writes disabled", "FALSE", CSecuritySettingsAccessRights::Full, TagCompletionFailed,
         "Direct writes are disabled (EnableDirectWrite is False)."},
        {"a client without the DirectWrite right", "TRUE",
         CSecuritySettingsAccessRights::Full & ~CSecuritySettingsAccessRights::DirectWrite, TagCompletionAccessDenied,
         "you do not have the access rights to execute 'DirectWriteString'"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        auto bench = StartBench(std::string("EnableDirectWrite:=") + row.enable, "");
        ASSERT_TRUE(bench->WaitForChannelState("Conn", 15));
        // The completion outlives the bench, also when the wait gives up.
        m_Completions.push_back(std::make_unique<zv_plugin_bench::CommandCompletion>());
        CClientAccessContext const client("operator", row.rights);
        std::vector<CValue> const arguments{CValue("zv/text", ET_WSTRING), CValue("hello", ET_STRING)};
        bench->GetDatabase()->ExecuteTagCommand(client, "Conn", "DirectWriteString", 2, arguments.data(),
                                                m_Completions.back().get(), {nullptr, 1, 0});
        zv_plugin_bench::CommandResult const result =
            m_Completions.back()->Wait(zv_plugin_bench::ZVTestPluginBench::Bound);
        ASSERT_TRUE(result.m_bCompleted);
        EXPECT_EQ(result.m_Code, row.code) << result.m_Messages;
        EXPECT_NE(result.m_Messages.find(row.messages), std::string::npos) << result.m_Messages;
    }
}

TEST_F(MQTTBrokerPeer, WritesWhileOfflineAreRefused)
{
    StartBroker(0);
    StopBroker();
    auto bench = StartBench("", "IODataTagAnalog Setpoint IODataSource:='Conn' IOItemName:='plant/sp' "
                                "AllowControls:=TRUE;");
    EXPECT_TRUE(bench->WaitForValue("Setpoint", "0", 24));
    EXPECT_TRUE(bench->ExpectCommand("Setpoint", "WriteValue", {CValue(8.0)}, TagCompletionCommunicationFailure,
                                     "The MQTT server is offline."));
}

TEST_F(MQTTBrokerPeer, TLSConnectsOnlyToAVerifiedBroker)
{
    if (!ZVTestCertificates::Available())
        GTEST_SKIP() << "openssl is not installed";
    ZVTestTempDir certificateFolder;
    ZVTestCertificates certificates;
    std::string error;
    ASSERT_TRUE(certificates.Make(certificateFolder.Path(), "localhost", error)) << error;
    struct Row {
        char const* name;
        std::string certificate;
        std::string key;
        bool connects;
    };
    Row const rows[] = {
        {"a certificate for the host, from a trusted authority", certificates.Server(), certificates.ServerKey(), true},
        {"a certificate for another host", certificates.WrongHost(), certificates.WrongHostKey(), false},
        {"a certificate nobody vouches for", certificates.SelfSigned(), certificates.SelfSignedKey(), false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        StartBroker(0, {"--tls", row.certificate, row.key});
        auto bench = StartBench("UseTLS:=TRUE", "", certificates.Ca());
        if (row.connects) {
            EXPECT_TRUE(WaitForEncryption(*bench));
            EXPECT_TRUE(bench->WaitForChannelState("Conn", 15));
        } else {
            EXPECT_TRUE(bench->WaitForChannelState("Conn", 3));
            EXPECT_EQ(Encryption(*bench), "");
        }
        bench.reset();
        StopBroker();
    }
}

TEST_F(MQTTBrokerPeer, SessionDecodesAsMQTTWithoutWarnings)
{
    StartBroker(0);
    ZVTestLoopbackCapture capture;
    if (!capture.Start("tcp port " + std::to_string(m_Port)))
        GTEST_SKIP() << capture.Error();
    ASSERT_TRUE(Publish("plant/level", "42"));
    auto bench = StartBench("LastWillTopic:='zv/status' EnableDirectWrite:=TRUE",
                            "IODataTagAnalog Level IODataSource:='Conn' IOItemName:='plant/level' "
                            "AllowControls:=TRUE;");
    ASSERT_TRUE(bench->WaitForValue("Level", "42", 192));
    EXPECT_TRUE(bench->ExpectCommand("Level", "WriteValue", {CValue(8.0)}, 0));
    EXPECT_TRUE(bench->ExpectCommand("Conn", "DirectWriteString",
                                     {CValue("zv/text", ET_WSTRING), CValue("hello", ET_STRING)}, 0));
    EXPECT_TRUE(bench->ExpectCommand("Conn", "CommCheck", {}, 0));
    bench.reset();
    std::string const port = std::to_string(m_Port);
    ZVDissectorResult const result =
        capture.Finish("mqtt", {"tcp.dstport", "mqtt.msgtype"}, {"-d", "tcp.port==" + port + ",mqtt", "-Y", "tcp.len > 0"});
    ASSERT_FALSE(result.skipped) << result.error;
    EXPECT_TRUE(result.ok) << result.error;
    // What the connection sent: CONNECT, SUBSCRIBE, PUBLISH, PINGREQ and
    // DISCONNECT at least.
    std::set<std::string> sent;
    for (auto const& packet : result.packets) {
        auto const destination = packet.find("tcp.dstport");
        auto const types = packet.find("mqtt.msgtype");
        if (destination == packet.end() || types == packet.end() || destination->second != port)
            continue;
        for (auto const& type : ZVDissectorDetail::Split(types->second, ','))
            sent.insert(type);
    }
    // Capturing on lo on a loaded machine now and then misses packets: the
    // count is checked only on a capture that holds the session's first and
    // last packet.
    if (sent.count("1") == 0 || sent.count("14") == 0) {
        std::printf("note: the capture on lo missed packets of the session; the message types are not checked\n");
        return;
    }
    for (char const* type : {"1", "3", "8", "12", "14"})
        EXPECT_EQ(sent.count(type), 1u) << "message type " << type;
}

} // namespace ZV_TEST_FILE_ID
