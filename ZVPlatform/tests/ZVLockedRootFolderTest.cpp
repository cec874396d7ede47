// The locked root folder: writes below its path go through the file layer
// while the path leads to the folder locked, and are refused (ESTALE) once
// another folder stands at that path; paths beside it are never refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "OutputLogToFile.h"
#include "ZVFilePath.h"
#include "ZVFileUnix.h"
#include "ZVLockedRootFolder.h"
#include "ZVTestFileText.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;

// The folder at path opened and set as the locked root (set true) until the
// end of the scope.
struct LockedRoot {
    int folder;
    bool set = false;

    explicit LockedRoot(std::string const& path) : folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        set = folder >= 0 && ZVLockedRootFolder::Set(path, folder);
    }
    ~LockedRoot()
    {
        if (set)
            ZVLockedRootFolder::Clear();
        if (folder >= 0)
            ::close(folder);
    }
};

TEST(ZVLockedRootFolder, WritesBelowAReplacedRootAreRefused)
{
    ZVTestTempDir dir;
    std::string const root = dir.File("root");
    fs::create_directories(root + "/Configuration");
    LockedRoot const locked(root + "/");
    ASSERT_TRUE(locked.set) << root;

    auto const write = [](std::string const& path) {
        ZVFileUnix file;
        bool const opened = file.OpenFileForWrite(CZVFilePath(path));
        return opened ? 0 : file.GetLastError();
    };
    EXPECT_TRUE(ZVLockedRootFolder::PathLeadsToLockedFolder());
    EXPECT_EQ(write(root + "/Configuration/Server.zvdbc"), 0);

    fs::rename(root, dir.File("root.before-restore"));
    fs::create_directories(root + "/Configuration");
    EXPECT_FALSE(ZVLockedRootFolder::PathLeadsToLockedFolder());
    struct Case {
        std::string path;
        int error;  // of a write there
    };
    Case const cases[] = {
        {root + "/Configuration/Server.zvdbc", ESTALE},
        {root, ESTALE},
        {dir.File("root.before-restore/Configuration/Data.zvdat"), 0},  // beside it, its name longer
        {dir.File("other"), 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ZVLockedRootFolder::MayWrite(c.path.c_str()), c.error == 0);
        if (c.path != root)
            EXPECT_EQ(write(c.path), c.error);
    }
    CZVFilePath made(root + "/Logs");
    EXPECT_FALSE(made.MakeDirectory());
    EXPECT_EQ(made.GetLastError(), ESTALE);
    EXPECT_FALSE(fs::exists(root + "/Logs"));
    EXPECT_FALSE(fs::exists(root + "/Configuration/Server.zvdbc"));
    ZVTestWriteFile(root + "/Configuration/Data.zvdat", "theirs");
    CZVFilePath data(root + "/Configuration/Data.zvdat");
    EXPECT_FALSE(data.EraseFile());
    EXPECT_EQ(ZVTestReadFile(data.GetPath()), "theirs");

    // The folder locked back at its path: writes go ahead again.
    fs::rename(root, dir.File("restored"));
    fs::rename(dir.File("root.before-restore"), root);
    EXPECT_TRUE(ZVLockedRootFolder::PathLeadsToLockedFolder());
    EXPECT_EQ(write(root + "/Configuration/Server.zvdbc"), 0);
}

std::vector<std::string> s_ReportedFolders;

void RememberReportedFolder(char const* folder) { s_ReportedFolders.push_back(folder); }

// Folders below the root guarded as they were: one replaced by a link, a
// link the operator made replaced by another, one replaced by a new folder.
// Writes below each are refused (ESTALE) and the folder reported once;
// writes elsewhere in the root go ahead, and so do writes below a folder
// put back.
TEST(ZVLockedRootFolder, WritesBelowAReplacedGuardedFolderAreRefused)
{
    ZVTestTempDir dir;
    std::string const root = dir.File("root");
    for (std::string const& folder : {root + "/Logs", root + "/Configuration/HistoricData", root + "/Security",
                                      dir.File("elsewhere"), dir.File("outside")})
        fs::create_directories(folder);
    fs::create_directory_symlink(dir.File("elsewhere"), root + "/EventLog");
    LockedRoot const locked(root);
    ASSERT_TRUE(locked.set) << root;
    s_ReportedFolders.clear();
    ZVLockedRootFolder::SetReplacedFolderReporter(&RememberReportedFolder);
    for (char const* guarded : {"Logs", "EventLog", "Configuration/HistoricData", "Security"})
        ASSERT_TRUE(ZVLockedRootFolder::GuardFolder(root + "/" + guarded)) << guarded;
    // Only folders below the root are guarded.
    EXPECT_TRUE(ZVLockedRootFolder::GuardFolder(dir.File("outside")));

    auto const write = [](std::string const& path) {
        ZVFileUnix file;
        bool const opened = file.OpenFileForWrite(CZVFilePath(path));
        return opened ? 0 : file.GetLastError();
    };
    EXPECT_EQ(write(root + "/EventLog/a.zvhis"), 0);  // through the operator's link
    EXPECT_EQ(write(root + "/Logs/ZVServer_001.log"), 0);

    fs::rename(root + "/Logs", root + "/Logs.moved");
    fs::create_directory_symlink(dir.File("outside"), root + "/Logs");
    fs::remove(root + "/EventLog");
    fs::create_directory_symlink(dir.File("outside"), root + "/EventLog");
    fs::rename(root + "/Configuration/HistoricData", root + "/Configuration/HistoricData.moved");
    fs::create_directories(root + "/Configuration/HistoricData");
    fs::permissions(root + "/Configuration/HistoricData", fs::perms::owner_all);  // not the start's mode
    ZVTestWriteFile(dir.File("outside/ZVServer_001.log"), "theirs");
    struct Case {
        std::string path;
        int error;  // of a write there
    };
    Case const cases[] = {
        {root + "/Logs/ZVServer_002.log", ESTALE},
        {root + "/Logs/ZVServer_001.log", ESTALE},
        {root + "/EventLog/b.zvhis", ESTALE},
        {root + "/Configuration/HistoricData/1/a.zvhis", ESTALE},
        {root + "/Configuration/Server.zvdbc", 0},
        {root + "/Security/user-rights.conf", 0},
        {root + "/Logs2", 0},  // beside a guarded folder, its name longer
        {dir.File("outside/mine"), 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ZVLockedRootFolder::MayWrite(c.path.c_str()), c.error == 0);
        if (c.path.find("/1/") == std::string::npos)
            EXPECT_EQ(write(c.path), c.error);
    }
    CZVFilePath erased(root + "/Logs/ZVServer_001.log");
    EXPECT_FALSE(erased.EraseFile());
    EXPECT_EQ(erased.GetLastError(), ESTALE);
    EXPECT_EQ(ZVTestReadFile(dir.File("outside/ZVServer_001.log")), "theirs");
    CZVFilePath made(root + "/Configuration/HistoricData/1");
    EXPECT_FALSE(made.MakeDirectory());
    EXPECT_FALSE(fs::exists(root + "/Configuration/HistoricData/1"));
    EXPECT_FALSE(fs::exists(dir.File("outside/ZVServer_002.log")));

    // A table reached from the replaced folder without following links is
    // neither read nor written: the walk's start is the folder guarded.
    ZVTestWriteFile(root + "/Configuration/HistoricData/theirs.zvhis", "theirs");
    ZVFileUnix table;
    table.ReachWithoutLinksBelow(root + "/Configuration/HistoricData");
    EXPECT_FALSE(table.OpenFileForRead(CZVFilePath(root + "/Configuration/HistoricData/theirs.zvhis"), false));
    EXPECT_EQ(table.GetLastError(), ESTALE);

    std::vector<std::string> const replaced = {root + "/Logs", root + "/EventLog", root + "/Configuration/HistoricData"};
    EXPECT_EQ(s_ReportedFolders, replaced);  // each once, though written to again
    EXPECT_EQ(ZVLockedRootFolder::ReplacedFolders(), replaced);

    // The folder the start found put back: writes go ahead again.
    fs::remove(root + "/Logs");
    fs::rename(root + "/Logs.moved", root + "/Logs");
    EXPECT_EQ(write(root + "/Logs/ZVServer_002.log"), 0);
    fs::remove_all(root + "/Configuration/HistoricData");
    fs::rename(root + "/Configuration/HistoricData.moved", root + "/Configuration/HistoricData");
    ZVTestWriteFile(root + "/Configuration/HistoricData/mine.zvhis", "mine");
    EXPECT_TRUE(table.OpenFileForRead(CZVFilePath(root + "/Configuration/HistoricData/mine.zvhis"), false));
}

// A log whose folder is replaced by a link to a copy of it: rotating (a
// new file, the oldest deleted) never reaches the copy, and the lines are
// lost until the folder is back.
TEST(ZVLockedRootFolder, ALogNeverRotatesIntoAReplacedFolder)
{
    ZVTestTempDir dir;
    std::string const root = dir.File("root");
    fs::create_directories(root + "/Logs");
    LockedRoot const locked(root);
    ASSERT_TRUE(locked.set) << root;
    ASSERT_TRUE(ZVLockedRootFolder::GuardFolder(root + "/Logs"));
    std::string const line(200, 'x');
    {
        COutputLogToFileWithoutCS log(COutputLogToFileWithoutCS::MinimumTotalSize);
        ASSERT_TRUE(log.OpenAtLocation(CZVFilePath(root + "/Logs"), "Test"));
        for (int i = 0; i < 300; ++i)  // several files of the set
            log.Print("%s", line.c_str());
        fs::copy(root + "/Logs", dir.File("outside"));
        fs::rename(root + "/Logs", root + "/Logs.moved");
        fs::create_directory_symlink(dir.File("outside"), root + "/Logs");
        std::map<std::string, std::string> before;
        for (auto const& entry : fs::directory_iterator(dir.File("outside")))
            before[entry.path().string()] = ZVTestReadFile(entry.path().string());
        ASSERT_GT(before.size(), 1u);
        for (int i = 0; i < 3000; ++i)  // many times the whole set
            log.Print("%s", line.c_str());
        std::map<std::string, std::string> after;
        for (auto const& entry : fs::directory_iterator(dir.File("outside")))
            after[entry.path().string()] = ZVTestReadFile(entry.path().string());
        EXPECT_TRUE(after == before);
        EXPECT_FALSE(log.IsFileOpen());
    }
    EXPECT_EQ(ZVLockedRootFolder::ReplacedFolders(), std::vector<std::string> {root + "/Logs"});
}

std::vector<std::string> s_TakenUpFolders;

void RememberTakenUpFolder(char const* folder) { s_TakenUpFolders.push_back(folder); }

// A guarded folder whose path leads to a folder again: the start's folder
// put back, or a folder (not a link) of the start's folder's owner and mode
// put in its place (a log folder rotated by hand), is written into again
// and told as taken up once; a link, a folder of another mode or owner, and
// a folder where the start found a link stay refused.
TEST(ZVLockedRootFolder, AFolderPutBackAsTheServerWouldMakeItIsTakenUpAgain)
{
    ZVTestTempDir dir;
    std::string const root = dir.File("root");
    struct Case {
        char const* folder;
        std::function<void(std::string const& path)> putBack;
        bool takenUp;
    };
    auto const mode = [](std::string const& path, fs::perms perms) {
        fs::create_directories(path);
        fs::permissions(path, perms);
    };
    std::string const elsewhere = dir.File("elsewhere");
    fs::create_directories(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    Case const cases[] = {
        {"Logs", [&](std::string const& path) { mode(path, fs::perms::owner_all); }, true},
        {"EventLog", [](std::string const& path) { fs::rename(path + ".moved", path); }, true},
        {"Configuration/HistoricData",
         [&](std::string const& path) { mode(path, fs::perms::owner_all | fs::perms::group_read); }, false},
        {"Server", [&](std::string const& path) { fs::create_directory_symlink(elsewhere, path); }, false},
        {"Security",
         [&](std::string const& path) {
             mode(path, fs::perms::owner_all);
             if (::geteuid() == 0)
                 EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path;
         },
         ::geteuid() != 0},  // without root the folder stays the test's own
        {"DriverLogs", [&](std::string const& path) { mode(path, fs::perms::owner_all); }, false},
    };
    for (Case const& c : cases)
        mode(root + "/" + c.folder, fs::perms::owner_all);
    // The start found a link to a folder here.
    fs::rename(root + "/DriverLogs", dir.File("driver-logs"));
    fs::create_directory_symlink(dir.File("driver-logs"), root + "/DriverLogs");
    LockedRoot const locked(root);
    ASSERT_TRUE(locked.set) << root;
    s_ReportedFolders.clear();
    s_TakenUpFolders.clear();
    ZVLockedRootFolder::SetReplacedFolderReporter(&RememberReportedFolder);
    ZVLockedRootFolder::SetTakenUpFolderReporter(&RememberTakenUpFolder);
    for (Case const& c : cases)
        ASSERT_TRUE(ZVLockedRootFolder::GuardFolder(root + "/" + c.folder)) << c.folder;

    auto const write = [](std::string const& path) {
        ZVFileUnix file;
        bool const opened = file.OpenFileForWrite(CZVFilePath(path));
        return opened ? 0 : file.GetLastError();
    };
    std::vector<std::string> takenUp;
    std::vector<std::string> refused;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.folder);
        std::string const path = root + "/" + c.folder;
        fs::rename(path, path + ".moved");
        EXPECT_EQ(write(path + "/a"), ESTALE);  // away: refused
        c.putBack(path);
        EXPECT_EQ(write(path + "/b"), c.takenUp ? 0 : ESTALE);
        EXPECT_EQ(write(path + "/c"), c.takenUp ? 0 : ESTALE);
        (c.takenUp ? takenUp : refused).push_back(path);
    }
    EXPECT_EQ(s_TakenUpFolders, takenUp);  // each once
    EXPECT_EQ(ZVLockedRootFolder::ReplacedFolders(), refused);
    EXPECT_FALSE(fs::exists(elsewhere + "/b"));
}

}  // namespace ZV_TEST_FILE_ID
