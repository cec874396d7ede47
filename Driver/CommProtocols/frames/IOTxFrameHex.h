#pragma once

// A transmit frame that writes every byte it is given into another frame as
// two upper-case hex digits, so binary request builders can produce ASCII-hex
// protocols. The target is not owned.
#include "CommProtocolsExport.h"
#include "IOTxFrame.h"

class COMMPROTOCOLS_API IOTxFrameHex : public IOTxFrame {
public:
    explicit IOTxFrameHex(IOTxFrame& target) : m_Target(target) {}

    void PutUint8(unsigned char byte) override;

private:
    IOTxFrame& m_Target;
};
