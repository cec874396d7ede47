#pragma once

// Writes n holding registers (function 16) in parts of at most 123
// registers, sent back to back.
#include "ModbusTransaction.h"

class ModbusTransWriteMultipleRegisters : public ModbusTransaction<CChannelTransArrayOfWord> {
public:
    // data holds count words (null: zeros).
    ModbusTransWriteMultipleRegisters(TransactionHost& host, TagIdentification const& tag, uint8_t variant,
                                      uint8_t unit, DataAddressRegs const& address, unsigned int count,
                                      uint16_t const* data, TaskQueueReq* request = nullptr);

    void BuildModbusRequestPDU(IOTxFrameBuffer& frame) override;
    bool ProcessModbusRTUReplyPDU(unsigned char function, IORxFrame const& data) override;

    unsigned int GetPartCount() const { return m_Parts.GetCount(); }

private:
    DataAddressRegsModbus m_Address;
    ModbusParts m_Parts;
};
