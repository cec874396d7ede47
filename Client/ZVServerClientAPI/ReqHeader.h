#pragma once

// The 12-byte frame header of the native protocol, the same for requests,
// replies and keep-alives; every field little-endian on the wire:
//   0 u32 sequence number   4 u32 body length   8 u16 type   10 u16 header CRC
// The header CRC is CRC-16/MODBUS over bytes 0-9. A body of length > 0 is
// followed by a u16 body CRC: one running CRC-16/MODBUS over header bytes 0-9
// and then the body.
#include <cstdint>

#include "ZVServerClientAPIExport.h"

struct CLIENT_API ReqHeader {
    static constexpr unsigned Size = 12;
    // Bytes the header CRC (and the start of the body CRC) runs over.
    static constexpr unsigned CrcSpan = 10;
    static constexpr uint16_t KeepAliveType = 1000;
    static constexpr uint16_t CrcSeed = 0xFFFF;

    uint32_t m_SequenceNumber = 0;
    uint32_t m_Length = 0;
    uint16_t m_RequestType = 0;
    uint16_t m_HeaderCrc = 0;

    // The fields from 12 wire bytes (the CRC as received, not checked).
    void Decode(uint8_t const* bytes);
    // The 12 wire bytes of the fields as they are.
    void Encode(uint8_t* bytes) const;
    // Sets the header CRC from the other fields.
    void SetHeaderCrc();
    // CRC-16/MODBUS of the first 10 bytes of an encoded header.
    static uint16_t ComputeHeaderCrc(uint8_t const* bytes);
};
