#pragma once

// The size prefix that starts every file-control object.
#include "detail/DNP3ParseDetail.h"

namespace dnp3detail {

// Reads the object size (prefixSize = 1, 2 or 4 bytes) at offset. False when
// prefixSize is another value, or the prefix or the object behind it runs past
// the frame, so a reader never copies or allocates more than the frame holds.
inline bool ReadObjectSize(IORxFrame const& frame, int prefixSize, uint32_t offset, uint32_t& size)
{
    if (prefixSize != 1 && prefixSize != 2 && prefixSize != 4)
        return false;
    if (!HasBytes(frame, offset, static_cast<uint64_t>(prefixSize)))
        return false;
    size = frame.GetUintVariableLengthLE(prefixSize, offset);
    return HasBytes(frame, offset + prefixSize, size);
}

} // namespace dnp3detail
