/*
 * Holds a string of bits packed into bytes, where bit 0 is the top bit of the first byte. A value
 * starts as zeros of a given count, as a copy, or from the contents of a tag in a received frame,
 * and each object owns its array. Bit access is checked against the length in bits: reading beyond
 * it gives false, and writing there does nothing.
 */
#include "BACnetBitString.h"

#include "BACnetTag.h"
#include "IORxFrame.h"
#include "TextOutput.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

BACnetBitString::BACnetBitString() : m_DataLengthBits(0), m_DataLengthBytes(0), m_pData(nullptr), m_UnusedBits(0) {}

// The sum is done in 64 bits so that a count near the 32-bit limit does not wrap. 12 bits take 2
// bytes and leave 4 unused.
BACnetBitString::BACnetBitString(unsigned bitCount)
    : m_DataLengthBits(bitCount), m_DataLengthBytes(static_cast<uint32_t>((uint64_t{bitCount} + 7u) / 8u)),
      m_pData(nullptr), m_UnusedBits(0)
{
    if (m_DataLengthBytes > 0) {
        m_pData = new unsigned char[m_DataLengthBytes]();
        m_UnusedBits = static_cast<uint16_t>(uint64_t{m_DataLengthBytes} * 8u - bitCount);
    }
}

BACnetBitString::BACnetBitString(BACnetBitString const& other)
    : m_DataLengthBits(other.m_DataLengthBits), m_DataLengthBytes(other.m_DataLengthBytes), m_pData(nullptr),
      m_UnusedBits(other.m_UnusedBits)
{
    if (m_DataLengthBytes > 0) {
        m_pData = new unsigned char[m_DataLengthBytes];
        std::memcpy(m_pData, other.m_pData, m_DataLengthBytes);
    }
}

BACnetBitString& BACnetBitString::operator=(BACnetBitString const& other)
{
    if (this != &other) {
        // The copy is made before anything changes, so a failed allocation leaves this object as
        // it was; the old array goes away with the copy.
        BACnetBitString copy(other);
        std::swap(m_DataLengthBits, copy.m_DataLengthBits);
        std::swap(m_DataLengthBytes, copy.m_DataLengthBytes);
        std::swap(m_pData, copy.m_pData);
        std::swap(m_UnusedBits, copy.m_UnusedBits);
    }
    return *this;
}

BACnetBitString::~BACnetBitString() { Release(); }

void BACnetBitString::Release()
{
    delete[] m_pData;
    m_pData = nullptr;
    m_DataLengthBits = 0;
    m_DataLengthBytes = 0;
    m_UnusedBits = 0;
}

bool BACnetBitString::SetFromBACnetTag(IORxFrame const& frame, BACnetTag const& tag)
{
    // Releasing first means that a refused tag leaves an empty string, not the previous value.
    Release();
    if (tag.m_ContentLength == 0)
        return false;
    // Added in 64 bits, so a large offset and length cannot wrap round and pass the check.
    unsigned long long const contentEnd =
        static_cast<unsigned long long>(tag.m_ContentOffset) + tag.m_ContentLength;
    if (contentEnd > frame.GetLength())
        throw std::out_of_range("Bit string outside of frame");
    unsigned const unused = frame.GetUint8(tag.m_ContentOffset);
    // The first content byte is the unused count, the rest is data. A length of 3 with a first
    // byte of 4 gives 2 bytes and 12 bits; a length of 1 with a first byte of 0 is a valid empty
    // string.
    unsigned const byteCount = tag.m_ContentLength - 1;
    // A count beyond the last byte's bits would put later reads past the data.
    if (unused > 7 || (byteCount == 0 && unused != 0))
        return false;
    if (byteCount > 0) {
        m_pData = new unsigned char[byteCount];
        frame.GetBytes(tag.m_ContentOffset + 1, byteCount, m_pData);
    }
    m_DataLengthBytes = byteCount;
    m_DataLengthBits = byteCount * 8u - unused;
    m_UnusedBits = static_cast<uint16_t>(unused);
    return true;
}

void BACnetBitString::SetBitValue(unsigned n, bool value)
{
    if (n >= m_DataLengthBits)
        return;
    unsigned char const mask = static_cast<unsigned char>(0x80u >> (n % 8u));
    if (value)
        m_pData[n / 8u] |= mask;
    else
        m_pData[n / 8u] &= static_cast<unsigned char>(~mask);
}

bool BACnetBitString::IsBitSet(unsigned n) const
{
    if (n >= m_DataLengthBits)
        return false;
    return (m_pData[n / 8u] & (0x80u >> (n % 8u))) != 0;
}

// Bit n of the string becomes bit n of the number, which reverses the order within a byte: B'110',
// stored as 0xC0, gives 3. Bits from 64 on are left out.
uint64_t BACnetBitString::GetAsLWORD() const
{
    uint64_t result = 0;
    for (unsigned n = 0; n < 64 && n < m_DataLengthBits; ++n)
        if (IsBitSet(n))
            result |= uint64_t{1} << n;
    return result;
}

void BACnetBitString::PrintBitString(CTextOutput& text) const
{
    std::string printed = "B'";
    // At most 24 bits are printed; a string of 30 shows the first 24 followed by dots.
    unsigned const shown = m_DataLengthBits < 24 ? m_DataLengthBits : 24;
    for (unsigned n = 0; n < shown; ++n)
        printed += IsBitSet(n) ? '1' : '0';
    if (m_DataLengthBits > shown)
        printed += "...";
    printed += '\'';
    text.Print("%s", printed.c_str());
}
