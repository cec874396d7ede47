#pragma once

// Byte helpers of the BACnet tests: hex text to bytes, a transmit frame's
// bytes, bytes to hex text for readable failures.
#include "IOTxFrameBuffer.h"

#include <cstdio>
#include <string>
#include <vector>

namespace BACnetTestBytes {

using Bytes = std::vector<unsigned char>;

// "81 0A 00 17" (blanks optional) to bytes.
inline Bytes Hex(std::string const& text)
{
    Bytes bytes;
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline std::string ToHex(Bytes const& bytes)
{
    std::string text;
    for (unsigned char b : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%s%02X", text.empty() ? "" : " ", b);
        text += pair;
    }
    return text;
}

inline Bytes TxBytes(IOTxFrameBuffer const& frame)
{
    Bytes bytes;
    for (unsigned i = 0; i < frame.GetLength(); ++i)
        bytes.push_back(frame.GetByte(i));
    return bytes;
}

inline Bytes Concat(Bytes a, Bytes const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace BACnetTestBytes
