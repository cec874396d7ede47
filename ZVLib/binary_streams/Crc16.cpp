#include "Crc16.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// Sixteen bytes at once (little-endian hosts): the register meets the first
// two bytes; each look-up gives what its byte contributes sixteen minus its
// position bytes on.
inline unsigned SliceStep(unsigned crc, unsigned char const* data)
{
    auto const& t = g_CrcTables;
    uint64_t a = 0;
    uint64_t b = 0;
    std::memcpy(&a, data, 8);
    std::memcpy(&b, data + 8, 8);
    a ^= crc;
    return t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][(a >> 24) & 0xFF] ^
           t[11][(a >> 32) & 0xFF] ^ t[10][(a >> 40) & 0xFF] ^ t[9][(a >> 48) & 0xFF] ^ t[8][a >> 56] ^
           t[7][b & 0xFF] ^ t[6][(b >> 8) & 0xFF] ^ t[5][(b >> 16) & 0xFF] ^ t[4][(b >> 24) & 0xFF] ^
           t[3][(b >> 32) & 0xFF] ^ t[2][(b >> 40) & 0xFF] ^ t[1][(b >> 48) & 0xFF] ^ t[0][b >> 56];
}

#if defined(__x86_64__)
// Long blocks fold sixteen bytes at a time with carry-less multiplication.
// A 16-byte block, loaded little-endian, holds the message bits with its
// first bit (the highest power) at bit 0: lane 0 is the upper half H and
// lane 1 the lower half L of the block's polynomial H * x^64 + L. Moving a
// block n bits on multiplies it by x^n, which modulo the polynomial is
// H * (x^(n+64) mod P) + L * (x^n mod P). A carry-less product of two such
// bit-reversed lanes comes out one power too high, hence the constants one
// power lower. Congruent blocks give the same CRC, so what is left after
// folding goes through the tables from a register of 0.

// x^n mod P, bit-reversed into a 64-bit lane (x^63 at bit 0).
constexpr uint64_t ReversedPowerMod(unsigned n)
{
    unsigned r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000)
            r ^= 0x18005;
    }
    uint64_t lane = 0;
    for (unsigned d = 0; d < 16; ++d) {
        if (r >> d & 1)
            lane |= uint64_t {1} << (63 - d);
    }
    return lane;
}

// Lane 0 multiplies H, lane 1 multiplies L, for a move of `bits`.
struct FoldConstant {
    uint64_t forHigh;
    uint64_t forLow;
};

constexpr FoldConstant MakeFold(unsigned bits)
{
    return {ReversedPowerMod(bits + 63), ReversedPowerMod(bits - 1)};
}

constexpr FoldConstant g_Fold128 = MakeFold(128);
constexpr FoldConstant g_Fold256 = MakeFold(256);
constexpr FoldConstant g_Fold384 = MakeFold(384);
constexpr FoldConstant g_Fold512 = MakeFold(512);

bool HaveCarryLessMultiply()
{
    static bool const have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return have;
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i block, FoldConstant const& k)
{
    __m128i const constants = _mm_set_epi64x(static_cast<long long>(k.forLow), static_cast<long long>(k.forHigh));
    return _mm_xor_si128(_mm_clmulepi64_si128(block, constants, 0x00), _mm_clmulepi64_si128(block, constants, 0x11));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(unsigned char const* data)
{
    return _mm_loadu_si128(reinterpret_cast<__m128i const*>(data));
}

// Folds whole 16-byte blocks of n >= 64 bytes (four streams 64 bytes apart,
// then one) and returns the register after them; data and n move past them.
__attribute__((target("pclmul,sse4.1"))) unsigned FoldBlocks(unsigned crc, unsigned char const*& data, unsigned& n)
{
    __m128i a0 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i a1 = Load(data + 16);
    __m128i a2 = Load(data + 32);
    __m128i a3 = Load(data + 48);
    data += 64;
    n -= 64;
    for (; n >= 64; n -= 64, data += 64) {
        a0 = _mm_xor_si128(Fold(a0, g_Fold512), Load(data));
        a1 = _mm_xor_si128(Fold(a1, g_Fold512), Load(data + 16));
        a2 = _mm_xor_si128(Fold(a2, g_Fold512), Load(data + 32));
        a3 = _mm_xor_si128(Fold(a3, g_Fold512), Load(data + 48));
    }
    __m128i a = _mm_xor_si128(_mm_xor_si128(Fold(a0, g_Fold384), Fold(a1, g_Fold256)),
                              _mm_xor_si128(Fold(a2, g_Fold128), a3));
    for (; n >= 16; n -= 16, data += 16)
        a = _mm_xor_si128(Fold(a, g_Fold128), Load(data));
    unsigned char left[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(left), a);
    return SliceStep(0, left);
}
#endif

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
#if defined(__x86_64__)
    if (n >= 64 && HaveCarryLessMultiply())
        crc = FoldBlocks(crc, data, n);
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; n >= Slices; n -= Slices, data += Slices)
            crc = SliceStep(crc, data);
    }
    for (unsigned i = 0; i < n; ++i)
        crc = AddOne(crc, data[i]);
    m_Lo = static_cast<uint8_t>(crc);
    m_Hi = static_cast<uint8_t>(crc >> 8);
}
