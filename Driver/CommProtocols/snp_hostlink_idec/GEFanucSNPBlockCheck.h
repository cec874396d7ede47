#pragma once

// The GE SNP block check: XOR each byte in, then rotate the 8-bit result left
// by one bit. No reset: construct one per frame.
#include "CommProtocolsExport.h"
#include "ZVDataSink.h"

class COMMPROTOCOLS_API GEFanucSNPBlockCheck : public ZVDataSink {
public:
    GEFanucSNPBlockCheck() = default;

    void AddByte(unsigned char byte) override;
    unsigned char Get() const { return m_Bcc; }

private:
    unsigned char m_Bcc = 0x00;
};
