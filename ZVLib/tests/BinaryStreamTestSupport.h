#pragma once

// Small helpers shared by the binary stream tests.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"

namespace streamtest {

using Bytes = std::vector<uint8_t>;

// All bytes held by an output buffer.
inline Bytes BytesOf(BinaryOutputBuffer const& buffer)
{
    std::unique_ptr<unsigned char[]> array(buffer.GetAsByteArray());
    return Bytes(array.get(), array.get() + buffer.GetTotalDataSize());
}

// A reader over the bytes (which must outlive it).
inline BinaryInputFromReadOnlyData ReaderOf(Bytes const& bytes, BinaryStringLength mode = BinaryStringLength7Bit)
{
    return BinaryInputFromReadOnlyData(mode, bytes.data(), static_cast<unsigned>(bytes.size()));
}

// Deterministic bytes that compress somewhat (runs mixed with noise).
inline Bytes PatternBytes(size_t n, uint32_t seed = 1)
{
    Bytes out(n);
    uint32_t x = seed * 2654435761u + 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = (i / 64) % 3 == 0 ? static_cast<uint8_t>(i / 64) : static_cast<uint8_t>(x >> 16);
    }
    return out;
}

} // namespace streamtest
