#pragma once

// Reads n holding or input registers (function 3 or 4) in parts of at most
// 125 registers, sent back to back; part p lands at words 125p on.
#include "ModbusTransaction.h"

class ModbusTransReadMultipleRegisters : public ModbusTransaction<CChannelTransArrayOfWord> {
public:
    ModbusTransReadMultipleRegisters(TransactionHost& host, TagIdentification const& tag, uint8_t variant,
                                     uint8_t unit, DataAddressRegs const& address, unsigned int count,
                                     TaskQueueReq* request = nullptr);

    void BuildModbusRequestPDU(IOTxFrameBuffer& frame) override;
    bool ProcessModbusRTUReplyPDU(unsigned char function, IORxFrame const& data) override;

    unsigned int GetPartCount() const { return m_Parts.GetCount(); }

private:
    DataAddressRegsModbus m_Address;
    ModbusParts m_Parts;
    unsigned int m_ExpectedByteCount = 0;
};
