#pragma once

// Builds, at compile time, the byte table of a reflected 16-bit CRC from its
// reflected polynomial: entry i is i shifted through eight steps.
#include <array>

namespace zv_detail {

constexpr std::array<unsigned short, 256> MakeReflectedCrc16Table(unsigned short reflectedPolynomial)
{
    std::array<unsigned short, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ reflectedPolynomial : crc >> 1;
        table[i] = static_cast<unsigned short>(crc);
    }
    return table;
}

} // namespace zv_detail
