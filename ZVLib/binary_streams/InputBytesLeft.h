#pragma once

// Bounds for lengths and counts read from untrusted streams: a reader checks
// a length against the bytes the stream still holds before it allocates
// anything for it, and fails the way a short stream fails.
#include <cstdint>
#include <stdexcept>

#include "BinaryInput.h"

// Bytes between the current position and the end of the stream.
inline uint64_t InputBytesLeft(CBinaryInput const& in)
{
    unsigned const length = in.GetLength();
    unsigned const position = in.Tell();
    return length > position ? length - position : 0;
}

// Throws the stream's end-of-data exception when fewer than count bytes are
// left.
inline void RequireInputBytes(CBinaryInput& in, uint64_t count)
{
    if (count > InputBytesLeft(in))
        in.RaiseEOFException(count > UINT32_MAX ? UINT32_MAX : static_cast<unsigned>(count));
}

// Throws std::length_error(what) when count entries of at least minimumBytes
// each cannot fit in what is left of the stream: a peer's count is refused
// before anything is reserved for it.
inline void RequireInputEntries(CBinaryInput const& in, uint64_t count, uint64_t minimumBytes, char const* what)
{
    if (count * minimumBytes > InputBytesLeft(in))
        throw std::length_error(what);
}
