/*
 * Checks CCrc16 against known check values and against itself. Fixed vectors pin the byte path,
 * the initial value and the split into high and low bytes; the later tests take that byte path as
 * the reference and demand the same CRC from AddBlock, however the data is cut into calls. A
 * CCrc16 carries its running value from call to call, so these comparisons build fresh objects
 * with equal initial values.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Crc16.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

TEST(Crc16, KnownValues)
{
    struct Case {
        unsigned short initial;
        std::string data;
        unsigned short crc;
    } const cases[] = {
        {0xFFFF, "123456789", 0x4B37}, // Modbus
        {0x0000, "123456789", 0xBB3D}, // ARC
        {0xFFFF, "", 0xFFFF},
        {0xFFFF, std::string("\x01\x03\x00\x00\x00\x0A", 6), 0xCDC5}, // a Modbus RTU request, sent C5 CD
        {0x1234, "", 0x1234},
    };
    for (auto const& c : cases) {
        CCrc16 crc(c.initial);
        // The explicit size matters for the Modbus request, which holds zero bytes: a C string
        // would end after 01 03.
        crc.AddBytes(reinterpret_cast<unsigned char const*>(c.data.data()), static_cast<unsigned>(c.data.size()));
        EXPECT_EQ(crc.Get(), c.crc) << c.data;
        EXPECT_EQ(crc.GetHi(), c.crc >> 8);
        EXPECT_EQ(crc.GetLo(), c.crc & 0xFF);
    }
}

TEST(Crc16, ResetStartsOver)
{
    CCrc16 crc(0);
    crc.AddByte('x');
    // Both the zero start and the stray 'x' must be gone after this, or the check value for 0xFFFF
    // cannot come out.
    crc.Reset(0xFFFF);
    for (char c : std::string("123456789"))
        crc.AddByte(static_cast<unsigned char>(c));
    EXPECT_EQ(crc.Get(), 0x4B37);
}

// Blocks of any length, in any split, give what byte by byte gives.
TEST(Crc16, BlocksMatchBytes)
{
    std::string data;
    for (int i = 0; i < 1000; ++i)
        data += static_cast<char>(i * 131 + i / 7);
    auto const* bytes = reinterpret_cast<unsigned char const*>(data.data());
    for (unsigned length : {0u, 1u, 9u, 1000u}) {
        for (unsigned split : {0u, 1u, length / 2}) {
            // Split 1 does not fit length 0: length - split would wrap to 4294967295.
            if (split > length)
                continue;
            CCrc16 byByte(0xFFFF);
            byByte.AddBytes(bytes, length);
            CCrc16 byBlock(0xFFFF);
            byBlock.AddBlock(bytes, split);
            byBlock.AddBlock(bytes + split, length - split);
            EXPECT_EQ(byBlock.Get(), byByte.Get()) << length << " split " << split;
        }
    }
    CCrc16 check(0xFFFF);
    check.AddBlock(reinterpret_cast<unsigned char const*>("123456789"), 9);
    EXPECT_EQ(check.Get(), 0x4B37);
}

// Random starts, lengths around the block step and splits, with any initial
// value: the block path agrees with the byte path however the data is cut.
TEST(Crc16, BlocksMatchBytesAtRandomOffsets)
{
    // A fixed seed repeats the same rounds on each run.
    std::mt19937 random(1234);
    std::string data(600, '\0');
    for (char& c : data)
        c = static_cast<char>(random());
    auto const* bytes = reinterpret_cast<unsigned char const*>(data.data());
    for (int round = 0; round < 2000; ++round) {
        unsigned const offset = random() % 32;
        // About half the rounds take 0 to 39 bytes, the rest run up to the end of the data. With
        // offset 31 the long form gives at most 568, so offset + length stays below 600.
        unsigned const length = random() % 2 ? random() % 40 : random() % (data.size() - offset);
        unsigned const split = length == 0 ? 0 : random() % (length + 1);
        auto const initial = static_cast<unsigned short>(random());
        CCrc16 byByte(initial);
        byByte.AddBytes(bytes + offset, length);
        CCrc16 byBlock(initial);
        byBlock.AddBlock(bytes + offset, split);
        byBlock.AddBlock(bytes + offset + split, length - split);
        ASSERT_EQ(byBlock.Get(), byByte.Get())
            << "offset " << offset << " length " << length << " split " << split << " initial " << initial;
    }
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
