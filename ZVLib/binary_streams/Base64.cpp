/*
 * Turns Base64 text into bytes, four characters at a time. Each character is looked up and packed
 * as six bits into one integer, which is then cut into bytes by shifting. The padding decides
 * whether a group yields three, two or one byte, and a group writes nothing until its room and
 * characters have passed.
 */
#include "Base64.h"

namespace {

// Value of a Base64 character, -1 outside the alphabet ('=' included).
inline int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Combines the values of n characters into bits; false when one is invalid.
inline bool Combine(char const* group, int n, unsigned& bits)
{
    bits = 0;
    for (int i = 0; i < n; ++i) {
        int v = Base64Value(group[i]);
        if (v < 0)
            return false;
        // Earlier characters move up, so the first ends highest: "TWE" is 19, 22, 4 and packs to
        // 79236.
        bits = bits << 6 | static_cast<unsigned>(v);
    }
    return true;
}

} // namespace

bool CBase64::DecodeBase64(char const* text, unsigned length, unsigned char* out, unsigned capacity,
                           unsigned& decodedLength)
{
    if (length % 4 != 0)
        return false;
    decodedLength = 0;
    for (unsigned i = 0; i < length; i += 4) {
        char const* group = text + i;
        unsigned bits;
        if (group[3] != '=') {
            // decodedLength never exceeds capacity, so the subtraction cannot wrap. A '=' in the
            // first three places fails in Combine.
            if (capacity - decodedLength < 3 || !Combine(group, 4, bits))
                return false;
            out[decodedLength++] = static_cast<unsigned char>(bits >> 16);
            out[decodedLength++] = static_cast<unsigned char>(bits >> 8);
            out[decodedLength++] = static_cast<unsigned char>(bits);
        } else if (group[2] != '=') {
            if (capacity - decodedLength < 2 || !Combine(group, 3, bits))
                return false;
            // Three characters carry 18 bits and the lowest 2 are dropped: 79236 from "TWE=" gives
            // 77 and 97, "Ma".
            out[decodedLength++] = static_cast<unsigned char>(bits >> 10);
            out[decodedLength++] = static_cast<unsigned char>(bits >> 2);
        } else {
            if (capacity - decodedLength < 1 || !Combine(group, 2, bits))
                return false;
            // Two characters carry 12 bits and the lowest 4 are dropped: "TQ==" packs to 1232,
            // giving 77, "M".
            out[decodedLength++] = static_cast<unsigned char>(bits >> 4);
        }
    }
    return true;
}

bool CBase64::DecodeBase64(std::string const& text, unsigned char* out, unsigned capacity,
                           unsigned& decodedLength)
{
    return DecodeBase64(text.data(), static_cast<unsigned>(text.size()), out, capacity, decodedLength);
}
