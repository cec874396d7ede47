#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "SystemLayerModule.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// libpam and libsystemd are loaded by name when needed; the library must not
// name them among the libraries the loader maps at start-up, so the server
// also runs on machines that have neither.
TEST(SystemLayerLink, NeedsNeitherPamNorSystemd)
{
    Dl_info info {};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&GetSystemLayerModule), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    std::string command = std::string("readelf -d '") + info.dli_fname + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string needed;
    char line[512];
    while (fgets(line, sizeof line, pipe) != nullptr)
        if (std::string(line).find("(NEEDED)") != std::string::npos)
            needed += line;
    ASSERT_EQ(pclose(pipe), 0) << command;
    EXPECT_NE(needed.find("libc.so"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libpam"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libsystemd"), std::string::npos) << needed;
}

}  // namespace ZV_TEST_FILE_ID
