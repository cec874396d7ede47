#pragma once

// CRC-16/X-25, the HDLC frame check sequence, as a byte sink: polynomial
// 0x1021 processed reflected, initial value 0xFFFF, final complement. The S7
// ABM link sends Get() low byte first. No reset: construct one per frame.
#include "CommProtocolsExport.h"
#include "ZVDataSink.h"

class COMMPROTOCOLS_API CRCGenHDLC : public ZVDataSink {
public:
    CRCGenHDLC() = default;

    void AddByte(unsigned char byte) override;
    // The CRC of the bytes added so far (the running value complemented).
    unsigned short Get() const { return static_cast<unsigned short>(~m_Crc & 0xFFFF); }

    // The 256-entry table of the reflected polynomial (constant data).
    static unsigned short const* GetTable();

private:
    unsigned short m_Crc = 0xFFFF;
};
