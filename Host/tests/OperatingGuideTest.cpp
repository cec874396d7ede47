// The operator's guide (docs/operating.md) as a user follows it. Its shell
// blocks run in order under bash, with "/srv/scada" moved into a temporary
// folder, ports moved to free ones and addresses of the documentation range
// 192.0.2.x to the loopback range: each "scada-host" line that does not ask
// for -help is started in the background and waited for until it listens,
// and every host a block started is stopped with SIGTERM at its end and must
// exit 0. Each configuration block is loaded by a host with every driver
// plug-in installed beside it and must load without an error or a warning;
// so is each driver plug-in's README example. While the hosts of a shell
// block run, the block's check (GuideChecks) looks at what its commands
// did: the folders a first start makes, a write refused to a read-only
// user, the tags a configuration text gave, a restore.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GuideShell.h"
#include "HostProcessHelpers.h"
#include "ServerReqTagCommand.h"
#include "ZVTestFileText.h"
#include "ZVTestFreePort.h"
#include "ZVTestHostWithPlugins.h"
#include "ZVTestNativeClient.h"
#include "ZVTestProcess.h"
#include "ZVTestPythonPeer.h"
#include "ZVTestServerLog.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

using namespace guide_shell;

std::vector<std::string> Plugins()
{
    std::vector<std::string> paths;
    std::istringstream list(GUIDE_PLUGIN_PATHS);
    for (std::string path; std::getline(list, path, '|');)
        paths.push_back(path);
    return paths;
}

TEST(OperatingGuide, HasShellAndConfigurationBlocks)
{
    int shell = 0, configuration = 0;
    for (GuideBlock const& block : GuideBlocks()) {
        shell += block.kind == "sh";
        configuration += block.kind == "config";
        EXPECT_TRUE(block.kind == "sh" || block.kind == "config")
            << "docs/operating.md:" << block.line << ": a block the test does not run (" << block.kind << ")";
    }
    EXPECT_GT(shell, 0);
    EXPECT_GT(configuration, 0);
}

// The tags of a configuration block: the block must hold the header and
// trailer the host writes around the tags.
std::string ConfigurationTags(GuideBlock const& block)
{
    std::string const header = "TagDatabase Version:=378;\n", trailer = "End_TagDatabase\n";
    EXPECT_EQ(block.text.rfind(header, 0), 0u);
    if (block.text.rfind(header, 0) != 0 || block.text.size() < header.size() + trailer.size() ||
        block.text.substr(block.text.size() - trailer.size()) != trailer) {
        ADD_FAILURE() << "not a whole configuration:\n" << block.text;
        return {};
    }
    return block.text.substr(header.size(), block.text.size() - header.size() - trailer.size());
}

// One host with every plug-in loads the tags; every error and warning of
// the file names it with its line and column.
void ExpectLoadsWithoutWarnings(std::string const& tags, std::vector<std::string> const& more = {})
{
    ZVTestHostWithPlugins host(SCADA_HOST_PATH, Plugins());
    std::string error;
    ASSERT_TRUE(host.Start(tags, error, more)) << error;
    std::string const log = host.Log();
    EXPECT_EQ(log.find("DefaultForNewInstall.zvsbak("), std::string::npos) << log;
    EXPECT_EQ(log.find("could not be loaded"), std::string::npos) << log;
    EXPECT_EQ(host.Stop(), 0);
}

TEST(OperatingGuide, ConfigurationsLoadWithoutWarnings)
{
    // The examples' folders differ, so one host loads them all at once.
    std::string tags;
    for (GuideBlock const& block : GuideBlocks()) {
        if (block.kind != "config")
            continue;
        SCOPED_TRACE("docs/operating.md:" + std::to_string(block.line));
        tags += OnLoopback(ConfigurationTags(block));
    }
    ExpectLoadsWithoutWarnings(tags);
}

// The README of every driver plug-in (each folder of Driver/ but the link
// protocols' library) gives one whole configuration of it, in a folder
// of its own; all of them load together without a warning.
TEST(DriverReadmes, EachPluginHasAnExampleThatLoadsWithoutWarnings)
{
    namespace fs = std::filesystem;
    std::string tags;
    for (fs::directory_entry const& folder : fs::directory_iterator(ZV_SOURCE_ROOT "/Driver")) {
        std::string const name = folder.path().filename().string();
        if (!folder.is_directory() || name == "CommProtocols")
            continue;
        SCOPED_TRACE("Driver/" + name + "/README.md");
        int examples = 0;
        for (GuideBlock const& block : MarkdownBlocks((folder.path() / "README.md").string())) {
            if (block.kind != "config")
                continue;
            SCOPED_TRACE("line " + std::to_string(block.line));
            ++examples;
            tags += OnLoopback(ConfigurationTags(block));
        }
        EXPECT_GT(examples, 0) << "no configuration example";
    }
    ExpectLoadsWithoutWarnings(tags);
}

// The host program installed as a package installs it: in bin/ of a
// prefix, with every plug-in beside it and the default configuration in
// the prefix's Defaults/.
std::string InstallHost(ZVTestTempDir const& dir)
{
    namespace fs = std::filesystem;
    fs::create_directories(dir.File("bin"));
    fs::create_directories(dir.File("Defaults"));
    // Where the hosts write their PAM service file (-pamfolder), as root's
    // /etc/pam.d is.
    fs::create_directories(dir.File("pam"));
    fs::copy_file(SCADA_HOST_PATH, dir.File("bin/scada-host"));
    fs::copy_file(GUIDE_DEFAULT_CONFIGURATION, dir.File("Defaults/DefaultForNewInstall.zvsbak"));
    for (std::string const& library : Plugins())
        fs::create_symlink(library, fs::path(dir.File("bin")) / fs::path(library).filename());
    return dir.File("bin");
}

// What a block's check sees while the block's hosts run.
struct GuideRun {
    ZVTestTempDir const& dir;
    std::map<std::string, int> const& ports;
    std::string const& output;  // the block's output so far

    // A path of the guide ("/srv/scada/...") in the test's root.
    std::string Path(std::string const& guidePath) const
    {
        return std::regex_replace(guidePath, std::regex("^/srv/scada"), dir.File("root"));
    }
    // The free port a port number of the guide was moved to.
    int Port(int guidePort) const
    {
        auto const found = ports.find(std::to_string(guidePort));
        return found == ports.end() ? 0 : found->second;
    }
};

bool IsFolder(std::string const& path)
{
    return std::filesystem::is_directory(path);
}

bool IsFile(std::string const& path)
{
    return std::filesystem::is_regular_file(path);
}

// The first start on an empty root (with -newinstall and -opcua) makes what
// the guide lists, and nothing of what it says the operator makes.
void CheckFirstStart(GuideRun const& run)
{
    std::string const root = run.Path("/srv/scada/plant");
    for (char const* folder : {"Configuration", "Configuration/HistoricData", "Configuration/DriverLogs", "Security",
                               "Security/Certificates/OpcUATrusted", "Security/Certificates/OpcUARejected",
                               "EventLog", "Logs", "Server/Certificates"})
        EXPECT_TRUE(IsFolder(root + "/" + folder)) << folder;
    for (char const* file : {"scada-host.lock", "Security/user-rights.conf", "Security/SecureFieldKey.zvdat",
                             "Server/Certificates/ZVServer.cer", "Server/Certificates/ZVServer.key",
                             "Server/Certificates/OpcUAServer.cer", "Server/Certificates/OpcUAServer.key",
                             "Logs/ServerStartSummary.log", "Logs/ZVServer_001.log"})
        EXPECT_TRUE(IsFile(root + "/" + file)) << file;
    EXPECT_FALSE(std::filesystem::exists(root + "/Defaults"));
    EXPECT_FALSE(std::filesystem::exists(root + "/Configuration/Certificates"));
    EXPECT_TRUE(IsFile(run.dir.File("pam/velmarck-scada")));
    EXPECT_EQ(ZVTestReadFile(root + "/Security/user-rights.conf"), "root: World=Full;\n*: World=Full;\n");
    // -help names the rights file the server reads.
    EXPECT_NE(run.output.find("user-rights.conf"), std::string::npos) << run.output;
}

// A guest's write of a tag's value through the native protocol, as the
// reply says it went.
struct WriteOutcome {
    bool answered = false;  // the request had a reply
    bool succeeded = false;
    std::string errorText;
};

WriteOutcome GuestWrites(GuideRun const& run, std::string const& guideRoot, int guidePort, std::string const& tag,
                         double value)
{
    WriteOutcome outcome;
    ZVTestNativeClient client;
    testing::AssertionResult const connected = client.ConnectAsGuest(run.Path(guideRoot), run.Port(guidePort));
    EXPECT_TRUE(connected) << client.Log();
    if (!connected)
        return outcome;
    CValue const argument(value);
    ServerReqTagCommand write(tag, "WriteValue", 1, &argument);
    outcome.answered = client.Link().ProcessRequestUntilComplete(&write);
    EXPECT_TRUE(outcome.answered) << client.Log();
    outcome.succeeded = write.RequestSucceeded();
    outcome.errorText = write.GetErrorText();
    return outcome;
}

// The value of a tag, read by a guest once it is valid.
CValueQualityStatus GuestReads(GuideRun const& run, std::string const& guideRoot, int guidePort,
                               std::string const& tag,
                               std::function<bool(CValueQualityStatus const&)> const& done = nullptr)
{
    ZVTestNativeClient client;
    EXPECT_TRUE(client.ConnectAsGuest(run.Path(guideRoot), run.Port(guidePort))) << client.Log();
    CDataSubscriptionClient subscription(1);
    unsigned const id = subscription.AddAbsoluteProperty(tag.c_str(), nullptr, 0);
    return ZVTestPollSubscriptionUntil(client.Link(), subscription, id, [&](CValueQualityStatus const& v) {
        return v.m_Status == CValueQualityStatus::StatusValid && (done == nullptr || done(v));
    });
}

// The read-only guest may read a tag but its write is refused, and the
// value stays.
void CheckReadOnlyGuest(GuideRun const& run)
{
    WriteOutcome const write = GuestWrites(run, "/srv/scada/view", 20297, "Demo.Setpoint", 75);
    ASSERT_TRUE(write.answered);
    EXPECT_FALSE(write.succeeded);
    CValueQualityStatus const value = GuestReads(run, "/srv/scada/view", 20297, "Demo.Setpoint");
    EXPECT_EQ(value.m_Status, CValueQualityStatus::StatusValid);
    EXPECT_EQ(value.m_Value.GetLREAL(), 50.0);
}

// On the lab server the guest's write goes through.
void CheckGuestMayWrite(GuideRun const& run)
{
    WriteOutcome const write = GuestWrites(run, "/srv/scada/lab", 20298, "Demo.Setpoint", 75);
    ASSERT_TRUE(write.answered);
    EXPECT_TRUE(write.succeeded) << write.errorText;
    CValueQualityStatus const value = GuestReads(run, "/srv/scada/lab", 20298, "Demo.Setpoint",
                                                 [](CValueQualityStatus const& v) { return v.m_Value.GetLREAL() == 75; });
    EXPECT_EQ(value.m_Value.GetLREAL(), 75.0);
}

// The configuration text put in Defaults/ of an empty root is the tree the
// server serves.
void CheckTagsFromText(GuideRun const& run)
{
    CValueQualityStatus const level = GuestReads(run, "/srv/scada/tags", 20299, "Plant.Level");
    EXPECT_EQ(level.m_Status, CValueQualityStatus::StatusValid);
    EXPECT_EQ(level.m_Value.GetLREAL(), 42.0);
    std::string const log = ZVTestServerLog(run.Path("/srv/scada/tags"));
    EXPECT_EQ(log.find("DefaultForNewInstall.zvsbak("), std::string::npos) << log;
}

// The archive unpacked into the root's parent gives the root back, not a
// root inside the root.
void CheckRestore(GuideRun const& run)
{
    std::string const root = run.Path("/srv/scada/plant");
    EXPECT_TRUE(IsFile(root + "/Configuration/Server.zvdbc"));
    EXPECT_FALSE(std::filesystem::exists(root + "/plant"));
}

// The backup holds the password key: the archive is the owner's alone. It
// holds no lock file, whose process id, unpacked over a root, would name
// a process that is not the root's server.
void CheckBackupIsPrivate(GuideRun const& run)
{
    std::string const archive = run.Path("/srv/scada/plant-backup.tar.gz");
    struct stat info {};
    ASSERT_EQ(stat(archive.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
    std::string listed;
    ASSERT_EQ(ZVTestProcess::Run({"/bin/sh", "-c", "tar -tzf " + ZVTestProcess::ShellQuoted(archive)}, listed, 60000),
              0)
        << listed;
    EXPECT_NE(listed.find("plant/Configuration/Server.zvdbc"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("scada-host.lock"), std::string::npos) << listed;
    // Checked, the new archive took the last one's place.
    EXPECT_FALSE(std::filesystem::exists(run.Path("/srv/scada/plant-backup.new.tar.gz")));
}

// The log folder rotated by hand: the old files moved aside, a new folder
// of the mode the server makes its folders with (which it takes up).
void CheckLogRotatedByHand(GuideRun const& run)
{
    std::string const root = run.Path("/srv/scada/plant");
    EXPECT_TRUE(IsFile(root + "/Logs.old/ZVServer_001.log"));
    struct stat info {};
    ASSERT_EQ(stat((root + "/Logs").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// The checks of the guide's shell blocks, by a text the block holds (the
// first that matches).
using BlockCheck = void (*)(GuideRun const&);
struct GuideCheck {
    char const* marker;
    BlockCheck check;
};

std::vector<GuideCheck> GuideChecks()
{
    return {
        {"-xzf /srv/scada/plant-backup.tar.gz", CheckRestore},
        {"-czf /srv/scada/plant-backup.new.tar.gz", CheckBackupIsPrivate},
        {"scada-host -folder /srv/scada/plant -port 20295 -newinstall -opcua", CheckFirstStart},
        {"Guest: World=Refresh;", CheckReadOnlyGuest},
        {"Guest: World=Full;", CheckGuestMayWrite},
        {"/srv/scada/tags/Defaults/DefaultForNewInstall.zvsbak", CheckTagsFromText},
        {"mkdir -m 700 /srv/scada/plant/Logs", CheckLogRotatedByHand},
    };
}

BlockCheck CheckOf(std::string const& block)
{
    for (GuideCheck const& entry : GuideChecks())
        if (block.find(entry.marker) != std::string::npos)
            return entry.check;
    return nullptr;
}

// The guide's block that takes a split's kept work back needs a pair that
// split: HostPair's tests run it.
constexpr char kSplitRecoveryBlock[] = "kept=Split-from-";

TEST(OperatingGuide, ShellCommandsRunAsWritten)
{
    ZVTestTempDir dir;
    std::string const bin = InstallHost(dir);
    std::map<std::string, int> ports;
    ShellPlace const place {dir.File("root"), dir.Path(), {}, false};
    for (GuideBlock const& block : GuideBlocks()) {
        if (block.kind != "sh" || block.text.find(kSplitRecoveryBlock) != std::string::npos)
            continue;
        SCOPED_TRACE("docs/operating.md:" + std::to_string(block.line));
        GuideShellRun shell;
        bool const ready = shell.Start(block.text, place, ports, bin);
        EXPECT_TRUE(ready) << block.text << shell.Output();
        if (BlockCheck const check = CheckOf(block.text); ready && check != nullptr) {
            SCOPED_TRACE(block.text);
            check(GuideRun{dir, ports, shell.Output()});
        }
        // Every line of a chain ran: the block's last one ended well.
        EXPECT_EQ(shell.BlockStatus(), 0) << block.text << shell.Output();
        EXPECT_EQ(shell.Finish(), 0) << block.text << shell.Output();
    }
    // Every check found its block.
    for (GuideCheck const& entry : GuideChecks()) {
        bool found = false;
        for (GuideBlock const& block : GuideBlocks())
            found = found || (block.kind == "sh" && CheckOf(block.text) == entry.check);
        EXPECT_TRUE(found) << "no shell block holds " << entry.marker;
    }
}

// A root with Plant.Level that a guest may write, its value written.
constexpr char kLevelTags[] = "TagDatabase Version:=378;\n"
                              "FOLDER \"Plant\";\n"
                              "    InternalAnalog \"Level\" ApplyInitialValue:=1 InitialValue:=42;\n"
                              "END_FOLDER\n"
                              "End_TagDatabase\n";

// The restore block pasted into a terminal while the server still runs on
// the root (61 backed up, 99 written since): the refused move of the root
// ends the block, so nothing is unpacked into the running root (which the
// server's stop would save its own values over). Once the server has
// stopped, the same block restores the backup and starts it: 61.
TEST(OperatingGuide, TheRestoreBlockPastedWhileTheServerRunsUnpacksNothing)
{
    namespace fs = std::filesystem;
    ZVTestTempDir dir;
    std::string const program = InstallHost(dir) + "/scada-host";
    std::string const root = dir.File("root/plant");
    std::map<std::string, int> ports;
    ShellPlace const pasted {dir.File("root"), dir.Path(), {"-guest"}, true};
    fs::create_directories(root + "/Security");
    fs::create_directories(dir.File("defaults"));
    ZVTestWriteFile(dir.File("defaults/DefaultForNewInstall.zvsbak"), kLevelTags);
    ZVTestWriteFile(root + "/Security/user-rights.conf", "Guest: World=Full;\n");
    host_process::RunningHost server;
    ASSERT_TRUE(server.Start(host_process::HostLine(program, dir, root,
                                                    {"-guest", "-newinstall", "-defaults", dir.File("defaults")})))
        << server.error;
    ASSERT_NO_FATAL_FAILURE(host_process::GuestWritesLevel(root, server.port, 61));
    ASSERT_EQ(server.Stop(), 0);
    // A file of the backup alone shows whether the archive was unpacked.
    ZVTestWriteFile(root + "/only-in-the-backup", "");
    {
        GuideShellRun backup;
        ASSERT_TRUE(backup.Start(GuideShellBlockHolding("-czf /srv/scada/plant-backup.new.tar.gz"), pasted, ports,
                                 dir.File("bin")))
            << backup.Output();
        ASSERT_EQ(backup.Finish(), 0) << backup.Output();
    }
    fs::remove(root + "/only-in-the-backup");
    ASSERT_TRUE(server.Start(host_process::HostLine(program, dir, root, {"-guest"}))) << server.error;
    ASSERT_NO_FATAL_FAILURE(host_process::GuestWritesLevel(root, server.port, 99));

    std::string const restore = GuideShellBlockHolding("-xzf /srv/scada/plant-backup.tar.gz");
    {
        GuideShellRun whileRunning;
        ASSERT_TRUE(whileRunning.Start(restore, pasted, ports, dir.File("bin"))) << whileRunning.Output();
        EXPECT_FALSE(fs::exists(root + "/only-in-the-backup")) << whileRunning.Output();
        EXPECT_FALSE(fs::exists(root + ".before-restore")) << whileRunning.Output();
        EXPECT_EQ(host_process::GuestReadsLevel(root, server.port), 99.0);
        EXPECT_EQ(whileRunning.Finish(), 0) << whileRunning.Output();
    }
    ASSERT_EQ(server.Stop(), 0);
    server.port = 0;

    GuideShellRun stopped;
    ASSERT_TRUE(stopped.Start(restore, pasted, ports, dir.File("bin"))) << stopped.Output();
    EXPECT_TRUE(fs::exists(root + "/only-in-the-backup")) << stopped.Output();
    EXPECT_TRUE(fs::is_directory(root + ".before-restore")) << stopped.Output();
    EXPECT_EQ(host_process::GuestReadsLevel(root, ports["20295"]), 61.0) << stopped.Output();
    EXPECT_EQ(stopped.Finish(), 0) << stopped.Output();
}

// The restore block pasted with an archive that cannot be read (its name
// mistyped, or the file cut short): the block stops before anything moves,
// with a non-zero status, the root where it was, and no server started.
TEST(OperatingGuide, TheRestoreBlockWithAnArchiveThatCannotBeReadLeavesTheRoot)
{
    namespace fs = std::filesystem;
    ZVTestTempDir dir;
    std::string const bin = InstallHost(dir);
    std::string const srv = dir.File("root");
    std::string const root = srv + "/plant";
    fs::create_directories(root + "/Configuration");
    ZVTestWriteFile(root + "/Configuration/Server.zvdbc", "the running plant's configuration");
    // A whole archive of the root, then the same cut short.
    std::string listed;
    ASSERT_EQ(ZVTestProcess::Run({"tar", "-C", srv, "-czf", srv + "/plant-backup.tar.gz", "plant"}, listed, 60000), 0)
        << listed;
    std::string const whole = ZVTestReadFile(srv + "/plant-backup.tar.gz");
    ZVTestWriteFile(srv + "/cut-short.tar.gz", whole.substr(0, whole.size() / 2));
    fs::remove(srv + "/plant-backup.tar.gz");

    std::string const restore = GuideShellBlockHolding("-xzf /srv/scada/plant-backup.tar.gz");
    ASSERT_FALSE(restore.empty());
    for (char const* archive : {"plant-backpu.tar.gz", "cut-short.tar.gz"}) {
        SCOPED_TRACE(archive);
        std::map<std::string, int> ports;
        ShellPlace const pasted {srv, dir.Path(), {}, true};
        GuideShellRun shell;
        ASSERT_TRUE(shell.Start(std::regex_replace(restore, std::regex("plant-backup\\.tar\\.gz"), archive), pasted,
                                ports, bin))
            << shell.Output();
        EXPECT_NE(shell.BlockStatus(), 0) << shell.Output();
        EXPECT_EQ(ZVTestReadFile(root + "/Configuration/Server.zvdbc"), "the running plant's configuration")
            << shell.Output();
        EXPECT_FALSE(fs::exists(srv + "/plant.before-restore")) << shell.Output();
        EXPECT_FALSE(fs::exists(root + "/Logs")) << shell.Output();
        EXPECT_EQ(shell.Finish(), 0) << shell.Output();
    }
}

// The backup block pasted where tar fails part-way (here the shell's file
// size limit stops it, as a full disk does): the block ends with a non-zero
// status, leaves no partial archive and the last good archive is still
// there, whole and readable. The next run that succeeds replaces it.
TEST(OperatingGuide, TheBackupBlockThatFailsKeepsTheLastGoodArchive)
{
    namespace fs = std::filesystem;
    ZVTestTempDir dir;
    std::string const bin = InstallHost(dir);
    std::string const srv = dir.File("root");
    std::string const root = srv + "/plant";
    std::string const archive = srv + "/plant-backup.tar.gz";
    fs::create_directories(root + "/Configuration");
    ZVTestWriteFile(root + "/Configuration/Server.zvdbc", "the plant's configuration");
    std::string const backup = GuideShellBlockHolding("-czf /srv/scada/plant-backup.new.tar.gz");
    ASSERT_FALSE(backup.empty());
    ShellPlace const pasted {srv, dir.Path(), {}, true};
    auto const lists = [](std::string const& file, std::string& listed) {
        listed.clear();
        return ZVTestProcess::Run({"tar", "-tzf", file}, listed, 60000) == 0;
    };
    {
        std::map<std::string, int> ports;
        GuideShellRun shell;
        ASSERT_TRUE(shell.Start(backup, pasted, ports, bin)) << shell.Output();
        ASSERT_EQ(shell.BlockStatus(), 0) << shell.Output();
        EXPECT_EQ(shell.Finish(), 0) << shell.Output();
    }
    std::string const good = ZVTestReadFile(archive);
    ASSERT_FALSE(good.empty());

    // Data that does not compress, far beyond the limit.
    std::string noise(512 * 1024, '\0');
    std::mt19937 random(7);
    for (char& c : noise)
        c = static_cast<char>(random());
    ZVTestWriteFile(root + "/Configuration/noise.bin", noise);
    {
        std::map<std::string, int> ports;
        GuideShellRun shell;
        ASSERT_TRUE(shell.Start("ulimit -f 64\n" + backup, pasted, ports, bin)) << shell.Output();
        EXPECT_NE(shell.BlockStatus(), 0) << shell.Output();
        EXPECT_EQ(shell.Finish(), 0) << shell.Output();
    }
    // The partial archive is removed: it would hold the room the server's
    // saves need.
    EXPECT_FALSE(fs::exists(srv + "/plant-backup.new.tar.gz"));
    EXPECT_EQ(ZVTestReadFile(archive), good);
    std::string listed;
    EXPECT_TRUE(lists(archive, listed)) << listed;
    EXPECT_NE(listed.find("plant/Configuration/Server.zvdbc"), std::string::npos) << listed;

    {
        std::map<std::string, int> ports;
        GuideShellRun shell;
        ASSERT_TRUE(shell.Start(backup, pasted, ports, bin)) << shell.Output();
        EXPECT_EQ(shell.BlockStatus(), 0) << shell.Output();
        EXPECT_EQ(shell.Finish(), 0) << shell.Output();
    }
    EXPECT_TRUE(lists(archive, listed)) << listed;
    EXPECT_NE(listed.find("plant/Configuration/noise.bin"), std::string::npos) << listed;
    EXPECT_FALSE(fs::exists(srv + "/plant-backup.new.tar.gz"));
}

// The file's inode, or 0 when it is not there.
ino_t Inode(std::string const& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The certificate-renewal block pasted for a server stopped after running
// with or without -opcua (started again as it ran): each certificate it had
// is made anew and the server starts. Pasted while that server still runs:
// nothing is removed and no second server is tried.
TEST(OperatingGuide, TheRenewalBlockRenewsWithAndWithoutOpcUaAndNothingWhileTheServerRuns)
{
    namespace fs = std::filesystem;
    std::string const renewal = GuideShellBlockHolding("-checkend 2592000");
    ASSERT_FALSE(renewal.empty());
    std::string const opcuaStart = " -opcua -opcuaport 20296";
    ASSERT_NE(renewal.find(opcuaStart), std::string::npos) << renewal;
    for (bool const opcua : {true, false}) {
        SCOPED_TRACE(opcua ? "with -opcua" : "without -opcua");
        ZVTestTempDir dir;
        std::string const program = InstallHost(dir) + "/scada-host";
        std::string const srv = dir.File("root");
        std::string const root = srv + "/plant";
        std::string const certificates = root + "/Server/Certificates/";
        std::vector<std::string> const options = opcua ? std::vector<std::string> {"-opcua", "-opcuaport", "0"}
                                                       : std::vector<std::string> {};
        host_process::RunningHost server;
        fs::create_directories(srv);
        ASSERT_TRUE(server.Start(host_process::HostLine(program, dir, root, options))) << server.error;
        ASSERT_TRUE(fs::exists(certificates + "ZVServer.cer"));
        ASSERT_EQ(fs::exists(certificates + "OpcUAServer.cer"), opcua);
        // The old files stay behind a second name, so a new file is a new
        // inode.
        fs::create_hard_link(certificates + "ZVServer.cer", dir.File("old-native.cer"));
        if (opcua)
            fs::create_hard_link(certificates + "OpcUAServer.cer", dir.File("old-opcua.cer"));
        std::string const block =
            opcua ? renewal : std::regex_replace(renewal, std::regex(opcuaStart), std::string());
        ShellPlace const pasted {srv, dir.Path(), {}, true};
        {
            SCOPED_TRACE("while the server runs");
            std::map<std::string, int> ports;
            GuideShellRun shell;
            ASSERT_TRUE(shell.Start(block, pasted, ports, dir.File("bin"))) << shell.Output();
            EXPECT_EQ(Inode(certificates + "ZVServer.cer"), Inode(dir.File("old-native.cer"))) << shell.Output();
            if (opcua)
                EXPECT_EQ(Inode(certificates + "OpcUAServer.cer"), Inode(dir.File("old-opcua.cer"))) << shell.Output();
            EXPECT_EQ(shell.Output().find("did not start listening"), std::string::npos) << shell.Output();
            EXPECT_EQ(shell.Finish(), 0) << shell.Output();
        }
        ASSERT_EQ(server.Stop(), 0);

        std::map<std::string, int> ports;
        GuideShellRun shell;
        ASSERT_TRUE(shell.Start(block, pasted, ports, dir.File("bin"))) << shell.Output();
        EXPECT_EQ(shell.BlockStatus(), 0) << shell.Output();
        EXPECT_NE(Inode(certificates + "ZVServer.cer"), 0u) << shell.Output();
        EXPECT_NE(Inode(certificates + "ZVServer.cer"), Inode(dir.File("old-native.cer"))) << shell.Output();
        if (opcua) {
            EXPECT_NE(Inode(certificates + "OpcUAServer.cer"), 0u) << shell.Output();
            EXPECT_NE(Inode(certificates + "OpcUAServer.cer"), Inode(dir.File("old-opcua.cer"))) << shell.Output();
        } else {
            EXPECT_FALSE(fs::exists(certificates + "OpcUAServer.cer")) << shell.Output();
        }
        // The block's server listens on the guide's port, moved.
        EXPECT_EQ(shell.Output().find("did not start listening"), std::string::npos) << shell.Output();
        EXPECT_NE(ports.count("20295"), 0u);
        EXPECT_EQ(shell.Finish(), 0) << shell.Output();
    }
}

// The guide's MQTT example against mosquitto on a free loopback port: a
// value published on the tag's topic reads back as the number sent, which
// takes the tag's item type (an analog tag reads 16-bit unsigned values
// unless told otherwise).
TEST(OperatingGuide, MqttExampleReadsBackThePublishedValue)
{
    std::string broker;
    for (char const* program : {"mosquitto", "/usr/sbin/mosquitto"})
        if (broker.empty() && ZVTestProcess::FindProgram(program))
            broker = program;
    if (broker.empty())
        GTEST_SKIP() << "mosquitto is not installed";
    std::string const fixtures = ZV_SOURCE_ROOT "/Driver/MQTT/tests/fixtures/";
    ZVTestTempDir brokerDir;
    ZVTestPythonPeer peer(fixtures + "MQTTBroker.py", {broker, brokerDir.Path(), "0"});
    ASSERT_TRUE(peer.Started()) << peer.Error();
    ASSERT_NE(peer.Port(), 0) << peer.FirstLine();

    std::string tags;
    for (GuideBlock const& block : GuideBlocks())
        if (block.kind == "config" && block.text.find("MQTTConnection") != std::string::npos)
            tags = ConfigurationTags(block);
    ASSERT_FALSE(tags.empty()) << "the guide has no MQTT example";
    std::smatch connection;
    ASSERT_TRUE(std::regex_search(tags, connection, std::regex(R"(HostName:='([^']*)' PortNumber:='(\d+)')")));
    tags = std::regex_replace(tags, std::regex(R"(HostName:='[^']*' PortNumber:='\d+')"),
                              "HostName:='127.0.0.1' PortNumber:='" + std::to_string(peer.Port()) + "'");
    std::smatch level;
    ASSERT_TRUE(std::regex_search(tags, level, std::regex(R"re(FOLDER "([^"]+)";[\s\S]*IODataTagAnalog "([^"]+)" IODataSource:='\.[^']+' IOItemName:='([^'#]+)')re")));
    std::string const tag = level[1].str() + "." + level[2].str(), topic = level[3].str();

    ZVTestHostWithPlugins host(SCADA_HOST_PATH, Plugins());
    std::string error;
    ASSERT_TRUE(host.Start(tags, error, {"-guest"})) << error;
    ZVTestNativeClient client;
    ASSERT_TRUE(client.ConnectAsGuest(host.Root(), host.Port())) << client.Log();
    CDataSubscriptionClient subscription(1);
    unsigned const id = subscription.AddAbsoluteProperty(tag.c_str(), nullptr, 0);
    // Published retained: the connection has it whenever it subscribes.
    std::string out;
    ASSERT_EQ(ZVTestProcess::Run({"/usr/bin/python3", fixtures + "MQTTClient.py", std::to_string(peer.Port()), "pub",
                                  topic, "12.5"},
                                 out, 20000),
              0)
        << out;
    CValueQualityStatus const value =
        ZVTestPollSubscriptionUntil(client.Link(), subscription, id, [](CValueQualityStatus const& v) {
            return v.m_Status == CValueQualityStatus::StatusValid && v.m_Quality == 192;
        }, std::chrono::seconds(30));
    EXPECT_EQ(value.m_Quality, 192) << host.Log();
    EXPECT_EQ(value.m_Value.GetLREAL(), 12.5) << value.m_Value.GetTypeName(false);
    EXPECT_EQ(host.Stop(), 0);
}

}  // namespace ZV_TEST_FILE_ID
