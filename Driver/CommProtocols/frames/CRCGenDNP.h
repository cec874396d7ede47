#pragma once

// CRC-16/DNP as a byte sink: polynomial 0x3D65 processed reflected, initial
// value 0, final complement. DNP3 sends Get() low byte first after each
// block. No reset: construct one per frame.
#include "CommProtocolsExport.h"
#include "ZVDataSink.h"

class COMMPROTOCOLS_API CRCGenDNP : public ZVDataSink {
public:
    CRCGenDNP() = default;

    void AddByte(unsigned char byte) override;
    // The CRC of the bytes added so far (the running value complemented).
    unsigned short Get() const { return static_cast<unsigned short>(~m_Crc & 0xFFFF); }

    // The 256-entry table of the reflected polynomial (constant data).
    static unsigned short const* GetTable();

private:
    unsigned short m_Crc = 0x0000;
};
