#pragma once

// DNP3 frames an outstation sends for the channel tests, on the link
// tests' frame builder: one transport segment, one application fragment.
#include "../../CommProtocols/tests/DNP3LinkTestChannel.h"

#include <cstdint>
#include <vector>

namespace dnp3_frames {

using Bytes = std::vector<unsigned char>;
using dnp3test::Frame;

// An unsolicited response (function 0x82, confirm asked) of one fragment
// from outstation src to master dest, as unconfirmed user data.
inline Bytes Unsolicited(uint16_t src, uint16_t dest, unsigned char sequence, Bytes const& objects)
{
    Bytes user{static_cast<unsigned char>(0xC0 | (sequence & 0x3F)),
               static_cast<unsigned char>(0xF0 | (sequence & 0x0F)), 0x82, 0x00, 0x00};
    user.insert(user.end(), objects.begin(), objects.end());
    return Frame(dnp3test::Unconfirmed, dest, src, user);
}

// Analog input (group 30 variation 1) of one index with flags "online".
inline Bytes AnalogInput(unsigned char index, int32_t value)
{
    auto const v = static_cast<uint32_t>(value);
    return {30, 1, 0x00, index, index, 0x01, static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
}

// The length of the frame at the start of bytes; 0 while incomplete.
inline size_t FrameLength(Bytes const& bytes)
{
    if (bytes.size() < 10)
        return 0;
    size_t const user = bytes[2] >= 5 ? bytes[2] - 5u : 0u;
    size_t const total = 10 + user + 2 * ((user + 15) / 16);
    return bytes.size() >= total ? total : 0;
}

} // namespace dnp3_frames
