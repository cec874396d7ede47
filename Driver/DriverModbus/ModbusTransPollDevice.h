#pragma once

// The communication check of a Modbus device: a diagnostics echo (function
// 8, sub-function 0, data from the device's counter) or a read of a register
// with its read function. Any answer of the unit addressed proves the link:
// a normal reply and an exception both succeed. A reply from another unit
// fails the check with the unit text (the unit addressed may be silent). The
// automatic check
// falls back on reply time-outs: diagnostics, then holding register 40001,
// then coil 00001, then it fails.
#include "ModbusTransaction.h"

#include <memory>

// The 16-bit numbers a device puts into its diagnostics requests: each
// request takes the next one, wrapping after 0xFFFF.
class ModbusTransactionNumbers {
public:
    uint16_t Next() { return ++m_Last; }

private:
    uint16_t m_Last = 0;
};

enum ModbusPollMethod : uint8_t {
    ModbusPollNone = 0,
    ModbusPollDiagnostics = 1,
    ModbusPollReadRegister = 2,
};

class ModbusTransPollDevice : public ModbusTransaction<ChannelTransAssociatedWithTaskQueueReq> {
public:
    // address and count are used by the read-register method; fallback is
    // the automatic check's.
    ModbusTransPollDevice(TransactionHost& host, TagIdentification const& tag, uint8_t variant, uint8_t unit,
                          TaskQueueReq* request, uint8_t method, bool fallback, DataAddressRegs const* address,
                          unsigned int count, std::shared_ptr<ModbusTransactionNumbers> numbers);

    bool BeginTransaction(unsigned int requestNumber) override;
    bool ProcessReplyFailure(unsigned int step, int reason) override;

    void BuildModbusRequestPDU(IOTxFrameBuffer& frame) override;
    bool ProcessModbusRTUReplyPDU(unsigned char function, IORxFrame const& data) override;
    bool ProcessModbusErrorReply(CDeviceError const& error) override;

    // The method and address of the request the device answered.
    uint8_t GetSuccessfulPollMethod() const { return m_Method; }
    DataAddressRegsModbus const& GetSuccessfulPollAddress() const { return m_Address; }
    // The echo data of the last diagnostics request.
    uint16_t GetLastNumberSent() const { return m_LastNumber; }

private:
    void SetAddress(char const* text);
    unsigned char FunctionCode() const;

    uint8_t m_Method;
    bool m_bFallback;
    DataAddressRegsModbus m_Address;
    unsigned int m_Count;
    std::shared_ptr<ModbusTransactionNumbers> m_pNumbers;
    uint16_t m_LastNumber = 0;
};
