/*
 * A transaction of one request and one reply for a whole register, so unlike the single-bit write
 * it has no read to wait for and keeps only the address besides the base's value.
 */
#pragma once

// Writes one holding register (function 6).
#include "ModbusTransaction.h"

class ModbusTransWriteSingleRegister : public ModbusTransaction<CChannelTransTagCommandWriteWord> {
public:
    ModbusTransWriteSingleRegister(TransactionHost& host, TagIdentification const& tag, uint8_t variant,
                                   uint8_t unit, DataAddressRegs const& address, uint16_t value,
                                   TaskQueueReq* request = nullptr);

    void BuildModbusRequestPDU(IOTxFrameBuffer& frame) override;
    bool ProcessModbusRTUReplyPDU(unsigned char function, IORxFrame const& data) override;

private:
    DataAddressRegsModbus m_Address;
};
