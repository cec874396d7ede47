#pragma once

// For fuzz targets of "Data.zvdat" readers: the input followed by the CRC-32
// (zlib, little-endian) of its bytes, so that a reader gets past the file's
// checksum to its header and records.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace driver_kit_testing {

inline std::vector<unsigned char> WithDataStateCrc(uint8_t const* data, size_t size)
{
    std::vector<unsigned char> bytes(data, data + size);
    uint32_t const crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), data, static_cast<uInt>(size)));
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<unsigned char>(crc >> (8 * i)));
    return bytes;
}

} // namespace driver_kit_testing
