#pragma once

// What every Modbus transaction carries beside its kit base: the framing
// variant of its channel and the unit it talks to, the framing of a request
// around the transaction's PDU, and the first checks of a reply (unit,
// exception) before the transaction reads its PDU.
//
// Replies are read defensively: every count and length is checked against
// the frame before the bytes it announces are read, and a reply that is too
// short fails the transaction with a reply-format error.
#include <cstdint>

class CChannelTrans;
class CDeviceError;
class IORxFrame;
class IOTxFrameBuffer;

enum ModbusFramingVariant : uint8_t {
    ModbusFramingTCP = 0,         // unit and PDU; the link adds the MBAP header
    ModbusFramingRTUOverTCP = 1,  // unit, PDU and CRC-16, inside the MBAP header
    ModbusFramingSerial = 2,      // unit and PDU; the serial link adds CRC or LRC
};

class ModbusProtocol {
public:
    // The quantities one request may carry.
    static constexpr unsigned int MaxReadBits = 2000;
    static constexpr unsigned int MaxReadRegisters = 125;
    static constexpr unsigned int MaxWriteCoils = 1968;
    static constexpr unsigned int MaxWriteRegisters = 123;

    ModbusProtocol(CChannelTrans& transaction, uint8_t variant, uint8_t unit)
        : m_Transaction(transaction), m_Variant(variant), m_Unit(unit)
    {}
    virtual ~ModbusProtocol() = default;
    ModbusProtocol(ModbusProtocol const&) = delete;
    ModbusProtocol& operator=(ModbusProtocol const&) = delete;

    // The PDU of the transaction's next request (function code first).
    virtual void BuildModbusRequestPDU(IOTxFrameBuffer& frame) = 0;
    // A normal reply; data starts after the function code. True: finished.
    virtual bool ProcessModbusRTUReplyPDU(unsigned char function, IORxFrame const& data) = 0;
    // An exception reply or a reply from another unit. True: finished.
    virtual bool ProcessModbusErrorReply(CDeviceError const& error) = 0;

    // The request frame by the framing variant (nothing for an unknown one).
    void BuildModbusRequest(IOTxFrameBuffer& frame);
    // True when the transaction is finished (its completion code says how).
    bool ProcessModbusReply(IORxFrame const& frame);

    uint8_t GetFramingVariant() const { return m_Variant; }
    uint8_t GetUnit() const { return m_Unit; }

protected:
    // Fails the transaction with the device error; always true (finished).
    bool FailWithDeviceError(CDeviceError const& error);
    // Fails the transaction: the reply holds fewer bytes than it needs.
    bool FailShortReply(unsigned int received, unsigned int expected);
    // Checks a read reply's byte count (data byte 0) against the expected
    // one and the frame; fails the transaction and returns false when they
    // do not fit.
    bool CheckByteCount(IORxFrame const& data, unsigned int expected);

    CChannelTrans& m_Transaction;

private:
    uint8_t m_Variant;
    uint8_t m_Unit;
};
