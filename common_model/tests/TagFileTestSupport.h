#pragma once

// Helpers of the tag-file, master-key and log-archive tests: bytes of a
// buffer as a string, hexadecimal text, and the command-line oracles
// (openssl, /usr/bin/python3, unzip) run with a time limit.
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"

namespace zvtest {

inline std::string BytesOf(BinaryOutputBuffer const& buffer)
{
    std::unique_ptr<unsigned char[]> bytes(buffer.ToByteArray());
    return std::string(reinterpret_cast<char const*>(bytes.get()), buffer.GetTotalDataSize());
}

// A binary input over the bytes of a string (which must outlive it).
inline BinaryInputFromReadOnlyData InputOver(std::string const& bytes,
                                             BinaryStringLength mode = BinaryStringLength7Bit)
{
    return BinaryInputFromReadOnlyData(mode, reinterpret_cast<unsigned char const*>(bytes.data()),
                                       static_cast<unsigned>(bytes.size()));
}

inline std::string Hex(std::string const& bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// Runs a shell command under a 60-second limit; returns its exit status and
// sets output to what it wrote to stdout and stderr.
inline int RunCommand(std::string const& command, std::string& output)
{
    output.clear();
    std::string const line = "timeout 60 " + command + " 2>&1";
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    int const status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether a command-line tool is there (checked with `command -v`).
inline bool HaveTool(std::string const& tool)
{
    std::string output;
    return RunCommand("sh -c 'command -v " + tool + "'", output) == 0;
}

} // namespace zvtest
