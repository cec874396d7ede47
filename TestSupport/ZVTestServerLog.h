#pragma once

// The server log a host program wrote below its root folder: every file of
// the set ("Logs/ZVServer_001.log", "_002", ...) still there, in order (a
// busy log that rotated has deleted its oldest files).
#include "ZVTestFileText.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

inline std::string ZVTestServerLog(std::string const& root)
{
    std::map<int, std::string> files;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(root + "/Logs", error)) {
        std::string const name = entry.path().filename().string();
        int number = 0;
        char tail[8] = {};
        if (std::sscanf(name.c_str(), "ZVServer_%3d%7s", &number, tail) == 2 && std::string(tail) == ".log" &&
            name.size() == std::string("ZVServer_001.log").size())
            files[number] = entry.path().string();
    }
    // One allocation for the whole set (with room for what is written
    // meanwhile), each file read straight into it.
    size_t size = 0;
    for (auto const& [number, path] : files) {
        uintmax_t const bytes = std::filesystem::file_size(path, error);
        if (!error)
            size += static_cast<size_t>(bytes);
    }
    std::string text;
    text.reserve(size + 65536);
    for (auto const& [number, path] : files) {
        std::ifstream in(path, std::ios::binary);
        ZVTestAppendRest(in, text);
    }
    return text;
}
