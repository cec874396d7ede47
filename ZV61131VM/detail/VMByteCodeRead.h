#pragma once

#include <cstdint>

// Reading the little-endian operands of logic byte code (and of the memory
// block's stored lengths). One definition for every source that decodes
// them.
namespace VMByteCodeRead {

inline uint16_t ReadU16(unsigned char const* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t ReadU32(unsigned char const* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace VMByteCodeRead
