#pragma once

// The common shape of the Modbus transactions: a kit transaction base with
// the ModbusProtocol mixin, whose request and reply framing it runs. A
// transaction supplies its PDU and its reply rules; an exception reply or a
// reply from another unit fails it with that error unless it says otherwise.
#include "ChannelTrans.h"
#include "DataAddressRegsModbus.h"
#include "ModbusProtocol.h"

#include <string>
#include <utility>

class IORxFrame;
class IOTxFrameBuffer;
class MessageHintsReceive;
class MessageHintsSend;

// Every Modbus transaction passes this to its kit base.
constexpr int ModbusTransactionKind = 2;

template <typename Base>
class ModbusTransaction : public Base, public ModbusProtocol {
public:
    template <typename... BaseArguments>
    ModbusTransaction(uint8_t variant, uint8_t unit, TransactionHost& host, TagIdentification const& tag,
                      BaseArguments&&... arguments)
        : Base(host, tag, ModbusTransactionKind, std::forward<BaseArguments>(arguments)...),
          ModbusProtocol(*this, variant, unit)
    {}

    void BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend&) override
    {
        BuildModbusRequest(frame);
    }
    bool ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame, unsigned int&) override
    {
        return ProcessModbusReply(frame);
    }
    bool ProcessModbusErrorReply(CDeviceError const& error) override { return FailWithDeviceError(error); }
};

// The address as a Modbus address (the scheme's class with the same value).
DataAddressRegsModbus ModbusAddressOf(DataAddressRegs const& address);
// Parses a Modbus address text ("40001", "00010", "40001.3"); false, the
// address unchanged, when the text is not one.
bool ParseModbusAddress(std::string const& text, DataAddressRegsModbus& address);
// "<description> <address>" of an address, for transaction names.
std::string ModbusAddressDescription(DataAddressRegs const& address);
