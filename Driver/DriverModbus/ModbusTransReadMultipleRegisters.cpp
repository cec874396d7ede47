#include "ModbusTransReadMultipleRegisters.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"

#include <algorithm>

ModbusTransReadMultipleRegisters::ModbusTransReadMultipleRegisters(TransactionHost& host,
                                                                   TagIdentification const& tag, uint8_t variant,
                                                                   uint8_t unit, DataAddressRegs const& address,
                                                                   unsigned int count, TaskQueueReq* request)
    : ModbusTransaction(variant, unit, host, tag, count, request), m_Address(ModbusAddressOf(address)),
      m_Count(count), m_Parts((count + MaxReadRegisters - 1) / MaxReadRegisters)
{
    SetReadTransactionName(ModbusAddressDescription(m_Address).c_str());
}

unsigned int ModbusTransReadMultipleRegisters::PartQuantity() const
{
    return std::min(MaxReadRegisters, m_Count - std::min(m_Count, MaxReadRegisters * m_Part));
}

void ModbusTransReadMultipleRegisters::BuildModbusRequestPDU(IOTxFrameBuffer& frame)
{
    unsigned int const quantity = PartQuantity();
    frame.PutUint8(m_Address.GetReadFunctionCode());
    frame.PutUint16BE(static_cast<unsigned short>(m_Address.GetZeroBasedOffset(0) + MaxReadRegisters * m_Part));
    frame.PutUint16BE(static_cast<unsigned short>(quantity));
    m_ExpectedByteCount = 2 * quantity;
}

bool ModbusTransReadMultipleRegisters::ProcessModbusRTUReplyPDU(unsigned char, IORxFrame const& data)
{
    if (!CheckByteCount(data, m_ExpectedByteCount))
        return true;
    std::vector<uint16_t>& words = GetWords();
    unsigned int const first = MaxReadRegisters * m_Part;
    for (unsigned int i = 0; i < m_ExpectedByteCount / 2 && first + i < words.size(); ++i)
        words[first + i] = data.GetUint16BE(1 + 2 * i);
    if (++m_Part < m_Parts)
        return false;
    SetCompletionCodeSuccess();
    return true;
}
