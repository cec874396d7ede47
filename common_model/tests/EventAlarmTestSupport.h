#pragma once

// Helpers shared by the tests of the event, alarm and value-array records:
// write a record into memory, read it back from the bytes, and print into a
// string.
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "TextOutputString.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace recordtest {

using Bytes = std::vector<uint8_t>;

// All bytes held by an output buffer.
inline Bytes BytesOf(BinaryOutputBuffer const& buffer)
{
    std::unique_ptr<unsigned char[]> array(buffer.GetAsByteArray());
    return Bytes(array.get(), array.get() + buffer.GetTotalDataSize());
}

// Bytes written by fn(out) to a fresh 7-bit-length stream.
template <typename Fn> Bytes Written(Fn&& fn)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    fn(out);
    return BytesOf(out);
}

// A reader over the bytes (which must outlive it).
inline std::unique_ptr<BinaryInputFromReadOnlyData> ReaderOf(Bytes const& bytes)
{
    return std::make_unique<BinaryInputFromReadOnlyData>(BinaryStringLength7Bit, bytes.data(),
                                                         static_cast<unsigned>(bytes.size()));
}

// What fn(out) prints, with LF line ends.
template <typename Fn> std::string Printed(Fn&& fn)
{
    CTextOutputString out;
    out.SetLineTermination(TextLineTerminationLF);
    fn(out);
    return out.GetString();
}

// Little-endian helpers for building and checking raw streams.
inline void PutU16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutU64(Bytes& b, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline uint32_t GetU32(Bytes const& b, size_t at)
{
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}
inline uint16_t GetU16(Bytes const& b, size_t at)
{
    return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

} // namespace recordtest
