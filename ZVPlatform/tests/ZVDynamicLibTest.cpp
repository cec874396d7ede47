#include "ZVDynamicLib.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

std::string FileNameOf(CZVFilePath const& path)
{
    return std::filesystem::path(path.GetPath()).filename().string();
}

} // namespace

// The test program sits beside libsystem_layer.so in the build tree, so the
// library is found in the program's own folder, the last place searched.
TEST(ZVDynamicLib, LoadsCompanionLibraryBesideTheProgram)
{
    ZVDynamicLib lib;
    char error[256] = "unchanged";
    ASSERT_TRUE(lib.LoadZVLibrary("system_layer", error, sizeof(error))) << error;
    EXPECT_STREQ(error, "");
    auto programFolder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(lib.GetLibraryPath().GetPath(), (programFolder / "libsystem_layer.so").string());
    EXPECT_NE(lib.GetDynamicLibAddress(), nullptr);

    // A function found by its symbol works.
    auto currentThread =
        reinterpret_cast<pthread_t (*)()>(lib.FindFunction("_ZN9CZVThread20GetOSCurrentThreadIdEv"));
    ASSERT_NE(currentThread, nullptr);
    EXPECT_TRUE(pthread_equal(currentThread(), pthread_self()));
    EXPECT_EQ(lib.FindFunction("zv_no_such_symbol"), nullptr);

    EXPECT_FALSE(lib.LoadZVLibrary("system_layer", error, sizeof(error))) << "loaded twice";
    lib.UnloadLibrary();
    EXPECT_EQ(lib.GetDynamicLibAddress(), nullptr);
    EXPECT_TRUE(lib.GetLibraryPath().IsEmpty());
    EXPECT_EQ(lib.FindFunction("_ZN9CZVThread20GetOSCurrentThreadIdEv"), nullptr);
}

TEST(ZVDynamicLib, LoadsPlatformLibraryByStandardName)
{
    struct Case {
        char const* name;
        int version;
        char const* versionedFile;
        char const* symbol;
    };
    // libpam usually exists only as libpam.so.0 (no development package).
    Case const cases[] = {{"pam", 0, "libpam.so.0", "pam_start"}, {"z", 1, "libz.so.1", "zlibVersion"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ZVDynamicLib lib;
        char error[256] = "unchanged";
        ASSERT_TRUE(lib.LoadOSLibrary(c.name, c.version, error, sizeof(error))) << error;
        EXPECT_STREQ(error, "");
        std::filesystem::path loaded(lib.GetLibraryPath().GetPath());
        EXPECT_TRUE(loaded.is_absolute()) << loaded;
        EXPECT_TRUE(std::filesystem::exists(loaded)) << loaded;
        // The unversioned name wins where a development package provides it.
        std::string unversioned = std::string("lib") + c.name + ".so";
        bool hasUnversioned = std::filesystem::exists(loaded.parent_path() / unversioned);
        EXPECT_EQ(FileNameOf(lib.GetLibraryPath()), hasUnversioned ? unversioned : c.versionedFile);
        EXPECT_NE(lib.FindFunction(c.symbol), nullptr);
        lib.UnloadLibrary();
    }
}

TEST(ZVDynamicLib, FailuresLeaveNothingLoadedAndGiveTheLoaderText)
{
    ZVDynamicLib lib;
    char error[256];
    EXPECT_FALSE(lib.LoadZVLibrary("zv_no_such_library", error, sizeof(error)));
    EXPECT_NE(std::strstr(error, "libzv_no_such_library.so"), nullptr) << error;
    EXPECT_TRUE(lib.GetLibraryPath().IsEmpty());
    EXPECT_EQ(lib.FindFunction("pam_start"), nullptr);

    EXPECT_FALSE(lib.LoadOSLibrary("zv_no_such_library", 3, error, sizeof(error)));
    EXPECT_NE(std::strstr(error, "libzv_no_such_library.so.3"), nullptr) << error;
    EXPECT_EQ(lib.GetDynamicLibAddress(), nullptr);

    // The text is cut to the caller's buffer.
    char small[16];
    std::memset(small, 'x', sizeof(small));
    EXPECT_FALSE(lib.LoadOSLibrary("zv_no_such_library", 3, small, sizeof(small)));
    EXPECT_EQ(std::strlen(small), sizeof(small) - 1);

    // A name is a file name within the searched folders, never a path.
    for (char const* name : {"", "/../z", "sub/z"}) {
        EXPECT_FALSE(lib.LoadZVLibrary(name, error, sizeof(error))) << name;
        EXPECT_FALSE(lib.LoadOSLibrary(name, 1, error, sizeof(error))) << name;
        EXPECT_STRNE(error, "") << name;
        EXPECT_EQ(lib.GetDynamicLibAddress(), nullptr) << name;
    }
}

}  // namespace ZV_TEST_FILE_ID
