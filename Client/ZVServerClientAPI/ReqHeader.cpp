/*
 * Converts the header between its fields and its wire bytes with shifts on single bytes, so the
 * result depends neither on the host's byte order nor on the pointer's alignment.
 */
#include "ReqHeader.h"

#include "Crc16.h"

namespace {

uint32_t GetU32(uint8_t const* p)
{
    // Bytes 78 56 34 12 give 0x12345678. The casts come first because a bare uint8_t promotes to
    // int, which cannot hold a top byte of 0x80 or more shifted by 24.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t GetU16(uint8_t const* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void PutU32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

void ReqHeader::Decode(uint8_t const* bytes)
{
    m_SequenceNumber = GetU32(bytes);
    m_Length = GetU32(bytes + 4);
    m_RequestType = GetU16(bytes + 8);
    m_HeaderCrc = GetU16(bytes + 10);
}

void ReqHeader::Encode(uint8_t* bytes) const
{
    PutU32(bytes, m_SequenceNumber);
    PutU32(bytes + 4, m_Length);
    PutU16(bytes + 8, m_RequestType);
    PutU16(bytes + 10, m_HeaderCrc);
}

void ReqHeader::SetHeaderCrc()
{
    uint8_t bytes[Size];
    // The old CRC lands in bytes 10-11, outside the summed span, so it does not affect the result.
    Encode(bytes);
    m_HeaderCrc = ComputeHeaderCrc(bytes);
}

uint16_t ReqHeader::ComputeHeaderCrc(uint8_t const* bytes)
{
    CCrc16 crc(CrcSeed);
    crc.AddBytes(bytes, CrcSpan);
    return crc.Get();
}
