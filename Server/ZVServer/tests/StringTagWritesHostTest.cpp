// A text longer than a string tag holds (160 UTF-16 units) on a running
// host, by every road a client writes one: a tag command, several in one
// request, an SQL UPDATE of the tag table, an OPC UA Write, and as the
// initial value in a configuration text, a list of property values and a
// paste. Each is refused with a status or message that names the limit,
// and the tag keeps its value (its configuration its initial value); a
// text of 160 units is taken whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuestHostSupport.h"
#include "HostProcessSupport.h"
#include "ServerReqTagCommand.h"
#include "ServerReqTagCopyConfig.h"
#include "ServerReqTagMultiCommand.h"
#include "TagCompletionCodes.h"
#include "Value.h"
#include "ZVTestConfigRequests.h"
#include "ZVTestFreePort.h"
#include "ZVTestNativeClient.h"
#include "ZVTestNodeOpcUa.h"
#include "ZVTestOpcUaWrites.h"
#include "ZVTestSqlRequests.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

constexpr char kTextTag[] = "Plant.Text";
constexpr char kStartText[] = "start";

std::string const kTooLong(161, 'x');
std::string const kWhole(160, 'y');
// 159 units and a character beyond the Basic Multilingual Plane (two).
std::string const kTooLongByAPair = std::string(159, 'p') + "\xF0\x9F\x98\x80";

constexpr char kTagLimit[] = "UTF-16 units is longer than the 160 a string tag holds";
constexpr char kPropertyLimit[] =
    "Property 'InitialValue', a text of 161 UTF-16 units is longer than the 160 it holds";

struct StringTagHost : ::testing::Test {
    HostProcess host;
    std::unique_ptr<ZVTestNativeClient> client;
    int uaPort = 0;

    void SetUp() override
    {
        uaPort = ZVTestFreePort();
        ASSERT_NE(uaPort, 0);
        ASSERT_TRUE(StartForGuest(host, client, SCADA_HOST_PATH, true,
                                  "TagDatabase Version:=378;\n"
                                  "FOLDER \"Plant\";\n"
                                  "    InternalString \"Text\" ApplyInitialValue:=1 InitialValue:='start';\n"
                                  "END_FOLDER\n"
                                  "End_TagDatabase\n",
                                  {"-opcua", "-opcuaport", std::to_string(uaPort)}));
    }

    // The statement's success and messages, and the first cell of its rows.
    struct Sql {
        bool ok = false;
        std::string messages;
        std::string first;
    };
    Sql RunSql(std::string const& statement)
    {
        Sql outcome;
        ZVTestSqlPrepare prepare(statement);
        EXPECT_TRUE(client->Link().ProcessRequestUntilComplete(&prepare)) << client->Log();
        if (!prepare.GetSuccess()) {
            outcome.messages = prepare.Messages();
            return outcome;
        }
        ZVTestSqlExecute execute(prepare.m_Id);
        EXPECT_TRUE(client->Link().ProcessRequestUntilComplete(&execute)) << client->Log();
        outcome.ok = execute.GetSuccess();
        outcome.messages = execute.Messages();
        if (!execute.m_Rows.empty() && !execute.m_Rows[0].empty())
            execute.m_Rows[0][0].GetStringValue(outcome.first);
        return outcome;
    }
    std::string Value()
    {
        Sql const read = RunSql(std::string("SELECT Value FROM InternalString WHERE FullName = '") + kTextTag + "'");
        EXPECT_TRUE(read.ok) << read.messages;
        return read.first;
    }
    std::string ConfigurationText()
    {
        ServerReqTagCopyConfig copy(kTextTag, false, 378);
        EXPECT_TRUE(client->Link().ProcessRequestUntilComplete(&copy)) << client->Log();
        return copy.GetText();
    }
    // A configuration request's success flag, and its messages.
    bool Run(ServerReqTag& request, std::string& messages)
    {
        EXPECT_TRUE(client->Link().ProcessRequestUntilComplete(&request)) << client->Log();
        messages.clear();
        request.GetErrorText(messages);
        return request.GetSuccess();
    }
};

TEST_F(StringTagHost, ATextLongerThanTheTagHoldsIsRefusedOnEveryRoad)
{
    ASSERT_EQ(Value(), kStartText);

    // Native tag commands, each alone and with its quality.
    for (std::string const& text : {kTooLong, kTooLongByAPair}) {
        SCOPED_TRACE(text.size());
        CValue const value(text.c_str(), static_cast<unsigned>(text.size()), ET_WSTRING);
        ServerReqTagCommand write(kTextTag, "WriteValue", 1, &value);
        ASSERT_TRUE(client->Link().ProcessRequestUntilComplete(&write)) << client->Log();
        EXPECT_EQ(write.GetResultCode(), TagCompletionOutOfRange) << write.GetErrorText();
        EXPECT_NE(write.GetErrorText().find("a text of 161 " + std::string(kTagLimit)), std::string::npos)
            << write.GetErrorText();
        CValue const withQuality[] = {value, CValue(static_cast<short>(192))};
        ServerReqTagCommand quality(kTextTag, "WriteValueQuality", 2, withQuality);
        ASSERT_TRUE(client->Link().ProcessRequestUntilComplete(&quality)) << client->Log();
        EXPECT_EQ(quality.GetResultCode(), TagCompletionOutOfRange) << quality.GetErrorText();
        EXPECT_EQ(Value(), kStartText);
    }

    // Several commands in one request: the long text refused, the other done.
    ServerReqTagMultiCommand several;
    CValue const longValue(kTooLong.c_str(), ET_WSTRING);
    CValue const shortValue("short", ET_WSTRING);
    ASSERT_TRUE(several.AddTagCommand(1, kTextTag, "WriteValue", 1, &longValue));
    ASSERT_TRUE(several.AddTagCommand(2, kTextTag, "WriteValue", 1, &shortValue));
    ASSERT_TRUE(client->Link().ProcessRequestUntilComplete(&several)) << client->Log();
    ASSERT_EQ(several.GetCommands().GetCount(), 2u);
    EXPECT_EQ(several.GetCommands().GetTagCommand(0).m_Result, TagCompletionOutOfRange);
    EXPECT_NE(several.GetCommands().GetTagCommand(0).m_Message.find(kTagLimit), std::string::npos)
        << several.GetCommands().GetTagCommand(0).m_Message;
    EXPECT_EQ(several.GetCommands().GetTagCommand(1).m_Result, TagCompletionSuccess);
    EXPECT_EQ(Value(), "short");

    // An SQL UPDATE of the tag table: refused, naming the tag and the limit.
    Sql const update = RunSql("UPDATE InternalString SET Value = '" + kTooLong + "' WHERE FullName = 'Plant.Text'");
    EXPECT_FALSE(update.ok);
    EXPECT_NE(update.messages.find("Tag 'Plant.Text' was not changed"), std::string::npos) << update.messages;
    EXPECT_NE(update.messages.find(kTagLimit), std::string::npos) << update.messages;
    EXPECT_EQ(Value(), "short");

    // OPC UA Writes: out of range, and the text of 160 units is taken whole.
    std::string why;
    std::string const skipped = "the OPC UA writes are not tried with node-opcua";
    std::string const package = ZVTestNodeOpcUa(skipped, why);
    if (package.empty() && !why.ends_with(skipped))
        ADD_FAILURE() << why;
    if (!package.empty()) {
        std::string const node = std::string("\"ns=1;s=") + kTextTag + ".Value\"";
        ZVTestOpcUaWriteRun const writes = ZVTestOpcUaWrites(
            ZV_TEST_FIXTURES "/../../../../Driver/DriverModbus/tests/fixtures/opcua-writes.js", package,
            host.dir.File("home"), uaPort,
            "[[" + node + ",\"String\",\"" + kTooLong + "\"],[" + node + ",\"String\",\"" + kTooLongByAPair +
                "\"],[" + node + ",\"String\",\"" + kWhole + "\"]]",
            HostProcess::WaitMs);
        EXPECT_TRUE(writes.done) << writes.output;
        EXPECT_EQ(writes.statuses, (std::vector<std::string>{"BadOutOfRange", "BadOutOfRange", "Good"}))
            << writes.output;
        EXPECT_EQ(Value(), kWhole);
    }

    // The initial value: a configuration text, a list of property values
    // and a paste beside the tag are refused, the configuration unchanged.
    std::string const before = ConfigurationText();
    ASSERT_NE(before.find("InitialValue:=\"start\""), std::string::npos) << before;
    std::string messages;
    ZVTestTagConfigChange change(kTextTag, 6, "InitialValue:='" + kTooLong + "'");
    EXPECT_FALSE(Run(change, messages));
    EXPECT_NE(messages.find(kPropertyLimit), std::string::npos) << messages;
    ZVTestTagSetProperties set(kTextTag, {{"InitialValue", CValue(kTooLong.c_str(), ET_WSTRING)}});
    EXPECT_FALSE(Run(set, messages));
    EXPECT_NE(messages.find(kPropertyLimit), std::string::npos) << messages;
    ZVTestTagConfigBulkChange paste("Plant", ZVTestTagConfigBulkChange::Paste,
                                    "InternalString \"Pasted\" ApplyInitialValue:=1 InitialValue:='" + kTooLong +
                                        "';\n");
    EXPECT_FALSE(Run(paste, messages));
    EXPECT_NE(messages.find(kPropertyLimit), std::string::npos) << messages;
    EXPECT_EQ(ConfigurationText(), before);
    // One of 160 units is taken.
    ZVTestTagSetProperties whole(kTextTag, {{"InitialValue", CValue(kWhole.c_str(), ET_WSTRING)}});
    EXPECT_TRUE(Run(whole, messages)) << messages;
    EXPECT_NE(ConfigurationText().find("InitialValue:=\"" + kWhole + "\""), std::string::npos) << ConfigurationText();

    client.reset();
    EXPECT_TRUE(host.Stop()) << host.Log();
}

} // namespace ZV_TEST_FILE_ID
