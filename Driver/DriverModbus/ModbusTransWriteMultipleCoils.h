#pragma once

// Writes n coils (function 15) from words holding the bits 16 to a word from
// bit 0, in parts of at most 1968 coils (123 words), sent back to back.
#include "ModbusTransaction.h"

class ModbusTransWriteMultipleCoils : public ModbusTransaction<CChannelTransArrayOfWord> {
public:
    // data holds (count + 15) / 16 words (null: all coils off).
    ModbusTransWriteMultipleCoils(TransactionHost& host, TagIdentification const& tag, uint8_t variant,
                                  uint8_t unit, DataAddressRegs const& address, unsigned int count,
                                  uint16_t const* data, TaskQueueReq* request = nullptr);

    void BuildModbusRequestPDU(IOTxFrameBuffer& frame) override;
    bool ProcessModbusRTUReplyPDU(unsigned char function, IORxFrame const& data) override;

    unsigned int GetPartCount() const { return m_Parts.GetCount(); }

private:
    DataAddressRegsModbus m_Address;
    ModbusParts m_Parts;
};
