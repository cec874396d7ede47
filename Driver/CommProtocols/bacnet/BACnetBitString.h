#pragma once

// A BACnet bit string: bit n is byte n / 8 under the mask 0x80 >> (n % 8), so
// bit 0 is the most significant bit of the first byte.
#include "CommProtocolsExport.h"

#include <cstdint>

class BACnetTag;
class CTextOutput;
class IORxFrame;

class COMMPROTOCOLS_API BACnetBitString {
public:
    // No bits.
    BACnetBitString();
    // bitCount zeroed bits in (bitCount + 7) / 8 bytes.
    explicit BACnetBitString(unsigned bitCount);
    BACnetBitString(BACnetBitString const& other);
    BACnetBitString& operator=(BACnetBitString const& other);
    ~BACnetBitString();

    // Reads the content of tag: the unused-bit count of the last byte, then
    // the bytes. False, the string left empty, for empty content or an
    // unused-bit count above 7 or above the bits present. Throws
    // std::out_of_range when the content lies outside the frame.
    bool SetFromBACnetTag(IORxFrame const& frame, BACnetTag const& tag);

    // Set or clear bit n; ignored unless n is below the bit count.
    void SetBitValue(unsigned n, bool value);
    void SetBit(unsigned n) { SetBitValue(n, true); }
    // False at or beyond the bit count.
    bool IsBitSet(unsigned n) const;
    // The first 64 bits, bit n into bit n of the result.
    uint64_t GetAsLWORD() const;
    // B' then at most 24 bits as 1 or 0, "..." when there are more, then '.
    void PrintBitString(CTextOutput& text) const;

    unsigned GetBitCount() const { return m_DataLengthBits; }
    unsigned GetByteCount() const { return m_DataLengthBytes; }
    // Unused bits in the last byte (0 to 7).
    unsigned GetUnusedBitCount() const { return m_UnusedBits; }
    unsigned char const* GetData() const { return m_pData; }

private:
    void Release();

    uint32_t m_DataLengthBits;
    uint32_t m_DataLengthBytes;
    unsigned char* m_pData;
    uint16_t m_UnusedBits;
};
