#pragma once

// The Omron Host Link frame check sequence: the XOR of every byte covered,
// sent as two ASCII hex digits. No reset: construct one per frame.
#include "CommProtocolsExport.h"
#include "ZVDataSink.h"

class COMMPROTOCOLS_API OmronHostLinkFCS : public ZVDataSink {
public:
    OmronHostLinkFCS() = default;

    void AddByte(unsigned char byte) override { m_Fcs ^= byte; }
    unsigned char GetFCS() const { return m_Fcs; }

private:
    unsigned char m_Fcs = 0x00;
};
