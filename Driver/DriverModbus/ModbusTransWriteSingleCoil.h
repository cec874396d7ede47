/*
 * A transaction of one request and one reply, which needs no state between calls beyond the
 * address here and the bit value kept by the base.
 */
#pragma once

// Writes one coil (function 5): 0xFF00 for on, 0x0000 for off.
#include "ModbusTransaction.h"

class ModbusTransWriteSingleCoil : public ModbusTransaction<CChannelTransTagCommandWriteBit> {
public:
    ModbusTransWriteSingleCoil(TransactionHost& host, TagIdentification const& tag, uint8_t variant, uint8_t unit,
                               DataAddressRegs const& address, bool value, TaskQueueReq* request = nullptr);

    void BuildModbusRequestPDU(IOTxFrameBuffer& frame) override;
    bool ProcessModbusRTUReplyPDU(unsigned char function, IORxFrame const& data) override;

private:
    DataAddressRegsModbus m_Address;
};
