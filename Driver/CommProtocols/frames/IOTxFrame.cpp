/*
 * Splits values into bytes or ASCII digits and hands each one to the virtual PutUint8, so a
 * concrete frame has to supply only that method. Nothing is stored here; the order of the PutUint8
 * calls alone decides the byte order on the wire.
 */
#include "IOTxFrame.h"

namespace {

char const g_HexDigits[] = "0123456789ABCDEF";

} // namespace

void IOTxFrame::AddByte(unsigned char byte)
{
    PutUint8(byte);
}

void IOTxFrame::PutBytes(unsigned char const* bytes, unsigned int count)
{
    // Not virtual: a call through an IOTxFrame reference takes this bytewise loop even when the
    // concrete frame declares its own PutBytes.
    for (unsigned int i = 0; i < count; ++i)
        PutUint8(bytes[i]);
}

void IOTxFrame::PutChars(char const* chars, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i)
        PutUint8(static_cast<unsigned char>(chars[i]));
}

void IOTxFrame::PutBCDUint8(unsigned char v)
{
    // Tens go in the high nibble and units in the low one: 42 becomes 0x42.
    PutUint8(static_cast<unsigned char>((v / 10) << 4 | (v % 10)));
}

void IOTxFrame::PutUint16BE(unsigned short v)
{
    PutUint8(static_cast<unsigned char>(v >> 8));
    PutUint8(static_cast<unsigned char>(v));
}

void IOTxFrame::PutUint16LE(unsigned short v)
{
    PutUint8(static_cast<unsigned char>(v));
    PutUint8(static_cast<unsigned char>(v >> 8));
}

void IOTxFrame::PutUint24BE(unsigned int v)
{
    // The casts keep 8 bits each, so bits 24-31 are dropped: 0x12345678 is sent as 34 56 78.
    PutUint8(static_cast<unsigned char>(v >> 16));
    PutUint8(static_cast<unsigned char>(v >> 8));
    PutUint8(static_cast<unsigned char>(v));
}

void IOTxFrame::PutUint24LE(unsigned int v)
{
    PutUint8(static_cast<unsigned char>(v));
    PutUint8(static_cast<unsigned char>(v >> 8));
    PutUint8(static_cast<unsigned char>(v >> 16));
}

void IOTxFrame::PutUint32BE(unsigned int v)
{
    // The shift must be signed: the loop ends when it reaches -8.
    for (int shift = 24; shift >= 0; shift -= 8)
        PutUint8(static_cast<unsigned char>(v >> shift));
}

void IOTxFrame::PutUint32LE(unsigned int v)
{
    for (int shift = 0; shift < 32; shift += 8)
        PutUint8(static_cast<unsigned char>(v >> shift));
}

void IOTxFrame::PutUint48LE(unsigned long long v)
{
    for (int shift = 0; shift < 48; shift += 8)
        PutUint8(static_cast<unsigned char>(v >> shift));
}

void IOTxFrame::PutUint64BE(unsigned long long v)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        PutUint8(static_cast<unsigned char>(v >> shift));
}

void IOTxFrame::PutUint64LE(unsigned long long v)
{
    for (int shift = 0; shift < 64; shift += 8)
        PutUint8(static_cast<unsigned char>(v >> shift));
}

void IOTxFrame::PutUintVariableLengthLE(int byteCount, unsigned int value)
{
    // 0x12345678 gives 78 for count 1, 78 56 for count 2 and 78 56 34 12 otherwise.
    if (byteCount == 1)
        PutUint8(static_cast<unsigned char>(value));
    else if (byteCount == 2)
        PutUint16LE(static_cast<unsigned short>(value));
    else
        PutUint32LE(value);
}

void IOTxFrame::Put2HexDigits(unsigned char v)
{
    // Both indexes are at most 15 and so stay within the digit table: 0xA7 gives "A7".
    PutUint8(static_cast<unsigned char>(g_HexDigits[v >> 4]));
    PutUint8(static_cast<unsigned char>(g_HexDigits[v & 0x0F]));
}

void IOTxFrame::Put4HexDigits(unsigned short v)
{
    Put2HexDigits(static_cast<unsigned char>(v >> 8));
    Put2HexDigits(static_cast<unsigned char>(v));
}

void IOTxFrame::Put2DecimalDigits(unsigned char v)
{
    PutUint8(static_cast<unsigned char>('0' + v / 10));
    PutUint8(static_cast<unsigned char>('0' + v % 10));
}

void IOTxFrame::Put4DecimalDigits(unsigned short v)
{
    // Leading zeros are kept: 42 gives "0042", while 12345 gives "2345".
    PutUint8(static_cast<unsigned char>('0' + v / 1000 % 10));
    PutUint8(static_cast<unsigned char>('0' + v / 100 % 10));
    PutUint8(static_cast<unsigned char>('0' + v / 10 % 10));
    PutUint8(static_cast<unsigned char>('0' + v % 10));
}
