#pragma once

// The reflected CRC-16 (polynomial 0x8005, reflected 0xA001, no final XOR)
// as a byte sink. The caller picks the initial value: 0xFFFF gives the
// Modbus CRC, 0 the ARC CRC.
#include <cstdint>

#include "ZVDataSink.h"
#include "ZVLibExport.h"

class ZVLIB_API CCrc16 : public ZVDataSink {
public:
    explicit CCrc16(unsigned short initial);
    void Reset(unsigned short initial);

    void AddByte(unsigned char byte) override;
    // The same as AddBytes, sixteen bytes per step through sliced tables,
    // or folded by carry-less multiplication where the processor has it
    // (for the bodies of network frames).
    void AddBlock(unsigned char const* data, unsigned n);

    unsigned short Get() const { return static_cast<unsigned short>(m_Hi << 8 | m_Lo); }
    unsigned char GetHi() const { return m_Hi; }
    // Protocols that send the CRC low byte first send GetLo() then GetHi().
    unsigned char GetLo() const { return m_Lo; }

private:
    uint8_t m_Hi;
    uint8_t m_Lo;
};
