/*
 * Decodes integers, digit text, variable-length numbers and strings from a received frame. Each
 * getter takes an offset and fetches its bytes through GetBytes or GetUint8, directly or by way of
 * a narrower getter, so range checking is left to those two. No read position is kept: calls may
 * come in any order, and the variable-length getters report the bytes used so that the caller can
 * step on.
 */
#include "IORxFrame.h"

#include "ZVChar.h"
#include "ZVUtf8.h"

#include <stdexcept>

// Low byte first: 0x34, 0x12 gives 0x1234.
unsigned short IORxFrame::GetUint16LE(unsigned int offset) const
{
    unsigned char b[2];
    GetBytes(offset, 2, b);
    return static_cast<unsigned short>(b[0] | b[1] << 8);
}

// High byte first: 0x12, 0x34 gives 0x1234.
unsigned short IORxFrame::GetUint16BE(unsigned int offset) const
{
    unsigned char b[2];
    GetBytes(offset, 2, b);
    return static_cast<unsigned short>(b[0] << 8 | b[1]);
}

unsigned int IORxFrame::GetUint24LE(unsigned int offset) const
{
    unsigned char b[3];
    GetBytes(offset, 3, b);
    return static_cast<unsigned int>(b[0]) | static_cast<unsigned int>(b[1]) << 8 |
           static_cast<unsigned int>(b[2]) << 16;
}

unsigned int IORxFrame::GetUint24BE(unsigned int offset) const
{
    unsigned char b[3];
    GetBytes(offset, 3, b);
    return static_cast<unsigned int>(b[0]) << 16 | static_cast<unsigned int>(b[1]) << 8 |
           static_cast<unsigned int>(b[2]);
}

unsigned int IORxFrame::GetUint32LE(unsigned int offset) const
{
    unsigned char b[4];
    GetBytes(offset, 4, b);
    // The bytes are widened to unsigned before shifting, since a top byte of 0x80 or more shifted
    // by 24 would not fit a signed int.
    return static_cast<unsigned int>(b[0]) | static_cast<unsigned int>(b[1]) << 8 |
           static_cast<unsigned int>(b[2]) << 16 | static_cast<unsigned int>(b[3]) << 24;
}

unsigned int IORxFrame::GetUint32BE(unsigned int offset) const
{
    unsigned char b[4];
    GetBytes(offset, 4, b);
    return static_cast<unsigned int>(b[0]) << 24 | static_cast<unsigned int>(b[1]) << 16 |
           static_cast<unsigned int>(b[2]) << 8 | static_cast<unsigned int>(b[3]);
}

// Joins a 32-bit low part and a 16-bit high part. Both are held in 64 bits, as a shift by 32 needs
// the wider type.
unsigned long long IORxFrame::GetUint48LE(unsigned int offset) const
{
    unsigned long long const low = GetUint32LE(offset);
    unsigned long long const high = GetUint16LE(offset + 4);
    return low | high << 32;
}

unsigned long long IORxFrame::GetUint64LE(unsigned int offset) const
{
    unsigned long long const low = GetUint32LE(offset);
    unsigned long long const high = GetUint32LE(offset + 4);
    return low | high << 32;
}

unsigned long long IORxFrame::GetUint64BE(unsigned int offset) const
{
    // Big-endian order puts the high half at the lower offset, the reverse of GetUint64LE.
    unsigned long long const high = GetUint32BE(offset);
    unsigned long long const low = GetUint32BE(offset + 4);
    return high << 32 | low;
}

// Takes widths of 1, 2 and 4 bytes only; another width throws std::logic_error before the frame is
// read.
unsigned int IORxFrame::GetUintVariableLengthLE(int byteCount, unsigned int offset) const
{
    switch (byteCount) {
    case 1:
        return GetUint8(offset);
    case 2:
        return GetUint16LE(offset);
    case 4:
        return GetUint32LE(offset);
    default:
        throw std::logic_error("Unsupported ByteCount");
    }
}

// The first character is the high digit: "12" gives 1 * 16 + 2 = 18.
unsigned char IORxFrame::GetTwoHexDigits(unsigned int offset) const
{
    unsigned char b[2];
    GetBytes(offset, 2, b);
    return static_cast<unsigned char>(CZVChar::NumericValue(b[0]) * 16 + CZVChar::NumericValue(b[1]));
}

unsigned short IORxFrame::GetFourHexDigits(unsigned int offset) const
{
    unsigned char b[4];
    GetBytes(offset, 4, b);
    unsigned int value = 0;
    // Each step moves the earlier digits up one hex place: "0100" ends as 256.
    for (unsigned char c : b)
        value = value * 16 + static_cast<unsigned int>(CZVChar::NumericValue(c));
    return static_cast<unsigned short>(value);
}

// The same scheme in base ten: "42" gives 4 * 10 + 2 = 42.
unsigned char IORxFrame::GetTwoDecimalDigits(unsigned int offset) const
{
    unsigned char b[2];
    GetBytes(offset, 2, b);
    return static_cast<unsigned char>(CZVChar::NumericValue(b[0]) * 10 + CZVChar::NumericValue(b[1]));
}

unsigned short IORxFrame::GetFourDecimalDigits(unsigned int offset) const
{
    unsigned char b[4];
    GetBytes(offset, 4, b);
    unsigned int value = 0;
    for (unsigned char c : b)
        value = value * 10 + static_cast<unsigned int>(CZVChar::NumericValue(c));
    // Four decimal digits reach at most 9999, which fits in 16 bits.
    return static_cast<unsigned short>(value);
}

// Reads seven bits per byte, lowest group first, while the high bit says that more follow. 0xAC,
// 0x02 gives 44 + (2 << 7) = 300 with byteCount 2.
unsigned int IORxFrame::Get7BitEncodedInteger(unsigned int offset, int& byteCount) const
{
    unsigned int value = 0;
    unsigned int shift = 0;
    unsigned int count = 1;
    unsigned char b = GetUint8(offset);
    while (b & 0x80) {
        if (shift < 32)
            value |= static_cast<unsigned int>(b & 0x7F) << shift;
        // shift stops at 35, because shifting a 32-bit value by 32 or more is undefined. Later
        // groups add nothing to the value, but their bytes are still read and counted.
        if (shift < 32)
            shift += 7;
        b = GetUint8(offset + count);
        ++count;
    }
    if (shift < 32)
        value |= static_cast<unsigned int>(b) << shift;
    byteCount = static_cast<int>(count);
    return value;
}

// The lead byte picks the length and the low six bits of each following byte are joined on: 0xC3,
// 0xA9 gives 3 << 6 | 0x29 = 0xE9, two bytes.
int IORxFrame::GetUtf8Character(unsigned int offset, int& byteCount) const
{
    int const lead = GetUint8(offset);
    if (lead < 0x80) {
        byteCount = 1;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        int const b1 = GetUint8(offset + 1);
        byteCount = 2;
        return (lead & 0x1F) << 6 | (b1 & 0x3F);
    }
    if ((lead & 0xF0) == 0xE0) {
        unsigned char b[2];
        GetBytes(offset + 1, 2, b);
        byteCount = 3;
        return (lead & 0x0F) << 12 | (b[0] & 0x3F) << 6 | (b[1] & 0x3F);
    }
    // Every lead byte not matched above is read as the four-byte form.
    unsigned char b[3];
    GetBytes(offset + 1, 3, b);
    byteCount = 4;
    return (lead & 0x07) << 18 | (b[0] & 0x3F) << 12 | (b[1] & 0x3F) << 6 | (b[2] & 0x3F);
}

// byteCount is a length in bytes, not characters. Text is appended as it is decoded, so if a read
// throws, the characters before it remain in text, unlike in GetAsciiString.
void IORxFrame::GetUtf8String(unsigned int offset, unsigned int byteCount, std::string& text) const
{
    unsigned int used = 0;
    while (used < byteCount) {
        int n = 0;
        int const cp = GetUtf8Character(offset + used, n);
        zv_append_codepoint_to_zvstring(cp, text);
        // n is at least 1 for each character, so the loop always advances.
        used += static_cast<unsigned int>(n);
    }
}

void IORxFrame::GetAsciiString(unsigned int offset, unsigned int count, std::string& text) const
{
    // Read in chunks so that a hostile count cannot make us allocate more
    // than the frame delivers before its bounds check fires; the text is
    // only extended once every byte has been read.
    std::string bytes;
    unsigned char chunk[256];
    unsigned int done = 0;
    while (done < count) {
        // The last chunk takes what remains: a count of 600 is read as 256, 256 and 88.
        unsigned int const n = count - done < sizeof chunk ? count - done : static_cast<unsigned int>(sizeof chunk);
        GetBytes(offset + done, n, chunk);
        bytes.append(reinterpret_cast<char const*>(chunk), n);
        done += n;
    }
    text += bytes;
}
