#pragma once

// DNP3 frames an outstation sends, built from their fields for the channel
// tests and the fuzz seeds: link header and user-data blocks with their
// CRCs, one transport segment, one application fragment.
#include "CRCGenDNP.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace dnp3_frames {

using Bytes = std::vector<unsigned char>;

inline void AppendCrc(Bytes& out, unsigned char const* bytes, size_t count)
{
    CRCGenDNP crc;
    for (size_t i = 0; i < count; ++i)
        crc.AddByte(bytes[i]);
    out.push_back(static_cast<unsigned char>(crc.Get() & 0xFF));
    out.push_back(static_cast<unsigned char>(crc.Get() >> 8));
}

// A whole link frame: header with LEN = 5 + user data, CRCs in place.
inline Bytes Frame(unsigned char ctrl, uint16_t dest, uint16_t src, Bytes const& userData)
{
    Bytes out{0x05, 0x64, static_cast<unsigned char>(5 + userData.size()), ctrl,
              static_cast<unsigned char>(dest & 0xFF), static_cast<unsigned char>(dest >> 8),
              static_cast<unsigned char>(src & 0xFF), static_cast<unsigned char>(src >> 8)};
    AppendCrc(out, out.data(), 8);
    for (size_t start = 0; start < userData.size(); start += 16) {
        size_t const end = std::min(userData.size(), start + 16);
        out.insert(out.end(), userData.begin() + static_cast<long>(start), userData.begin() + static_cast<long>(end));
        AppendCrc(out, userData.data() + start, end - start);
    }
    return out;
}

// An unsolicited response (function 0x82, confirm asked) of one fragment
// from outstation src to master dest, as unconfirmed user data.
inline Bytes Unsolicited(uint16_t src, uint16_t dest, unsigned char sequence, Bytes const& objects)
{
    Bytes user{static_cast<unsigned char>(0xC0 | (sequence & 0x3F)),
               static_cast<unsigned char>(0xF0 | (sequence & 0x0F)), 0x82, 0x00, 0x00};
    user.insert(user.end(), objects.begin(), objects.end());
    return Frame(0x44, dest, src, user);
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
