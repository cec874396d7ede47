#pragma once

// Whole-file reads and writes for tests that prepare or check files byte for
// byte.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <string>
#include <system_error>

// The rest of the stream's bytes appended to text, read in blocks: tests
// poll growing server logs many times a second, and a character at a time
// through stream iterators cost a sanitized -O0 test a core of its own.
inline void ZVTestAppendRest(std::istream& in, std::string& text)
{
    char block[65536];
    while (in.read(block, sizeof block) || in.gcount() > 0)
        text.append(block, static_cast<size_t>(in.gcount()));
}

inline std::string ZVTestReadRest(std::istream& in)
{
    std::string text;
    ZVTestAppendRest(in, text);
    return text;
}

// The file's bytes; empty when it cannot be read. The room for them is taken
// once: a log of megabytes grown block by block was copied again at each
// doubling.
inline std::string ZVTestReadFile(std::string const& path)
{
    std::string text;
    std::error_code error;
    uintmax_t const size = std::filesystem::file_size(path, error);
    if (!error)
        text.reserve(static_cast<size_t>(size));
    std::ifstream in(path, std::ios::binary);
    ZVTestAppendRest(in, text);
    return text;
}

// Creates or replaces the file with content.
inline void ZVTestWriteFile(std::string const& path, std::string const& content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}
