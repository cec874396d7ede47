/*
 * Sends tag commands to a running tag database over a real link and checks the reply, the server's
 * log and the list of commands the fake tags record. CommandBody, FunctionBody and MultiBody build
 * the bodies of request types 12, 9 and 14 by hand, and CommandReply decodes the replies of the
 * first two by link version. Two tests drive the client API's request classes instead, to check
 * what a caller gets back. Commands named "Hold" stay pending until the test completes them
 * through FakeHeldCommands, which makes the order of events certain without sleeping.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientApiModule.h"
#include "ErrorLog.h"
#include "RunningTagDatabase.h"
#include "ServerLinkTestSupport.h"
#include "ServerReqTagCommand.h"
#include "ServerReqTagMultiCommand.h"
#include "TagCommandList.h"
#include "Value.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

struct TagCommands : ::testing::Test, RunningTagDatabase {
    // The server and the database must both be up before a test body runs. A fatal failure here
    // makes GoogleTest skip the body, and the database's own log says why the start failed.
    void SetUp() override { ASSERT_TRUE(harness.started && running) << databaseLog.All(); }
};

// A Tag Command body: tag, command, count, values.
BinaryOutputBuffer CommandBody(uint16_t version, std::string const& tag, std::string const& command,
                               std::vector<CValue> const& arguments)
{
    BinaryOutputBuffer out = BodyFor(version);
    // The argument count travels as a single byte ahead of the values. It is taken from the
    // vector, so a test can send more arguments than the server accepts.
    out << tag << command << static_cast<uint8_t>(arguments.size());
    for (CValue const& argument : arguments)
        argument.SaveValue(version, out);
    return out;
}

// A Tag Function body: tag, command, one value.
BinaryOutputBuffer FunctionBody(uint16_t version, std::string const& tag, std::string const& command,
                                CValue const& value)
{
    BinaryOutputBuffer out = BodyFor(version);
    out << tag << command;
    // There is no count in this body: the value is written even when it is undefined, and that
    // undefined value is how a function call without an argument is expressed.
    value.SaveValue(version, out);
    return out;
}

// The reply of types 9 and 12 as a client of that version reads it.
struct CommandReply {
    std::string summary;
    uint8_t code = 255;
    CValue output;
    std::string error;
    bool exact = false; // nothing left over

    // Reads the fields in wire order: summary, code, output, error. The two version checks must
    // match what the server sends; a field read or skipped wrongly shifts the rest, which shows up
    // as exact being false or as a wrong text.
    CommandReply(Bytes const& bytes, uint16_t version)
    {
        ReplyInput in(bytes, version);
        // A version 47 reply starts directly with the code, so summary stays empty; from 48 on the
        // summary comes first.
        if (version > 47)
            in >> summary;
        in >> code;
        // Up to version 64 no output is sent, and the member keeps its undefined type, which the
        // version test relies on.
        if (version > 64)
            output.LoadValue(version, in);
        in >> error;
        exact = in.IsEOF();
    }
};

// Checks both sides of two limits: four arguments against five, and a command name of 32
// characters against 33. Beyond a limit the server closes the link without a reply instead of
// answering with an error code.
TEST_F(TagCommands, ArgumentsUpToFourRunAndAnythingLongerClosesTheLink)
{
    struct Case {
        char const* what;
        std::string command;
        unsigned arguments;
        bool closes;
    } const cases[] = {
        {"four arguments", "Echo", 4, false},
        {"no argument", "Echo", 0, false},
        {"five arguments", "Echo", 5, true},
        {"32-character command", std::string(28, 'x') + "Echo", 1, false},
        {"33-character command", std::string(29, 'x') + "Echo", 1, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh link for each case, because a refused case leaves its link closed and the next
        // request could not use it.
        TestClient client(harness.Port());
        ASSERT_TRUE(client.connected);
        std::vector<CValue> arguments;
        // The values count up from 10, so four arguments are 10, 11, 12 and 13, the numbers looked
        // for in the log line after the loop.
        for (unsigned i = 0; i < c.arguments; ++i)
            arguments.emplace_back(static_cast<int32_t>(10 + i));
        Bytes reply;
        ReadStatus const status = client.Request(12, CommandBody(69, "Plant.Valve", c.command, arguments), reply);
        if (c.closes) {
            EXPECT_TRUE(ClosedWithoutReply(status)) << static_cast<int>(status);
            continue;
        }
        ASSERT_EQ(status, ReadStatus::Ok);
        CommandReply const read(reply, 69);
        EXPECT_TRUE(read.exact);
        EXPECT_EQ(read.code, 0) << read.error;
        EXPECT_EQ(read.summary, "Plant.Valve");
        // The fake tag records a command as its name, a slash and the argument count, for example
        // "Echo/4". This proves that the whole 32-character name and the right number of arguments
        // reached the tag.
        EXPECT_EQ(CommandsRun("Plant.Valve").back(), c.command + "/" + std::to_string(c.arguments));
    }
    // The log gathers the lines of all cases, so it can be searched once at the end. Arguments
    // appear with their type prefix, here DINT for the int32_t values.
    EXPECT_TRUE(harness.log.Has("Execute: Plant.Valve.Echo( DINT#10, DINT#11, DINT#12, DINT#13 )..."))
        << harness.log.All();
    EXPECT_TRUE(harness.log.Has("too many arguments")) << harness.log.All();
}

TEST_F(TagCommands, ExecuteLineNeedsLogLevelTwo)
{
    // The level is lowered before the client connects, so the whole exchange runs at level 1. The
    // command still succeeds; what must be missing is its "Execute:" line.
    harness.tcp.SetLogLevel(1);
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    Bytes reply;
    ASSERT_EQ(client.Request(12, CommandBody(69, "Plant.Valve", "Echo", {CValue(5)}), reply), ReadStatus::Ok);
    EXPECT_FALSE(harness.log.Has("Execute:")) << harness.log.All();
}

// Uses the last version without a field and the first one with it: 47 and 48 for the summary, 64
// and 65 for the output value. The exact check catches a server that sends a field too early,
// since its bytes would be left over.
TEST_F(TagCommands, ReplyCarriesSummaryAbove47AndOutputAbove64)
{
    struct Case {
        uint16_t version;
        char const* summary;
        bool output;
    } const cases[] = {
        {47, "", false},
        {48, "Plant.Valve", false},
        {64, "Plant.Valve", false},
        {65, "Plant.Valve", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.version);
        TestClient client(harness.Port(), c.version);
        ASSERT_TRUE(client.connected);
        Bytes reply;
        ASSERT_EQ(client.Request(12, CommandBody(c.version, "Plant.Valve", "Echo", {CValue(int32_t(77))}), reply),
                  ReadStatus::Ok);
        CommandReply const read(reply, c.version);
        EXPECT_TRUE(read.exact);
        EXPECT_EQ(read.summary, c.summary);
        EXPECT_EQ(read.code, 0);
        if (c.output)
            EXPECT_EQ(read.output.GetDINT(), 77);
        else
            EXPECT_EQ(read.output.GetType(), ET_UNDEFINED);
    }
}

// Type 9 shares its reply layout with type 12, so CommandReply reads both. An undefined value must
// reach the tag as no argument ("Echo/0"), while 2.5 arrives as one ("Echo/1") and comes back as
// the output.
TEST_F(TagCommands, TagFunctionRunsWithNoArgumentForAnUndefinedValue)
{
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    Bytes reply;
    ASSERT_EQ(client.Request(9, FunctionBody(69, "Plant.Valve", "Echo", CValue()), reply), ReadStatus::Ok);
    EXPECT_EQ(CommandReply(reply, 69).code, 0);
    ASSERT_EQ(client.Request(9, FunctionBody(69, "Plant.Valve", "Echo", CValue(2.5)), reply), ReadStatus::Ok);
    CommandReply const read(reply, 69);
    EXPECT_TRUE(read.exact);
    EXPECT_EQ(read.output.GetLREAL(), 2.5);
    EXPECT_EQ(CommandsRun("Plant.Valve"), (std::vector<std::string> {"Echo/0", "Echo/1"}));
}

// A failing command is still answered normally, with a code and a text, and the link stays open:
// all cases run over the same client. Code 2 covers a tag that fails, throws or does not know the
// command; code 5 is a tag that is not found.
TEST_F(TagCommands, FailuresReportTheirCodeAndText)
{
    struct Case {
        char const* tag;
        char const* command;
        uint8_t code;
        char const* summary;
        char const* error;
    } const cases[] = {
        {"Plant.Valve", "Fail", 2, "Plant.Valve", "Tag 'Plant.Valve', the request failed: refused\n"},
        {"Plant.Valve", "Throw", 2, "Plant.Valve", "Tag 'Plant.Valve', the request failed: thrown by the tag\n"},
        {"Plant.Nothing", "Echo", 5, "Plant.Nothing", "Tag 'Plant.Nothing', not found.\n"},
        // A name the tag does not know is refused as such, never done.
        {"Plant.Alarm", "NoSuchCommand", 2, "Plant.Alarm",
         "Tag 'Plant.Alarm', the command 'NoSuchCommand' is not supported.\n"},
        {"Plant.Flow", "NoSuchCommand", 2, "Plant.Flow",
         "Tag 'Plant.Flow', the command 'NoSuchCommand' is not supported.\n"},
    };
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.command);
        Bytes reply;
        ASSERT_EQ(client.Request(12, CommandBody(69, c.tag, c.command, {}), reply), ReadStatus::Ok);
        CommandReply const read(reply, 69);
        EXPECT_EQ(read.code, c.code);
        EXPECT_EQ(read.summary, c.summary);
        EXPECT_EQ(read.error, c.error);
    }
}

// The reply of a command that ends late follows the link's keep-alive; the
// test completes the command only once the keep-alive has arrived (sent
// every 100 ms here instead of every 5 s).
TEST_F(TagCommands, ALateCommandGetsAKeepAliveBeforeItsReply)
{
    harness.server.SetClientKeepAliveIntervalMs(100);
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    ASSERT_TRUE(client.client.SendRequest(7, 12, BufferBytes(CommandBody(69, "Plant.Valve", "Hold", {}))));
    // Wait until the tag holds the command. From here on no reply can be sent, so the next frame
    // on the link has to be the keep-alive.
    ASSERT_TRUE(FakeHeldCommands::Get().WaitForArrived(1));
    Frame frame;
    ASSERT_EQ(client.client.ReadFrame(frame, 15000), ReadStatus::Ok);
    // A keep-alive has its own frame type and an empty body but carries the sequence number of the
    // waiting request, here 7.
    EXPECT_EQ(frame.type, 1000);
    EXPECT_EQ(frame.sequence, 7u);
    EXPECT_EQ(frame.length, 0u);
    ASSERT_TRUE(FakeHeldCommands::Get().CompleteOldest(0));
    int keepAlives = 0;
    // More keep-alives may be sent before the completion takes effect, so the reply is read with
    // ReadReply, which is given a keep-alive counter, and not with another ReadFrame.
    ASSERT_EQ(client.client.ReadReply(frame, 7, keepAlives), ReadStatus::Ok);
    EXPECT_EQ(frame.type, 12);
    EXPECT_EQ(CommandReply(frame.body, 69).code, 0);
}

TEST_F(TagCommands, AStoppedDatabaseAnswersAtOnceAsNotRunning)
{
    // The database is shut down while the server keeps listening, so the client can still connect
    // and gets a proper reply with code 1. The summary then names the command instead of the tag.
    db->ShutdownDatabaseInstance();
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    Bytes reply;
    ASSERT_EQ(client.Request(12, CommandBody(69, "Plant.Valve", "Echo", {CValue(1)}), reply), ReadStatus::Ok);
    CommandReply const read(reply, 69);
    EXPECT_TRUE(read.exact);
    EXPECT_EQ(read.summary, "Tag command 'Echo'");
    EXPECT_EQ(read.code, 1);
    EXPECT_EQ(read.error, "The database is not in the Run state.\n");
    EXPECT_EQ(client.keepAlives, 0);
}

std::vector<int32_t> Codes(COutputLogToRawList const& list)
{
    std::vector<int32_t> codes;
    for (auto const& entry : list.GetLogEntries())
        codes.push_back(entry.m_Code);
    return codes;
}

// Checks the text LogResult produces on the client side. Success gives a single entry with the
// arguments in brackets; a failure gives a headline, a line introducing the server's errors, and
// then the server's own text.
TEST_F(TagCommands, ClientRequestLogsCompletionOrFailure)
{
    ClientApiLink api(harness.Port());
    ASSERT_TRUE(api.ConnectAndNegotiate()) << api.log.All();
    CValue const argument(int32_t(3));

    ServerReqTagCommand ok("Plant.Valve", "Echo", 1, &argument);
    ASSERT_TRUE(api.link->ProcessRequestUntilComplete(&ok));
    EXPECT_TRUE(ok.RequestSucceeded());
    EXPECT_EQ(ok.GetDescription(), "Plant.Valve");
    EXPECT_EQ(ok.GetOutputValue().GetDINT(), 3);
    COutputLogToRawList okLog;
    CErrorLog okErrors(&okLog);
    ok.LogResult(okErrors);
    ASSERT_EQ(okLog.GetLogEntries().size(), 1u);
    EXPECT_EQ(okLog.GetFirstEntry()->m_Text, "Command Echo( 3 ) on tag 'Plant.Valve' Completed.");

    ServerReqTagCommand failed("Plant.Valve", "Fail", 0, nullptr);
    ASSERT_TRUE(api.link->ProcessRequestUntilComplete(&failed));
    EXPECT_FALSE(failed.RequestSucceeded());
    COutputLogToRawList failedLog;
    CErrorLog failedErrors(&failedLog);
    failed.LogResult(failedErrors);
    std::string text;
    failedLog.GetConsolidatedOutputLogText(text);
    EXPECT_EQ(text, "Command Fail() on tag 'Plant.Valve' Failed.\n"
                    "The Velmarck SCADA Server reported these errors:\n"
                    "Tag 'Plant.Valve', the request failed: refused\n");
}

// --- Tag Multi Command ------------------------------------------------------------------

BinaryOutputBuffer MultiBody(CTagCommandList const& list)
{
    BinaryOutputBuffer out = BodyFor(69);
    list.SaveTagCommandListRequest(69, out);
    return out;
}

CTagCommandList List(std::vector<std::pair<std::string, std::string>> const& commands)
{
    CTagCommandList list;
    CValue const none;
    for (auto const& [tag, command] : commands) {
        list.AddTagCommand(tag, command.c_str(), &none);
        // The placeholder value must not be sent as an argument, so the count is set back to 0;
        // the tags then record "Hold/0" and "Echo/0".
        list.GetTagCommand(list.GetCount() - 1).m_ArgumentCount = 0;
    }
    return list;
}

struct Result {
    uint8_t code;
    std::string error;
    // The defaulted comparison lets whole result lists be compared with one EXPECT_EQ, code and
    // text together.
    bool operator==(Result const&) const = default;
};

std::vector<Result> Results(CTagCommandList const& list)
{
    std::vector<Result> results;
    for (unsigned i = 0; i < list.GetCount(); ++i)
        results.push_back({list.GetTagCommand(i).m_Result, list.GetTagCommand(i).m_Message});
    return results;
}

// Each command is posted only when the one before it has completed; a
// failure does not stop the rest.
TEST_F(TagCommands, MultiCommandRunsItsListInTurn)
{
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    CTagCommandList list = List({{"Plant.Valve", "Hold"}, {"Plant.Other", "Hold"}, {"Plant.Valve", "Echo"}});
    ASSERT_TRUE(client.client.SendRequest(9, 14, BufferBytes(MultiBody(list))));
    FakeHeldCommands& held = FakeHeldCommands::Get();
    ASSERT_TRUE(held.WaitForArrived(1));
    // The second command has not reached its tag while the first is still held, which shows that
    // the list is not posted all at once.
    EXPECT_EQ(CommandsRun("Plant.Other").size(), 0u);
    // The first command ends with failure code 2, and the second must still arrive.
    // WaitForArrived(2) counts arrivals since the start, as just one command is pending at that
    // moment.
    ASSERT_TRUE(held.CompleteOldest(2, "first"));
    ASSERT_TRUE(held.WaitForArrived(2));
    // The third command is for the same tag as the first, yet its "Echo/0" must not be there until
    // the second has completed.
    EXPECT_EQ(CommandsRun("Plant.Valve"), (std::vector<std::string> {"Hold/0"}));
    ASSERT_TRUE(held.CompleteOldest(0));

    Frame frame;
    int keepAlives = 0;
    ASSERT_EQ(client.client.ReadReply(frame, 9, keepAlives), ReadStatus::Ok);
    EXPECT_EQ(frame.type, 14);
    EXPECT_EQ(CommandsRun("Plant.Valve"), (std::vector<std::string> {"Hold/0", "Echo/0"}));
    ReplyInput in(frame.body, 69);
    // The reply is loaded into the list that was sent, so each result lands beside its command and
    // Results gives them in request order.
    list.LoadTagCommandListReply(in);
    EXPECT_TRUE(in.IsEOF());
    EXPECT_EQ(Results(list),
              (std::vector<Result> {{2, "Tag 'Plant.Valve', the request failed: first\n"}, {0, ""}, {0, ""}}));
    EXPECT_TRUE(harness.log.Has("Execute: Plant.Other.Hold(  )...")) << harness.log.All();
}

TEST_F(TagCommands, AnEmptyMultiCommandIsAnsweredAtOnce)
{
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    // The reply starts with one byte in it, so finding it empty afterwards proves that the request
    // replaced it with an empty body.
    Bytes reply {1};
    ASSERT_EQ(client.Request(14, MultiBody(CTagCommandList()), reply), ReadStatus::Ok);
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(client.keepAlives, 0);
}

TEST_F(TagCommands, MultiCommandAndSeparateCommandsGiveTheSameResults)
{
    ClientApiLink api(harness.Port());
    ASSERT_TRUE(api.ConnectAndNegotiate()) << api.log.All();
    auto make = [](ServerReqTagMultiCommand& request) {
        CValue const two[] = {CValue(1), CValue(2)};
        request.AddTagCommand(0, "Plant.Valve", "Fail", 0, nullptr);
        request.AddTagCommand(0, "Plant.Nothing", "Echo", 0, nullptr);
        request.AddTagCommand(0, "Plant.Other", "Echo", 2, two);
    };
    ServerReqTagMultiCommand together;
    make(together);
    ASSERT_TRUE(api.link->ProcessRequestUntilComplete(&together));
    ServerReqTagMultiCommand separate;
    make(separate);
    // Sends the same three commands as separate requests. Codes and texts must match the combined
    // request, so a caller can use either way.
    ASSERT_TRUE(separate.SyncExecuteAsSeparateTagCommands(api.link.get()));
    EXPECT_EQ(Results(together.GetCommands()), Results(separate.GetCommands()));
    EXPECT_EQ(Results(together.GetCommands())[0].code, 2);
    EXPECT_EQ(Results(together.GetCommands())[1].code, 5);
    EXPECT_EQ(Results(together.GetCommands())[2].code, 0);
    // "Echo/2" appears twice because the command ran once in the combined request and once on its
    // own.
    EXPECT_EQ(CommandsRun("Plant.Other"), (std::vector<std::string> {"Echo/2", "Echo/2"}));
}

} // namespace ZV_TEST_FILE_ID
