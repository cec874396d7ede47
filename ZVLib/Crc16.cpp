#include "Crc16.h"

#include <array>

namespace {

// Low and high byte of the CRC of each single byte value, processed from 0.
struct CrcTables {
    std::array<uint8_t, 256> low{};
    std::array<uint8_t, 256> high{};
};

constexpr CrcTables MakeTables()
{
    CrcTables tables;
    for (unsigned index = 0; index < 256; ++index) {
        unsigned crc = index;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        tables.low[index] = static_cast<uint8_t>(crc & 0xFF);
        tables.high[index] = static_cast<uint8_t>(crc >> 8);
    }
    return tables;
}

constexpr CrcTables g_CrcTables = MakeTables();

static_assert(g_CrcTables.low[1] == 0xC1 && g_CrcTables.low[7] == 0x41);
static_assert(g_CrcTables.high[1] == 0xC0 && g_CrcTables.high[7] == 0xC2);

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
    unsigned index = byte ^ m_Lo;
    m_Lo = g_CrcTables.low[index] ^ m_Hi;
    m_Hi = g_CrcTables.high[index];
}

void CCrc16::AddBlock(unsigned char const* data, unsigned n)
{
    uint8_t lo = m_Lo;
    uint8_t hi = m_Hi;
    for (unsigned i = 0; i < n; ++i) {
        unsigned const index = data[i] ^ lo;
        lo = g_CrcTables.low[index] ^ hi;
        hi = g_CrcTables.high[index];
    }
    m_Lo = lo;
    m_Hi = hi;
}
