#pragma once

// The common shape of the Modbus transactions: a kit transaction base with
// the ModbusProtocol mixin, whose request and reply framing it runs. A
// transaction supplies its PDU and its reply rules; an exception reply or a
// reply from another unit fails it with that error unless it says otherwise.
#include "ChannelTrans.h"
#include "DataAddressRegsModbus.h"
#include "ModbusProtocol.h"

#include <algorithm>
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

// The parts of a transfer too large for one request: part p covers the
// units from size * p on, the last one what is left.
class ModbusParts {
public:
    ModbusParts(unsigned int count, unsigned int size) : m_Count(count), m_Size(size), m_Parts((count + size - 1) / size)
    {}
    unsigned int GetIndex() const { return m_Part; }
    unsigned int GetCount() const { return m_Parts; }
    // The first unit of the current part and how many it covers.
    unsigned int First() const { return m_Size * m_Part; }
    unsigned int Quantity() const { return std::min(m_Size, m_Count - std::min(m_Count, First())); }
    // Moves to the next part; false after the last.
    bool Next() { return ++m_Part < m_Parts; }

private:
    unsigned int m_Count;
    unsigned int m_Size;
    unsigned int m_Parts;
    unsigned int m_Part = 0;
};

// The address as a Modbus address (the scheme's class with the same value).
DataAddressRegsModbus ModbusAddressOf(DataAddressRegs const& address);
// Parses a Modbus address text ("40001", "00010", "40001.3"); false, the
// address unchanged, when the text is not one.
bool ParseModbusAddress(std::string const& text, DataAddressRegsModbus& address);
// "<description> <address>" of an address, for transaction names.
std::string ModbusAddressDescription(DataAddressRegs const& address);
