#pragma once

// Sets or clears one bit of a holding register: with a mask write (function
// 22) in one request, or by reading the register (function 3) and writing it
// back with the bit changed (function 6).
#include "ModbusTransaction.h"

class ModbusTransWriteHoldingRegisterBit : public ModbusTransaction<CChannelTransTagCommandWriteBit> {
public:
    ModbusTransWriteHoldingRegisterBit(TransactionHost& host, TagIdentification const& tag, uint8_t variant,
                                       uint8_t unit, DataAddressRegs const& address, bool value, bool maskWrite,
                                       TaskQueueReq* request = nullptr);

    void BuildModbusRequestPDU(IOTxFrameBuffer& frame) override;
    bool ProcessModbusRTUReplyPDU(unsigned char function, IORxFrame const& data) override;

private:
    uint16_t BitMask() const;

    DataAddressRegsModbus m_Address;
    bool m_bMaskWrite;
    bool m_bReadPending;
    uint16_t m_Register = 0;
};
