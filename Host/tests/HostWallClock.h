#pragma once

// The wall clock of one host, moved for that process alone: the seconds it
// is moved by, in a file the preloaded shim (WallClockShift.c) reads.
#include <string>
#include <vector>

#include "ZVTestFileText.h"

namespace host_process {

struct HostWallClock {
    std::string file;
    explicit HostWallClock(std::string path) : file(std::move(path)) { Set(0); }
    void Set(long seconds) { ZVTestWriteFile(file, std::to_string(seconds) + "\n"); }
    // argv run with the shim preloaded and reading this clock's file, and
    // the environment's further assignments (NAME=value).
    std::vector<std::string> Around(std::vector<std::string> const& argv,
                                    std::vector<std::string> const& environment = {}) const
    {
        std::vector<std::string> line {"env", std::string("LD_PRELOAD=") + WALL_CLOCK_SHIFT_PATH,
                                       "ZV_TEST_WALL_CLOCK_SHIFT_FILE=" + file};
        line.insert(line.end(), environment.begin(), environment.end());
        line.insert(line.end(), argv.begin(), argv.end());
        return line;
    }
};

}  // namespace host_process
