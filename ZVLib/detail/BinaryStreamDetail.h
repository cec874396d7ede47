#pragma once

// Helpers shared by the binary stream sources (not installed, not exported).
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A broken invariant of the caller (strings on a stream that carries none, an
// oversized header): report it and stop, as an assertion would.
[[noreturn]] inline void zv_binary_stream_fatal(char const* expression)
{
    std::fprintf(stderr, "Assertion failed: %s\n", expression);
    std::fflush(stderr);
    std::abort();
}

#define ZV_BINARY_STREAM_ASSERT(condition)                                                                   \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            zv_binary_stream_fatal(#condition);                                                              \
    } while (0)

// The stream encoding is little-endian; on a big-endian host the bytes of a
// number are reversed on their way in and out.
template <typename T> inline void zv_to_little_endian(unsigned char (&bytes)[sizeof(T)], T value)
{
    std::memcpy(bytes, &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(bytes, bytes + sizeof(T));
}

template <typename T> inline T zv_from_little_endian(unsigned char (&bytes)[sizeof(T)])
{
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(bytes, bytes + sizeof(T));
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}
