#pragma once

// Reads n coils or discrete inputs (function 1 or 2) in parts of at most
// 2000 bits, sent back to back. The bits are packed 16 to a word from bit 0;
// part p starts at word 125p (2000 bits).
#include "ModbusTransaction.h"

class ModbusTransReadMultipleCoils : public ModbusTransaction<CChannelTransArrayOfWord> {
public:
    ModbusTransReadMultipleCoils(TransactionHost& host, TagIdentification const& tag, uint8_t variant, uint8_t unit,
                                 DataAddressRegs const& address, unsigned int count, TaskQueueReq* request = nullptr);

    void BuildModbusRequestPDU(IOTxFrameBuffer& frame) override;
    bool ProcessModbusRTUReplyPDU(unsigned char function, IORxFrame const& data) override;

    unsigned int GetPartCount() const { return m_Parts.GetCount(); }

private:
    DataAddressRegsModbus m_Address;
    ModbusParts m_Parts;
    unsigned int m_ExpectedByteCount = 0;
};
