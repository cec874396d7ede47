#include "ModbusTransReadMultipleRegisters.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"

#include <algorithm>

ModbusTransReadMultipleRegisters::ModbusTransReadMultipleRegisters(TransactionHost& host,
                                                                   TagIdentification const& tag, uint8_t variant,
                                                                   uint8_t unit, DataAddressRegs const& address,
                                                                   unsigned int count, TaskQueueReq* request)
    : ModbusTransaction(variant, unit, host, tag, count, request), m_Address(ModbusAddressOf(address)),
      m_Parts(count, MaxReadRegisters)
{
    SetReadTransactionName(ModbusAddressDescription(m_Address).c_str());
}

void ModbusTransReadMultipleRegisters::BuildModbusRequestPDU(IOTxFrameBuffer& frame)
{
    unsigned int const quantity = m_Parts.Quantity();
    frame.PutUint8(m_Address.GetReadFunctionCode());
    frame.PutUint16BE(static_cast<unsigned short>(m_Address.GetZeroBasedOffset(0) + m_Parts.First()));
    frame.PutUint16BE(static_cast<unsigned short>(quantity));
    m_ExpectedByteCount = 2 * quantity;
}

bool ModbusTransReadMultipleRegisters::ProcessModbusRTUReplyPDU(unsigned char, IORxFrame const& data)
{
    if (!CheckByteCount(data, m_ExpectedByteCount))
        return true;
    // One copy out of the frame, then the big-endian registers.
    unsigned char bytes[2 * MaxReadRegisters];
    data.GetBytes(1, m_ExpectedByteCount, bytes);
    std::vector<uint16_t>& words = GetWords();
    size_t const first = m_Parts.First();
    size_t const count = first < words.size() ? std::min<size_t>(m_ExpectedByteCount / 2, words.size() - first) : 0;
    uint16_t* const out = words.data() + first;
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    if (m_Parts.Next())
        return false;
    SetCompletionCodeSuccess();
    return true;
}
