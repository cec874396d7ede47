#pragma once

// Little-endian stores and loads of n-byte numbers (n up to 8), the byte
// order of logic memory and immediate values (not installed, not exported).
#include <cstdint>

// Writes the n low bytes of v at p, lowest first.
inline void StoreLittleEndian(unsigned char* p, uint64_t v, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The n bytes at p, lowest first, zero-extended.
inline uint64_t LoadLittleEndian(unsigned char const* p, unsigned n)
{
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}
