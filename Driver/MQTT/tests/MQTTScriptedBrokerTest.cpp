// The plug-in in a running tag database against a scripted broker on
// 127.0.0.1 (tests/fixtures/ScriptedBroker.py) that answers late, never, or
// with a stray acknowledgement, and reports every packet it receives on each
// connection: a request is sent once on its connection and waited for, the
// connection is online only once the broker accepted the session, and an
// acknowledgement counts only for the request it names; a connection
// deleted while online ends its session as a stop does.
//
// The channel's own reply time-out is 100 ms with two retries, far below
// the broker's delays; the MQTT requests wait for the session's keep-alive
// (three ping intervals: 3 s) instead.
#include "ChannelTask.h"
#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "DriverCore.h"
#include "ErrorLog.h"
#include "LinkedTagChanges.h"
#include "SecuritySettingsAccessRights.h"
#include "TagManager.h"
#include "ZVTestPluginBench.h"
#include "ZVTestPythonPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

namespace {

// The broker and the lines it printed so far.
class ScriptedBroker {
public:
    explicit ScriptedBroker(std::vector<std::string> const& options)
        : m_Peer(std::string(ZV_TEST_FIXTURES) + "/ScriptedBroker.py", options, 60)
    {
    }

    bool Started() const { return m_Peer.Started(); }
    std::string const& Error() const { return m_Peer.Error(); }
    unsigned short Port() const { return m_Peer.Port(); }

    // Reads the broker's lines until one equal to line (the line is kept).
    testing::AssertionResult WaitFor(std::string const& line, int ms = 30000)
    {
        if (std::find(m_Lines.begin(), m_Lines.end(), line) != m_Lines.end())
            return testing::AssertionSuccess();
        auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            auto const left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            std::string read;
            if (left <= 0 || !m_Peer.ReadLine(read, static_cast<int>(left)))
                return testing::AssertionFailure() << "the broker did not report '" << line << "'; it reported:\n"
                                                   << Describe();
            m_Lines.push_back(read);
            if (read == line)
                return testing::AssertionSuccess();
        }
    }

    // The lines reported so far.
    std::vector<std::string> const& Lines() const { return m_Lines; }

    // The lines that start with prefix.
    size_t Count(std::string const& prefix) const
    {
        return static_cast<size_t>(std::count_if(m_Lines.begin(), m_Lines.end(), [&](std::string const& line) {
            return line.rfind(prefix, 0) == 0;
        }));
    }

    std::string Describe() const
    {
        std::string text;
        for (std::string const& line : m_Lines)
            text += "  " + line + "\n";
        return text;
    }

private:
    ZVTestPythonPeer m_Peer;
    std::vector<std::string> m_Lines;
};

class MQTTScriptedBroker : public testing::Test {
protected:
    std::unique_ptr<zv_plugin_bench::ZVTestPluginBench>
    StartBench(unsigned short port, std::string const& connection = "PingInterval:=T#1s ReplyTimeout:=T#100ms",
               std::string const& tags = "IODataTagAnalog Level IODataSource:='Conn' IOItemName:='plant/level' "
                                         "AllowControls:=TRUE;")
    {
        auto bench = std::make_unique<zv_plugin_bench::ZVTestPluginBench>();
        bench->GetDrivers().RegisterDriverType(const_cast<CDriverCore*>(GetDriverCore()));
        EXPECT_TRUE(bench->LoadPlugin("drv_mqtt"));
        EXPECT_TRUE(bench->Start("MQTTConnection Conn HostName:='127.0.0.1' PortNumber:='" + std::to_string(port) +
                                 "' ReconnectDelay:=T#200ms " + connection + ";\n" + tags))
            << bench->GetLog();
        return bench;
    }

    static int ChannelState(zv_plugin_bench::ZVTestPluginBench& bench)
    {
        CConfigurationReadLock lock(bench.GetDatabase()->GetTagManager().GetConfigurationLock());
        auto const* tag = dynamic_cast<CBaseTagChannel*>(bench.GetDatabase()->GetTagManager().FindDriverTag("Conn"));
        return tag == nullptr || tag->GetChannelTask() == nullptr ? -1 : tag->GetChannelTask()->GetChannelState();
    }
};

} // namespace

// CONNACK and SUBACK each come a second late, and the broker sends the
// SUBACK once more just before the PUBACK of a write: one CONNECT, one
// SUBSCRIBE, and the write succeeds.
TEST_F(MQTTScriptedBroker, LateAcknowledgementsAreWaitedForNotAskedForAgain)
{
    ScriptedBroker broker({"--connack", "1000", "--suback", "1000", "--publish", "7", "--stray-suback"});
    ASSERT_TRUE(broker.Started()) << broker.Error();
    auto bench = StartBench(broker.Port());
    EXPECT_TRUE(bench->WaitForValue("Level", "7", 192));
    EXPECT_TRUE(bench->ExpectCommand("Level", "WriteValue", {CValue(8.0)}, 0));
    bench.reset();
    ASSERT_TRUE(broker.WaitFor("closed 1"));
    EXPECT_EQ(broker.Count("packet 1 1 "), 1u) << broker.Describe();
    EXPECT_EQ(broker.Count("packet 1 8 "), 1u) << broker.Describe();
    EXPECT_EQ(broker.Count("packet 1 3 "), 1u) << broker.Describe();
    EXPECT_EQ(broker.Count("open 2"), 0u) << broker.Describe();
    EXPECT_EQ(broker.Count("violation"), 0u) << broker.Describe();
}

// The first connection never gets a CONNACK: the connection is not online
// while it waits, closes the connection after the keep-alive and opens a
// new one, which the broker accepts.
TEST_F(MQTTScriptedBroker, OnlineOnlyOnceTheBrokerAcceptsAndOneConnectPerConnection)
{
    ScriptedBroker broker({"--connack", "-,0", "--publish", "7"});
    ASSERT_TRUE(broker.Started()) << broker.Error();
    auto bench = StartBench(broker.Port());
    ASSERT_TRUE(broker.WaitFor("packet 1 1 -"));
    // TCP is up and CONNECT has gone out: the session is not open yet.
    EXPECT_EQ(ChannelState(*bench), ChannelStateConnecting);
    EXPECT_TRUE(bench->WaitForQuality("Level", 24));
    // After the keep-alive the connection gives the session up.
    ASSERT_TRUE(broker.WaitFor("closed 1"));
    EXPECT_TRUE(bench->WaitForChannelState("Conn", ChannelStateOnline));
    EXPECT_TRUE(bench->WaitForValue("Level", "7", 192));
    bench.reset();
    ASSERT_TRUE(broker.WaitFor("closed 2"));
    EXPECT_EQ(broker.Count("packet 1 1 "), 1u) << broker.Describe();
    EXPECT_EQ(broker.Count("packet 2 1 "), 1u) << broker.Describe();
    EXPECT_EQ(broker.Count("violation"), 0u) << broker.Describe();
}

// The connection is deleted while online: it ends the session as a stop
// does. Its data tags' UNSUBSCRIBE waits for the UNSUBACK, the offline value
// is published and waits for its PUBACK, then DISCONNECT goes before the
// connection closes, so the broker sends no will. An acknowledgement that
// never comes holds the deletion no longer than the reply time-out.
TEST_F(MQTTScriptedBroker, DeletingAnOnlineConnectionClosesItsSessionInOrder)
{
    struct Row {
        char const* name;
        std::vector<std::string> options;
        char const* tags;
        // The broker's last report before the deletion.
        char const* settled;
        // What the broker reports from the deletion on.
        std::vector<std::string> expected;
    };
    std::string const tags = "IODataTagAnalog L1 IODataSource:='Conn' IOItemName:='plant/a';\n"
                             "IODataTagAnalog L2 IODataSource:='Conn' IOItemName:='plant/b';\n"
                             "IODataTagAnalog L3 IODataSource:='Conn' IOItemName:='plant/c';";
    Row const rows[] = {
        {"no data tag",
         {"--puback", "200"},
         "",
         "packet 1 3 1",
         {"packet 1 3 65535", "ack 1 4 65535", "packet 1 14 -", "closed 1"}},
        {"three data tags",
         {"--publish", "7", "--puback", "200", "--unsuback", "200"},
         tags.c_str(),
         "packet 1 8 2",
         {"packet 1 10 3", "ack 1 11 3", "packet 1 3 65535", "ack 1 4 65535", "packet 1 14 -", "closed 1"}},
        {"no PUBACK for the offline value",
         {"--puback", "-"},
         "",
         "packet 1 3 1",
         {"packet 1 3 65535", "packet 1 14 -", "closed 1"}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedBroker broker(row.options);
        ASSERT_TRUE(broker.Started()) << broker.Error();
        // No pings, so that nothing else runs when the deletion comes; the
        // session's own waits (the connect time-out, 5 s) are longer than
        // the reply time-out that bounds a stop.
        auto bench = StartBench(broker.Port(), "PingInterval:=T#0s ReplyTimeout:=T#2s LastWillTopic:='zv/status'",
                                row.tags);
        ASSERT_TRUE(bench->WaitForChannelState("Conn", ChannelStateOnline));
        for (char const* tag : {"L1", "L2", "L3"})
            if (std::string(row.tags).find(tag) != std::string::npos)
                ASSERT_TRUE(bench->WaitForValue(tag, "7", 192)) << tag;
        // The "Online" value went first, then the subscription.
        ASSERT_TRUE(broker.WaitFor(row.settled));
        size_t const before = broker.Lines().size();

        CClientAccessContext const admin("admin", CSecuritySettingsAccessRights::Full);
        LinkedTagChanges changes;
        CErrorLogToString errors;
        ASSERT_TRUE(bench->GetDatabase()->DeleteTag(admin, "Conn", changes, errors)) << errors.GetErrorLog();
        ASSERT_TRUE(broker.WaitFor("closed 1")) << broker.Describe();
        std::vector<std::string> after;
        for (size_t i = before; i < broker.Lines().size(); ++i)
            if (broker.Lines()[i].rfind("ack 1 4 1", 0) != 0)
                after.push_back(broker.Lines()[i]);
        EXPECT_EQ(after, row.expected) << broker.Describe();
    }
}

} // namespace ZV_TEST_FILE_ID
