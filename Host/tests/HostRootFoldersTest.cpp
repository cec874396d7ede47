// The folders of the host's root as older builds, operators and other users
// of the machine leave them: folders group members may write, symbolic links
// in place of folders (a scratch folder, a folder of the configuration, a
// log folder put on another disk). What the host writes, removes and refuses.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZVTestConfigRequests.h"
#include "HostProcessHelpers.h"
#include "ServerReqTagCommand.h"
#include "ServerReqTagCopyConfig.h"
#include "ZVTestFileText.h"
#include "ZVTestNativeClient.h"
#include "ZVTestServerLog.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;

constexpr char kPlant[] = "TagDatabase Version:=378;\n"
                          "FOLDER \"Plant\";\n"
                          "    InternalAnalog \"Level\" ApplyInitialValue:=1 InitialValue:=42 HistoricEnable:=TRUE;\n"
                          "    AlarmTagAnalogLevel \"LevelAlarm\" SourceTag:='.Level' HighLimit:=90 HighSeverity:=500;\n"
                          "END_FOLDER\n"
                          "End_TagDatabase\n";

// A root the plant ran on once, with history, events and driver logs, a
// guest holding every right; made once, copied by each user.
struct PlantRoot {
    ZVTestTempDir dir;
    std::string root = dir.File("root");
    std::string program = HostWith(dir, {"driver_base"});
    int exitCode = -1;
    PlantRoot()
    {
        RunningHost host;
        EXPECT_TRUE(host.Start(NewInstallLine(program, dir, root, kPlant))) << host.error;
        GuestWritesLevel(root, host.port, 95);  // a history record, and the alarm's events
        exitCode = host.Stop();
        fs::remove(root + "/scada-host.lock");
    }
    static PlantRoot const& Get()
    {
        static PlantRoot const plant;
        return plant;
    }
    std::string Copy(std::string const& to) const
    {
        fs::copy(root, to, fs::copy_options::recursive);
        fs::remove_all(to + "/Logs");
        return to;
    }
    bool Start(std::string const& root, RunningHost& host) const
    {
        return host.Start(HostLine(program, dir, root, {"-guest"}));
    }
};

// Every file below folder (not following links) and what it holds.
std::map<std::string, std::string> Contents(std::string const& folder)
{
    std::map<std::string, std::string> files;
    for (auto const& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().string()] = Read(entry.path().string());
    return files;
}

unsigned Mode(fs::path const& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A root of an older build whose folders a group may write (made under
// umask 002) has them made the owner's alone at the start. A link put in
// place of a scratch folder of a paste or a restore (as such a group member
// could) is removed, never followed: the folder it names keeps its files,
// and the paste and the restore say so and succeed.
TEST(HostRootFolders, LooseFoldersAreTightenedAndAScratchFolderLinkIsRemovedNotFollowed)
{
    PlantRoot const& plant = PlantRoot::Get();
    ASSERT_EQ(plant.exitCode, 0);
    std::string const root = plant.Copy(plant.dir.File("scratch"));
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                              fs::perms::others_exec);
    for (auto const& entry : fs::recursive_directory_iterator(root))
        if (entry.is_directory())
            fs::permissions(entry.path(), fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                                              fs::perms::others_exec);
    RunningHost host;
    ASSERT_TRUE(plant.Start(root, host)) << host.error;
    EXPECT_EQ(Mode(root), 0700u);
    for (auto const& entry : fs::recursive_directory_iterator(root))
        if (entry.is_directory())
            EXPECT_EQ(Mode(entry.path()), 0700u) << entry.path();

    ZVTestNativeClient client;
    ASSERT_TRUE(client.ConnectAsGuest(root, host.port)) << client.Log();
    ServerReqTagCopyConfig copy("", false, 378);
    ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&copy)) << client.Log();
    ASSERT_TRUE(copy.GetSuccess());
    struct Row {
        char const* scratch;  // below Configuration/
        uint8_t code;
        char const* folder;
        std::string text;
    };
    Row const rows[] = {
        {"PastedConfiguration", ZVTestTagConfigBulkChange::Paste, "Plant",
         "TagDatabase Version:=378;\nInternalAnalog \"Pasted\";\nEnd_TagDatabase\n"},
        {"RestoredConfiguration", ZVTestTagConfigBulkChange::Restore, "", copy.GetText()},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.scratch);
        std::string const victim = plant.dir.File(std::string("victim-") + row.scratch);
        fs::create_directories(victim + "/inner");
        ZVTestWriteFile(victim + "/victim.txt", "precious\n");
        ZVTestWriteFile(victim + "/inner/more.txt", "more\n");
        std::string const scratch = root + "/Configuration/" + row.scratch;
        fs::create_directory_symlink(victim, scratch);
        ZVTestTagConfigBulkChange change(row.folder, row.code, row.text);
        ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&change)) << client.Log();
        std::string messages;
        change.GetErrorText(messages);
        EXPECT_TRUE(change.GetSuccess()) << messages;
        EXPECT_NE(messages.find("(a symbolic link) was in the place of the folder '" + scratch + "' and is removed"),
                  std::string::npos)
            << messages;
        EXPECT_EQ(Read(victim + "/victim.txt"), "precious\n");
        EXPECT_EQ(Read(victim + "/inner/more.txt"), "more\n");
        EXPECT_FALSE(fs::exists(fs::symlink_status(scratch))) << scratch;
    }
    EXPECT_EQ(host.Stop(), 0);
}

// A link in place of a folder of the root: only those the operator may put
// on another disk (Logs, EventLog, Configuration/HistoricData and
// Configuration/DriverLogs), owned by root or the server's user, are
// followed, and the server writes its logs, events and history there; a
// link in place of any other folder (configuration, security, certificates,
// a scratch folder, a history table's folder) ends the start naming it, and
// nothing is written where it leads.
TEST(HostRootFolders, OnlyTheFoldersAnOperatorMayPlaceElsewhereMayBeLinks)
{
    PlantRoot const& plant = PlantRoot::Get();
    ASSERT_EQ(plant.exitCode, 0);
    std::string table;  // a history table's folder, below the root
    for (auto const& entry : fs::directory_iterator(plant.root + "/Configuration/HistoricData"))
        if (entry.is_directory())
            table = "Configuration/HistoricData/" + entry.path().filename().string();
    ASSERT_FALSE(table.empty());
    // The folder moved to where the link leads, with what it held.
    auto const linked = [&](std::string const& root, std::string const& folder, std::string const& elsewhere) {
        fs::create_directories(root + "/" + folder);
        fs::rename(root + "/" + folder, elsewhere);
        fs::create_directory_symlink(elsewhere, root + "/" + folder);
    };
    struct Refused {
        std::string folder;
        bool otherOwner;  // the link is nobody's (an allowed folder)
    };
    std::vector<Refused> const refused = {
        {"Configuration", false}, {"Security", false}, {"Security/Certificates", false}, {"Server", false},
        {"Configuration/PastedConfiguration", false}, {table, false}, {"Logs", true},
    };
    int n = 0;
    for (Refused const& row : refused) {
        SCOPED_TRACE(row.folder);
        if (row.otherOwner && geteuid() != 0) {
            std::cout << "skipped: a link of another user needs root\n";
            continue;
        }
        std::string const root = plant.Copy(plant.dir.File("refused" + std::to_string(++n)));
        std::string const elsewhere = plant.dir.File("elsewhere" + std::to_string(n));
        linked(root, row.folder, elsewhere);
        if (row.otherOwner)
            ASSERT_EQ(lchown((root + "/" + row.folder).c_str(), 65534, 65534), 0);
        std::map<std::string, std::string> const before = Contents(elsewhere);
        std::string out;
        EXPECT_EQ(RunBoth(HostLine(plant.program, plant.dir, root), out), 1) << out;
        EXPECT_NE(out.find("The folder '" + root + "/" + row.folder + "' is a symbolic link (to '" + elsewhere + "')"),
                  std::string::npos)
            << out;
        EXPECT_EQ(Contents(elsewhere), before);
    }

    // The four at once: the host runs, and writes through them.
    std::string const root = plant.Copy(plant.dir.File("allowed"));
    std::vector<std::string> const allowed = {"Logs", "EventLog", "Configuration/HistoricData",
                                              "Configuration/DriverLogs"};
    std::map<std::string, std::map<std::string, std::string>> before;
    for (std::string const& folder : allowed) {
        std::string const elsewhere = plant.dir.File("disk-" + std::to_string(before.size()));
        linked(root, folder, elsewhere);
        before[elsewhere] = Contents(elsewhere);
    }
    RunningHost host;
    ASSERT_TRUE(plant.Start(root, host)) << host.error;
    GuestWritesLevel(root, host.port, 20);  // history, and the alarm's return to normal
    EXPECT_EQ(host.Stop(), 0);
    for (auto const& [elsewhere, held] : before) {
        SCOPED_TRACE(elsewhere);
        EXPECT_NE(Contents(elsewhere), held);
        EXPECT_EQ(Mode(elsewhere), 0700u);
    }
    for (std::string const& folder : allowed)
        EXPECT_TRUE(fs::is_symlink(root + "/" + folder)) << folder;
}

// The folders the server writes as it runs (its log, event log and
// history), each replaced while it runs by a link to a copy of it outside
// the root: clients' writes go on, nothing is written into or removed from
// the copies (no log rotated there, no event table or history file grown or
// deleted), standard error names each folder once as it is found, and the
// stop names them with exit code 3.
TEST(HostRootFolders, AFolderReplacedByALinkWhileTheServerRunsIsNeverWrittenThrough)
{
    PlantRoot const& plant = PlantRoot::Get();
    ASSERT_EQ(plant.exitCode, 0);
    std::string const root = plant.Copy(plant.dir.File("replaced"));
    // A small log, so that it rotates and deletes its oldest files soon.
    std::string line = "exec";
    for (std::string const& word : HostLine(plant.program, plant.dir, root, {"-guest", "-logsize", "102400"}))
        line += " " + ZVTestProcess::ShellQuoted(word);
    RunningHost host;
    ASSERT_TRUE(host.Start({"/bin/sh", "-c", line + " 2>&1"})) << host.error;
    GuestWritesLevel(root, host.port, 95);

    std::vector<std::string> const folders = {"Logs", "EventLog", "Configuration/HistoricData"};
    std::map<std::string, std::map<std::string, std::string>> before;  // by the copy outside
    for (std::string const& folder : folders) {
        std::string const outside = plant.dir.File("outside-" + std::to_string(before.size()));
        fs::copy(root + "/" + folder, outside, fs::copy_options::recursive);
        fs::rename(root + "/" + folder, root + "/" + folder + ".moved");
        fs::create_directory_symlink(outside, root + "/" + folder);
        before[outside] = Contents(outside);
    }
    // Writes go on until every folder is found replaced, or until something
    // is written or removed outside.
    std::string output;
    auto const reported = [&](std::string const& folder) {
        return output.find("The folder '" + root + "/" + folder + "' was replaced while the server ran") !=
               std::string::npos;
    };
    auto const touchedOutside = [&] {
        for (auto const& [outside, held] : before)
            if (Contents(outside) != held)
                return true;
        return false;
    };
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (int value = 0;; ++value) {
        ASSERT_NO_FATAL_FAILURE(GuestWritesLevel(root, host.port, value % 2 == 0 ? 20 : 95));
        for (std::string text; host.process.ReadLine(text, 20);)
            output += text + "\n";
        bool all = true;
        for (std::string const& folder : folders)
            all = all && reported(folder);
        if (all || touchedOutside())
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << output << host.process.Diagnosis();
    }
    EXPECT_EQ(host.Stop(), 3);
    std::string rest;
    host.process.ReadAll(rest, kWaitMs);
    output += rest;
    for (std::string const& folder : folders) {
        SCOPED_TRACE(folder);
        std::string const said = "The folder '" + root + "/" + folder + "' was replaced while the server ran";
        EXPECT_EQ(output.find(said), output.rfind(said)) << output;  // once
        EXPECT_NE(output.find("Writes into the folder '" + root + "/" + folder + "' were refused"), std::string::npos)
            << output;
    }
    EXPECT_EQ(output.find("Server stopped"), std::string::npos) << output;
    for (auto const& [outside, held] : before)
        EXPECT_TRUE(Contents(outside) == held) << "written or removed: " << outside;
}

}  // namespace ZV_TEST_FILE_ID
