#pragma once

// Bounds for counts read from a peer's stream: a count is checked against
// the bytes the stream still holds before anything is reserved or
// allocated for it. Internal to the library.
#include "BinaryInput.h"

#include <cstdint>
#include <stdexcept>

namespace sqlmodel_detail {

inline uint64_t BytesLeft(CBinaryInput& in)
{
    unsigned const length = in.GetLength();
    unsigned const position = in.Tell();
    return position < length ? length - position : 0;
}

// Throws std::length_error(what) when count entries of at least
// minimumBytes each cannot fit in what is left of the stream.
inline void RequireEntries(CBinaryInput& in, uint64_t count, uint64_t minimumBytes, char const* what)
{
    if (count * minimumBytes > BytesLeft(in))
        throw std::length_error(what);
}

} // namespace sqlmodel_detail
