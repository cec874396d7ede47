// The locked root folder: writes below its path go through the file layer
// while the path leads to the folder locked, and are refused (ESTALE) once
// another folder stands at that path; paths beside it are never refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "ZVFilePath.h"
#include "ZVFileUnix.h"
#include "ZVLockedRootFolder.h"
#include "ZVTestFileText.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;

TEST(ZVLockedRootFolder, WritesBelowAReplacedRootAreRefused)
{
    ZVTestTempDir dir;
    std::string const root = dir.File("root");
    fs::create_directories(root + "/Configuration");
    int const folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_TRUE(ZVLockedRootFolder::Set(root + "/", folder));
    struct Clear {
        int folder;
        ~Clear()
        {
            ZVLockedRootFolder::Clear();
            ::close(folder);
        }
    } const clear {folder};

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

}  // namespace ZV_TEST_FILE_ID
