#include "Crc16.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

// Slice k, entry i: the CRC register after byte i and k zero bytes, from a
// register of 0. Slice 0 is the usual byte-at-a-time table; the others let
// AddBlock fold sixteen bytes per step with independent look-ups instead of
// one dependent look-up per byte.
constexpr unsigned Slices = 16;
using CrcTables = std::array<std::array<uint16_t, 256>, Slices>;

constexpr CrcTables MakeTables()
{
    CrcTables tables {};
    for (unsigned index = 0; index < 256; ++index) {
        unsigned crc = index;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        tables[0][index] = static_cast<uint16_t>(crc);
    }
    for (unsigned slice = 1; slice < Slices; ++slice) {
        for (unsigned index = 0; index < 256; ++index) {
            unsigned const previous = tables[slice - 1][index];
            tables[slice][index] = static_cast<uint16_t>((previous >> 8) ^ tables[0][previous & 0xFF]);
        }
    }
    return tables;
}

constexpr CrcTables g_CrcTables = MakeTables();

static_assert(g_CrcTables[0][1] == 0xC0C1 && g_CrcTables[0][7] == 0xC241);

inline unsigned AddOne(unsigned crc, uint8_t byte)
{
    return (crc >> 8) ^ g_CrcTables[0][(crc ^ byte) & 0xFF];
}

} // namespace

CCrc16::CCrc16(unsigned short initial)
{
    Reset(initial);
}

void CCrc16::Reset(unsigned short initial)
{
    m_Hi = static_cast<uint8_t>(initial >> 8);
    m_Lo = static_cast<uint8_t>(initial & 0xFF);
}

void CCrc16::AddByte(unsigned char byte)
{
    unsigned const crc = AddOne(Get(), byte);
    m_Lo = static_cast<uint8_t>(crc);
    m_Hi = static_cast<uint8_t>(crc >> 8);
}

void CCrc16::AddBlock(unsigned char const* data, unsigned n)
{
    unsigned crc = Get();
    if constexpr (std::endian::native == std::endian::little) {
        auto const& t = g_CrcTables;
        for (; n >= Slices; n -= Slices, data += Slices) {
            uint64_t a = 0;
            uint64_t b = 0;
            std::memcpy(&a, data, 8);
            std::memcpy(&b, data + 8, 8);
            // The register meets the first two bytes; the sixteen look-ups
            // give what each byte contributes sixteen minus its position on.
            a ^= crc;
            crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][(a >> 24) & 0xFF] ^
                  t[11][(a >> 32) & 0xFF] ^ t[10][(a >> 40) & 0xFF] ^ t[9][(a >> 48) & 0xFF] ^ t[8][a >> 56] ^
                  t[7][b & 0xFF] ^ t[6][(b >> 8) & 0xFF] ^ t[5][(b >> 16) & 0xFF] ^ t[4][(b >> 24) & 0xFF] ^
                  t[3][(b >> 32) & 0xFF] ^ t[2][(b >> 40) & 0xFF] ^ t[1][(b >> 48) & 0xFF] ^ t[0][b >> 56];
        }
    }
    for (unsigned i = 0; i < n; ++i)
        crc = AddOne(crc, data[i]);
    m_Lo = static_cast<uint8_t>(crc);
    m_Hi = static_cast<uint8_t>(crc >> 8);
}
