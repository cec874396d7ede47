#pragma once

// The server log a host program wrote below its root folder: every file of
// the set ("Logs/ZVServer_001.log", "_002", ...), in order.
#include "ZVTestFileText.h"

#include <cstdio>
#include <filesystem>
#include <string>

inline std::string ZVTestServerLog(std::string const& root)
{
    std::string text;
    for (int n = 1; n < 1000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/Logs/ZVServer_%03d.log", n);
        if (!std::filesystem::exists(root + name))
            break;
        text += ZVTestReadFile(root + name);
    }
    return text;
}
