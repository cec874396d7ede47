#include "ModbusTransWriteMultipleRegisters.h"

#include "IOTxFrameBuffer.h"

#include <algorithm>

ModbusTransWriteMultipleRegisters::ModbusTransWriteMultipleRegisters(TransactionHost& host,
                                                                     TagIdentification const& tag, uint8_t variant,
                                                                     uint8_t unit, DataAddressRegs const& address,
                                                                     unsigned int count, uint16_t const* data,
                                                                     TaskQueueReq* request)
    : ModbusTransaction(variant, unit, host, tag, count, request), m_Address(ModbusAddressOf(address)),
      m_Count(count), m_Parts((count + MaxWriteRegisters - 1) / MaxWriteRegisters)
{
    if (data != nullptr)
        std::copy(data, data + count, GetWords().begin());
    SetWriteTransactionName(ModbusAddressDescription(m_Address).c_str());
}

void ModbusTransWriteMultipleRegisters::BuildModbusRequestPDU(IOTxFrameBuffer& frame)
{
    unsigned int const first = MaxWriteRegisters * m_Part;
    unsigned int const quantity = std::min(MaxWriteRegisters, m_Count - std::min(m_Count, first));
    frame.PutUint8(0x10);
    frame.PutUint16BE(static_cast<unsigned short>(m_Address.GetZeroBasedOffset(0) + first));
    frame.PutUint16BE(static_cast<unsigned short>(quantity));
    frame.PutUint8(static_cast<unsigned char>(2 * quantity));
    for (unsigned int i = 0; i < quantity; ++i)
        frame.PutUint16BE(GetWords()[first + i]);
}

bool ModbusTransWriteMultipleRegisters::ProcessModbusRTUReplyPDU(unsigned char, IORxFrame const&)
{
    // The echoed address and quantity are not checked.
    if (++m_Part < m_Parts)
        return false;
    SetCompletionCodeSuccess();
    return true;
}
