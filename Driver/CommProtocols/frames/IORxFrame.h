#pragma once

// A received message: a read-only, random-access run of bytes with typed
// readers for the encodings device protocols use. Concrete frames supply the
// length and the two raw reads; every typed reader goes through them, so a
// frame's bounds checks (std::out_of_range) guard all of them.
#include "CommProtocolsExport.h"

#include <string>

class COMMPROTOCOLS_API IORxFrame {
public:
    virtual ~IORxFrame() = default;

    // Number of bytes in the frame.
    virtual unsigned int GetLength() const = 0;
    // Copies count bytes from offset into destination; throws
    // std::out_of_range when the range leaves the frame (never for count 0).
    virtual void GetBytes(unsigned int offset, unsigned int count, unsigned char* destination) const = 0;
    // The byte at offset; throws std::out_of_range outside the frame.
    virtual unsigned char GetUint8(unsigned int offset) const = 0;

    unsigned short GetUint16LE(unsigned int offset) const;
    unsigned short GetUint16BE(unsigned int offset) const;
    unsigned int GetUint24LE(unsigned int offset) const;
    unsigned int GetUint24BE(unsigned int offset) const;
    unsigned int GetUint32LE(unsigned int offset) const;
    unsigned int GetUint32BE(unsigned int offset) const;
    // 32-bit LE at offset, then 16-bit LE at offset + 4 as bits 32-47.
    unsigned long long GetUint48LE(unsigned int offset) const;
    unsigned long long GetUint64LE(unsigned int offset) const;
    unsigned long long GetUint64BE(unsigned int offset) const;
    // A 1-, 2- or 4-byte little-endian value; any other byteCount throws
    // std::logic_error "Unsupported ByteCount".
    unsigned int GetUintVariableLengthLE(int byteCount, unsigned int offset) const;

    // ASCII digits; each character's value is CZVChar::NumericValue (hex
    // letters count 10-15, anything else 0), no digit is rejected.
    unsigned char GetTwoHexDigits(unsigned int offset) const;
    unsigned short GetFourHexDigits(unsigned int offset) const;
    unsigned char GetTwoDecimalDigits(unsigned int offset) const;
    unsigned short GetFourDecimalDigits(unsigned int offset) const;

    // An integer in 7-bit groups, least significant first, bit 7 set while
    // another byte follows; byteCount receives the bytes read. Groups beyond
    // 32 bits contribute nothing.
    unsigned int Get7BitEncodedInteger(unsigned int offset, int& byteCount) const;
    // One code point from its UTF-8 lead byte and continuation bytes (not
    // validated); byteCount receives 1 to 4.
    int GetUtf8Character(unsigned int offset, int& byteCount) const;
    // Decodes characters from offset while fewer than byteCount bytes have
    // been used and appends them to text as UTF-8; a character that runs past
    // byteCount is still decoded whole.
    void GetUtf8String(unsigned int offset, unsigned int byteCount, std::string& text) const;
    // Appends count bytes to text unchanged.
    void GetAsciiString(unsigned int offset, unsigned int count, std::string& text) const;

protected:
    IORxFrame() = default;
    IORxFrame(IORxFrame const&) = default;
    IORxFrame& operator=(IORxFrame const&) = default;
};
