// A standby that was stopped while its main deleted or renamed tags and
// made them again under the old names without their files: once it starts
// and is synchronised it holds exactly the main's tag files, and when it
// takes over it serves none of the old files and runs none of the old logic.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostPairRoots.h"
#include "HostPairStates.h"
#include "HostProcessHelpers.h"
#include "ServerReqTagCommand.h"
#include "ServerReqTagCopyConfig.h"
#include "Value.h"
#include "ZVTestConfigRequests.h"
#include "ZVTestFileText.h"
#include "ZVTestNativeClient.h"
#include "ZVTestServerLog.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;

struct Server {
    std::string root;
    int port = 0;
};

// A request as a configuration client sends it; its messages when the
// server refused it (empty when it answered success).
template <typename Request> std::string Refusal(Server const& server, Request& request)
{
    return GuestRefusal(server.root, server.port, request);
}

std::string WriteValue(Server const& server, std::string const& tag, double value)
{
    ZVTestNativeClient client;
    if (!client.ConnectAsGuest(server.root, server.port))
        return "no connection: " + client.Log();
    CValue const argument(value);
    ServerReqTagCommand write(tag, "WriteValue", 1, &argument);
    if (!client.Link().ProcessRequestUntilComplete(&write))
        return "no answer: " + client.Log();
    return write.RequestSucceeded() ? std::string() : "refused: " + write.GetErrorText();
}

double ReadValue(Server const& server, std::string const& tag)
{
    return ReadLrealValue(server.root, server.port, tag, 192);
}

// Plant.Prog sets Plant.ProgOut to 1 on every run; Plant.Tick counts its
// runs in Plant.Ticks, so that a test sees the programs run.
std::string PlantText()
{
    return "TagDatabase Version:=378;\n"
           "FOLDER \"Plant\";\n"
           "    InternalAnalog \"A\" ApplyInitialValue:=1 InitialValue:=13;\n"
           "    InternalAnalog \"ProgOut\";\n"
           "    InternalAnalog \"Ticks\";\n"
           "    CalculatedAnalog \"Calc\" " + TagFileEntry("Calculation", "%'Plant.A' * 2.0") + ";\n"
           "    CalculatedString \"Label\" " + TagFileEntry("Calculation", "'old label'") + ";\n"
           "    GUITextFile \"Notes\" " + TagFileEntry("Text", "old notes") + ";\n"
           "    CalculatedAnalog \"Gone\" " + TagFileEntry("Calculation", "%'Plant.A' * 3.0") + ";\n"
           "    Program \"Prog\" Interval:=10 " +
           TagFileEntry("SourceCode", "PROGRAM MAIN\n %'.ProgOut' := 1.0;\nEND_PROGRAM\n") + ";\n"
           "    Program \"Tick\" Interval:=10 " +
           TagFileEntry("SourceCode", "PROGRAM MAIN\n %'.Ticks' := %'.Ticks' + 1.0;\nEND_PROGRAM\n") + ";\n"
           "END_FOLDER\n"
           "End_TagDatabase\n";
}

// Deleted (3) or renamed away (4) on the main while the standby is down,
// then pasted again under the old name without a file.
struct ReCreated {
    char const* tag;
    char const* file;
    int32_t code;
    char const* paste;
};

std::vector<ReCreated> const kReCreated = {
    {"Plant.Prog", "SourceCode", 3, "Program \"Prog\" Interval:=10;\n"},
    {"Plant.Calc", "Calculation", 3, "CalculatedAnalog \"Calc\";\n"},
    {"Plant.Label", "Calculation", 3, "CalculatedString \"Label\";\n"},
    {"Plant.Notes", "Text", 4, "GUITextFile \"Notes\";\n"},
};

TEST(HostPairStandbyDown, AStartingStandbyRemovesEveryTagFileItsMainDoesNotHold)
{
    GuidePair pair;
    pair.MakeAndStart(PlantText());
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    Server const a {pair.a, pair.portA};
    Server const b {pair.b, pair.portB};
    pair.WaitForTransfers();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_EQ(TagFilesOf(pair.b), TagFilesOf(pair.a));

    // The standby stops; on the main the tags go and come back without
    // their files, and the program's mark is set back.
    EXPECT_EQ(pair.standby.Stop(), 0);
    pair.standby.port = 0;
    for (ReCreated const& tag : kReCreated) {
        std::string const name = std::string(tag.tag).substr(std::string("Plant.").size());
        ZVTestTagConfigChange change(tag.tag, tag.code, tag.code == 4 ? name + "2" : "");
        EXPECT_EQ(Refusal(a, change), "") << tag.tag;
        ZVTestTagConfigBulkChange paste("Plant", ZVTestTagConfigBulkChange::Paste, tag.paste);
        EXPECT_EQ(Refusal(a, paste), "") << tag.paste;
    }
    // One tag goes for good.
    ZVTestTagConfigChange gone("Plant.Gone", 3, "");
    EXPECT_EQ(Refusal(a, gone), "");
    EXPECT_EQ(WriteValue(a, "Plant.ProgOut", 7.0), "");
    for (ReCreated const& tag : kReCreated)
        EXPECT_EQ(ReadTagFile(a.root, a.port, tag.tag, tag.file), "(none)") << tag.tag;

    // Started again, it synchronises with the main's files only.
    fs::remove(pair.b + "/scada-host.lock");
    fs::remove_all(pair.b + "/Logs");
    pair.StartStandby();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    pair.WaitForTransfers();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    std::set<std::string> const mainFiles = TagFilesOf(pair.a);
    EXPECT_EQ(TagFilesOf(pair.b), mainFiles) << ZVTestServerLog(pair.b);
    EXPECT_EQ(mainFiles.count("Plant/Notes2~.Text"), 1u) << testing::PrintToString(mainFiles);
    // The log names each file removed (as the guide says).
    std::string const standbyLog = ZVTestServerLog(pair.b);
    for (ReCreated const& tag : kReCreated)
        if (tag.code == 3)
            EXPECT_NE(standbyLog.find(std::string("Tag '") + tag.tag + "': its file '" + tag.file + "' is removed"),
                      std::string::npos)
                << tag.tag << "\n" << standbyLog;
    EXPECT_NE(standbyLog.find("Tag 'Plant.Gone': its file 'Calculation' is removed"), std::string::npos)
        << standbyLog;

    // It takes over: none of the old files, the deleted program does not
    // run (the programs left have run meanwhile), the renamed tag's file
    // stays with it.
    pair.HandOver();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    for (ReCreated const& tag : kReCreated)
        EXPECT_EQ(ReadTagFile(b.root, b.port, tag.tag, tag.file), "(none)") << tag.tag;
    EXPECT_EQ(ReadTagFile(b.root, b.port, "Plant.Notes2", "Text"), "old notes");
    double const ticks = ReadValue(b, "Plant.Ticks");
    double now = ticks;
    EXPECT_TRUE(WaitUntil([&] { return (now = ReadValue(b, "Plant.Ticks")) > ticks + 3.0; }, 30))
        << "Plant.Ticks stays at " << now;
    EXPECT_EQ(ReadValue(b, "Plant.ProgOut"), 7.0);
}

// Whether the tag is in the tree of the host at root and port.
bool HasTag(Server const& server, std::string const& tag)
{
    ZVTestNativeClient client;
    EXPECT_TRUE(client.ConnectAsGuest(server.root, server.port)) << client.Log();
    ServerReqTagCopyConfig copy(tag, false, 378);
    return client.Link().ProcessRequestUntilComplete(&copy) && copy.GetSuccess() && !copy.GetText().empty();
}

// The main confirms a change of the tree while its standby is down, which
// is on its disk before it is answered, and is killed (-9) before its next
// save of values. The standby, started alone, goes main on its own older
// files; the old main, started again, holds the newer confirmed work and
// keeps the pair: the renamed tag is served by both. (Before, the restarted
// main claimed the generation of its last values save, equal to the
// standby's: the running standby kept the pair and the rename was gone
// from both, not even kept aside.)
TEST(HostPairStandbyDown, AMainKilledAfterAConfirmedRenameKeepsItAgainstAStandbyStartedAloneMeanwhile)
{
    GuidePair pair;
    pair.MakeAndStart(PlantText());
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    pair.WaitForTransfers();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    EXPECT_EQ(pair.standby.Stop(), 0);
    pair.standby.port = 0;

    ZVTestTagConfigChange rename("Plant.A", 4, "A2");
    ASSERT_EQ(Refusal(Server {pair.a, pair.main.port}, rename), "");
    pair.main.process.Kill();
    pair.main.port = 0;
    fs::remove(pair.a + "/scada-host.lock");

    fs::remove(pair.b + "/scada-host.lock");
    ASSERT_TRUE(pair.standby.Start(pair.Line(pair.b, pair.portB, pair.portA))) << pair.standby.error;
    ASSERT_TRUE(WaitUntil([&] { return IsMainState(LastPairState(pair.b)); })) << ZVTestServerLog(pair.b);

    ASSERT_TRUE(pair.main.Start(pair.Line(pair.a, pair.portA, pair.portB))) << pair.main.error;
    ASSERT_TRUE(WaitUntil([&] {
        return MainSynchronisesStandby(pair.a, pair.b) || MainSynchronisesStandby(pair.b, pair.a);
    })) << ZVTestServerLog(pair.a);
    // The start after the kill claims the rename.
    std::string const log = ZVTestServerLog(pair.a);
    std::string const claim = "This server's files hold confirmed work up to generation ";
    size_t const claimed = log.rfind(claim);
    ASSERT_NE(claimed, std::string::npos) << log;
    EXPECT_NE(log.compare(claimed + claim.size(), 2, "0\n"), 0) << log.substr(claimed, 80);
    ASSERT_TRUE(MainSynchronisesStandby(pair.a, pair.b)) << log << ZVTestServerLog(pair.b);
    pair.WaitForTransfers();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    Server const a {pair.a, pair.main.port};
    Server const b {pair.b, pair.standby.port};
    for (Server const& server : {a, b}) {
        EXPECT_TRUE(HasTag(server, "Plant.A2")) << server.root;
        EXPECT_FALSE(HasTag(server, "Plant.A")) << server.root;
    }
}

}  // namespace ZV_TEST_FILE_ID
