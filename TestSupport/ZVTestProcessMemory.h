#pragma once

// The memory of a running process: its resident size, and bytes (a marker
// password) looked for in it:
// every readable mapping of /proc/<pid>/maps read through /proc/<pid>/mem
// (a child of the test, or any process for root). Mappings larger than
// MaxMappingBytes are left out: the address sanitizer's shadow memory spans
// terabytes that no program data lives in.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zvtestmemory {

// VmRSS of a process in kB (0 when it cannot be read).
inline unsigned long long ResidentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10);
    return 0;
}

constexpr uint64_t MaxMappingBytes = uint64_t(1) << 30;

// How many times the bytes occur in the process's readable memory; -1 when
// its memory cannot be read at all.
inline long CountInProcessMemory(pid_t pid, std::string const& bytes)
{
    if (bytes.empty())
        return 0;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    int const mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (!maps || mem < 0) {
        if (mem >= 0)
            close(mem);
        return -1;
    }
    long count = 0;
    constexpr size_t Chunk = size_t(1) << 20;
    std::vector<char> buffer(Chunk + bytes.size());
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range;
        std::string permissions;
        fields >> range >> permissions;
        size_t const dash = range.find('-');
        if (dash == std::string::npos || permissions.empty() || permissions[0] != 'r')
            continue;
        uint64_t const begin = std::stoull(range.substr(0, dash), nullptr, 16);
        uint64_t const end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (end <= begin || end - begin > MaxMappingBytes)
            continue;
        // Each chunk is read with the marker's length less one of the next,
        // so that a copy across the chunks' border is found once.
        for (uint64_t at = begin; at < end; at += Chunk) {
            size_t const want = static_cast<size_t>(std::min<uint64_t>(Chunk + bytes.size() - 1, end - at));
            ssize_t const got = pread(mem, buffer.data(), want, static_cast<off_t>(at));
            if (got <= 0)
                break;
            // memmem: the C library's search keeps a scan of the sanitized
            // test program to a second or so.
            char const* const first = buffer.data();
            char const* const last = first + got;
            for (auto const* found = static_cast<char const*>(memmem(first, size_t(got), bytes.data(), bytes.size()));
                 found != nullptr && found < first + Chunk;
                 found = static_cast<char const*>(
                     memmem(found + 1, size_t(last - found - 1), bytes.data(), bytes.size())))
                // A copy that starts in the next chunk is counted there.
                ++count;
        }
    }
    close(mem);
    return count;
}

}  // namespace zvtestmemory
