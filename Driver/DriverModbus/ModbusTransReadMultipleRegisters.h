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

    unsigned int GetPartCount() const { return m_Parts; }

private:
    unsigned int PartQuantity() const;

    DataAddressRegsModbus m_Address;
    unsigned int m_Count;
    unsigned int m_Part = 0;
    unsigned int m_Parts;
    unsigned int m_ExpectedByteCount = 0;
};
