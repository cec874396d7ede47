// Tag files set through a tag's configuration text (Tag Config Change code
// 6) as users set them, on host processes: a calculation, a text file's
// text and a program's source, each read back running (the calculation's
// value, the program's effect, the file a client reads) on a single
// server, on the main of a pair, on its standby and on the standby once it
// took over; and tags deleted or renamed on the main and made again under
// the old names without files, which must not come back with the old
// files on either server.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BinaryInput.h"
#include "DataSubscriptionClient.h"
#include "ErrorLog.h"
#include "HostPairRoots.h"
#include "HostPairStates.h"
#include "HostProcessHelpers.h"
#include "ServerReqTagFileRead.h"
#include "TagFileContent.h"
#include "TextOutputString.h"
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

// A tag's file as a client reads it; "(none)" when the tag has none.
std::string ReadFile(Server const& server, std::string const& tag, std::string const& file)
{
    return ReadTagFile(server.root, server.port, tag, file);
}

// The tag's value as a client reads it (-1 when it reads none, as a tag
// whose configuration is in error).
double ReadValue(Server const& server, std::string const& tag)
{
    return ReadLrealValue(server.root, server.port, tag, 192);
}

// A Tag Config Change (or a paste) as a configuration client sends it; its
// messages when the server refused it (empty when it answered success).
template <typename Request> std::string Refusal(Server const& server, Request& request)
{
    return GuestRefusal(server.root, server.port, request);
}

std::string Change(Server const& server, std::string const& tag, int32_t code, std::string const& parameter)
{
    ZVTestTagConfigChange change(tag, code, parameter);
    return Refusal(server, change);
}

std::string Paste(Server const& server, std::string const& folder, std::string const& text)
{
    ZVTestTagConfigBulkChange paste(folder, ZVTestTagConfigBulkChange::Paste, text);
    return Refusal(server, paste);
}

// Plant.A is 13: the calculation reads 27 (13 * 2 + 1), the program sets
// Plant.Out to 1 on every run.
std::string PlantText()
{
    return "TagDatabase Version:=378;\n"
           "FOLDER \"Plant\";\n"
           "    InternalAnalog \"A\" ApplyInitialValue:=1 InitialValue:=13;\n"
           "    InternalAnalog \"Out\";\n"
           "    CalculatedAnalog \"Calc\" " + TagFileEntry("Calculation", "%'Plant.A' * 2.0 + 1.0") + ";\n"
           "    GUITextFile \"Notes\" " + TagFileEntry("Text", "old notes") + ";\n"
           "    Program \"Prog\" Interval:=10 " +
           TagFileEntry("SourceCode", "PROGRAM MAIN\n %'.Out' := 1.0;\nEND_PROGRAM\n") + ";\n"
           "END_FOLDER\n"
           "End_TagDatabase\n";
}

// Each file kind set by code 6, with the file's new content.
struct FileEdit {
    char const* tag;
    char const* file;
    char const* content;
};

std::vector<FileEdit> const kEdits = {
    {"Plant.Calc", "Calculation", "%'Plant.A' * 3.0"},
    {"Plant.Notes", "Text", "new notes"},
    // The new source counts: Plant.Out climbs past any value the old one set.
    {"Plant.Prog", "SourceCode", "PROGRAM MAIN\n %'.Out' := %'.Out' + 1.0;\nEND_PROGRAM\n"},
};

void SetEveryFileKind(Server const& server)
{
    for (FileEdit const& edit : kEdits)
        EXPECT_EQ(Change(server, edit.tag, 6, TagFileEntry(edit.file, edit.content)), "") << edit.tag;
}

// Every file kind's new content is the one the server serves.
void ServesTheNewFiles(Server const& server, char const* where)
{
    for (FileEdit const& edit : kEdits) {
        std::string read;
        EXPECT_TRUE(WaitUntil([&] { return (read = ReadFile(server, edit.tag, edit.file)) == edit.content; }, 30))
            << where << ": " << edit.tag << " " << edit.file << " reads '" << read << "'";
    }
}

// The server runs the new files: the calculation follows its new formula
// (39 = 13 * 3) and the program's new source counts.
void RunsTheNewFiles(Server const& server, char const* where)
{
    double calc = -1.0;
    EXPECT_TRUE(WaitUntil([&] { return (calc = ReadValue(server, "Plant.Calc")) == 39.0; }, 30))
        << where << ": Plant.Calc reads " << calc;
    double const first = ReadValue(server, "Plant.Out");
    double out = first;
    EXPECT_TRUE(WaitUntil([&] { return (out = ReadValue(server, "Plant.Out")) > first + 2.0; }, 30))
        << where << ": Plant.Out stays at " << out << " (from " << first << ")";
}

// A calculation made request by request: added, renamed, its formula set
// by code 6; it reads 52 (13 * 4) without a restart.
void MakeACalculationRequestByRequest(Server const& server)
{
    ZVTestTagConfigChange add("Plant", 1, "CalculatedAnalog");
    ASSERT_EQ(Refusal(server, add), "");
    ASSERT_EQ(Change(server, "Plant." + add.GetResultName(), 4, "Made"), "");
    ASSERT_EQ(Change(server, "Plant.Made", 6, TagFileEntry("Calculation", "%'Plant.A' * 4.0")), "");
}

void RunsTheCalculationMadeRequestByRequest(Server const& server, char const* where)
{
    double made = -1.0;
    EXPECT_TRUE(WaitUntil([&] { return (made = ReadValue(server, "Plant.Made")) == 52.0; }, 30))
        << where << ": Plant.Made reads " << made;
}

TEST(HostTagFiles, ConfigurationTextSetsEachFileKindRunningOnASingleServer)
{
    GuidePair roots;
    roots.MakeRoot(roots.a, PlantText());
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    fs::create_directories(roots.a + "/Security");
    ZVTestWriteFile(roots.a + "/Security/user-rights.conf", "Guest: World=Full;\n");
    RunningHost host;
    ASSERT_TRUE(host.Start(HostLine(roots.program, roots.dir, roots.a, {"-guest"}))) << host.error;
    Server const single {roots.a, host.port};
    double calc = -1.0;
    ASSERT_TRUE(WaitUntil([&] { return (calc = ReadValue(single, "Plant.Calc")) == 27.0; }, 30)) << calc;

    SetEveryFileKind(single);
    MakeACalculationRequestByRequest(single);
    ServesTheNewFiles(single, "the server");
    RunsTheNewFiles(single, "the server");
    RunsTheCalculationMadeRequestByRequest(single, "the server");
    EXPECT_EQ(host.Stop(), 0);
}

// Deleted or renamed on the main, then made again under the old name
// without a file (a paste): neither server serves the old file, before or
// after the standby takes over.
struct ReCreated {
    char const* tag;
    char const* file;
    int32_t code;            // 3: deleted, 4: renamed away
    char const* paste;       // the new tag, without files
};

std::vector<ReCreated> const kReCreated = {
    {"Plant.Notes", "Text", 4, "GUITextFile \"Notes\";\n"},
    {"Plant.Prog", "SourceCode", 3, "Program \"Prog\" Interval:=10;\n"},
    {"Plant.Calc", "Calculation", 3, "CalculatedAnalog \"Calc\";\n"},
};

void ServesNoOldFiles(Server const& server, char const* where)
{
    for (ReCreated const& tag : kReCreated) {
        std::string read;
        EXPECT_TRUE(WaitUntil([&] { return (read = ReadFile(server, tag.tag, tag.file)) == "(none)"; }, 30))
            << where << ": the re-created " << tag.tag << " reads the old " << tag.file << " '" << read << "'";
    }
    // The renamed tag keeps its file under its new name.
    std::string read;
    EXPECT_TRUE(WaitUntil([&] { return (read = ReadFile(server, "Plant.Notes2", "Text")) == "new notes"; }, 30))
        << where << ": Plant.Notes2 reads '" << read << "'";
}

TEST(HostTagFiles, ConfigurationTextAndReCreatedTagsOnAPairThroughAHandOver)
{
    GuidePair pair;
    pair.MakeAndStart(PlantText());
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    Server const a {pair.a, pair.portA};
    Server const b {pair.b, pair.portB};

    // Code 6 on the main: it runs the new files at once, and the standby
    // holds them after the next transfers.
    SetEveryFileKind(a);
    MakeACalculationRequestByRequest(a);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ServesTheNewFiles(a, "the main");
    RunsTheNewFiles(a, "the main");
    RunsTheCalculationMadeRequestByRequest(a, "the main");
    pair.WaitForTransfers();
    ServesTheNewFiles(b, "the standby");

    // The standby takes over: it runs the edits (and the new main's export
    // keeps them).
    pair.HandOver();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ServesTheNewFiles(b, "the new main");
    RunsTheNewFiles(b, "the new main");
    RunsTheCalculationMadeRequestByRequest(b, "the new main");

    // The old main back as the standby; on the main (b now), tags renamed
    // or deleted and made again without files.
    fs::remove(pair.a + "/scada-host.lock");
    fs::remove_all(pair.a + "/Logs");
    ASSERT_TRUE(pair.main.Start(pair.Line(pair.a, pair.portA, pair.portB))) << pair.main.error;
    ASSERT_TRUE(WaitUntil([&] { return LastPairState(pair.a) == "StandbySynchronised"; })) << ZVTestServerLog(pair.a);
    for (ReCreated const& tag : kReCreated) {
        std::string const name = std::string(tag.tag).substr(std::string("Plant.").size());
        EXPECT_EQ(Change(b, tag.tag, tag.code, tag.code == 4 ? name + "2" : ""), "") << tag.tag;
        EXPECT_EQ(Paste(b, "Plant", tag.paste), "") << tag.paste;
    }
    ServesNoOldFiles(b, "the main");
    // Two transfers on b (the main now) after the edits.
    size_t const before = ZVTestCount(ZVTestServerLog(pair.b), " completed\n");
    ASSERT_TRUE(WaitUntil([&] { return ZVTestCount(ZVTestServerLog(pair.b), " completed\n") >= before + 2; }))
        << ZVTestServerLog(pair.b);
    ServesNoOldFiles(a, "the standby");

    // b stops in order: a takes over and still serves none of the old files.
    EXPECT_EQ(pair.standby.Stop(), 0);
    pair.standby.port = 0;
    ASSERT_TRUE(WaitUntil([&] { return IsMainState(LastPairState(pair.a)); })) << ZVTestServerLog(pair.a);
    ServesNoOldFiles(Server {pair.a, pair.portA}, "the standby that took over");
}

// A program's writes to tags as an operator meets them: the value converted
// to the tag's type as the logic language converts (DINT#70000 to a word is
// 4464), and a write the tag refuses (a text of 161 units) logged in the
// server log with the program and the tag, once, not at each run.
TEST(HostTagFiles, AProgramsWriteTheTagRefusesIsLoggedOnceWithTheProgramAndTheTag)
{
    std::string const tooLong(161, 'x');
    std::string const source = "PROGRAM MAIN\n"
                               "  %'.W' := DINT#70000;\n"
                               "  %'.Text' := '" + tooLong + "';\n"
                               "  %'.Runs' := %'.Runs' + 1.0;\n"
                               "END_PROGRAM\n";
    GuidePair roots;
    roots.MakeRoot(roots.a, "TagDatabase Version:=378;\n"
                            "FOLDER \"Plant\";\n"
                            "    InternalWord \"W\";\n"
                            "    InternalString \"Text\";\n"
                            "    InternalAnalog \"Runs\" ApplyInitialValue:=1 InitialValue:=0;\n"
                            "    Program \"Prog\" Interval:=10 " + TagFileEntry("SourceCode", source) + ";\n"
                            "END_FOLDER\n"
                            "End_TagDatabase\n");
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    fs::create_directories(roots.a + "/Security");
    ZVTestWriteFile(roots.a + "/Security/user-rights.conf", "Guest: World=Full;\n");
    RunningHost host;
    ASSERT_TRUE(host.Start(HostLine(roots.program, roots.dir, roots.a, {"-guest"}))) << host.error;
    // A run's writes go out in order: once Runs shows a run, that run's
    // text write has been refused.
    double runs = -1.0;
    EXPECT_TRUE(WaitUntil([&] { return (runs = ReadLrealValue(roots.a, host.port, "Plant.Runs")) >= 4.0; }, 60))
        << runs;
    // The program's write converts as the logic language converts.
    {
        ZVTestNativeClient client;
        ASSERT_TRUE(client.ConnectAsGuest(roots.a, host.port)) << client.Log();
        CDataSubscriptionClient subscription(1);
        unsigned const id = subscription.AddAbsoluteProperty("Plant.W", nullptr, 0);
        auto values = ZVTestPollSubscription(client.Link(), subscription);
        ASSERT_EQ(values.count(id), 1u);
        CValue word = values[id].m_Value;
        CErrorLogToNull quiet;
        ASSERT_TRUE(word.ChangeType(quiet, ErrorLocationNull(), ET_LINT)) << int(word.GetType());
        EXPECT_EQ(word.GetLINT(), 4464);
    }
    EXPECT_EQ(host.Stop(), 0);
    std::istringstream lines(ZVTestServerLog(roots.a));
    size_t logged = 0;
    for (std::string line; std::getline(lines, line);)
        logged += line.find("Program 'Plant.Prog': a write to tag 'Plant.Text' was refused") != std::string::npos;
    EXPECT_EQ(logged, 1u) << ZVTestServerLog(roots.a);
}

}  // namespace ZV_TEST_FILE_ID
