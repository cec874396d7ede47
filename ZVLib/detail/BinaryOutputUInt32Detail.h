#pragma once

// Writing a 32-bit number little-endian to a binary output, for the access
// rights records (not installed, not exported).
#include <cstdint>

#include "BinaryOutput.h"

namespace BinaryOutputUInt32Detail {

inline bool WriteUInt32(CBinaryOutput& out, uint32_t value)
{
    uint8_t const bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return out.Write(bytes, 4);
}

} // namespace BinaryOutputUInt32Detail
