#pragma once

// Searches of long texts with the C library's memmem. Waits read server logs
// of megabytes again many times a second; std::string::find in a sanitized
// -O0 test compares the whole pattern, through the sanitizer, at every place
// its first character stands (a space: nearly everywhere), and kept a core
// busy for the whole wait.
#include <string.h>

#include <cstddef>
#include <string>
#include <string_view>

// Where what first stands in text at or after from; npos when nowhere.
inline size_t ZVTestFind(std::string_view text, std::string_view what, size_t from = 0)
{
    if (from > text.size())
        return std::string::npos;
    void const* const found = memmem(text.data() + from, text.size() - from, what.data(), what.size());
    return found == nullptr ? std::string::npos : static_cast<size_t>(static_cast<char const*>(found) - text.data());
}

inline bool ZVTestContains(std::string_view text, std::string_view what)
{
    return ZVTestFind(text, what) != std::string::npos;
}

// How many times what stands in text, without overlaps.
inline size_t ZVTestCount(std::string_view text, std::string_view what)
{
    size_t count = 0;
    for (size_t at = ZVTestFind(text, what); at != std::string::npos; at = ZVTestFind(text, what, at + what.size()))
        ++count;
    return count;
}
